// Text as assistive technologies read it: offsets count characters (Unicode
// code points) of UTF-8 text; pieces of text by boundary (the older AT-SPI
// calls) and by granularity; what changed between two texts; where each
// character sits on the line. Pure, but for the measure it is given.
#pragma once

#include "text/text.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lark::detail::a11y {

// `text` as valid UTF-8 without NUL, which D-Bus strings cannot carry: each
// byte that starts no valid character, and each NUL, becomes U+FFFD.
std::string displayable(std::string_view text);

// The number of characters of valid UTF-8 `text`.
int characterCount(std::string_view text);
// Characters [start, end) of `text`; end -1 (or past the end) reads to the
// end. Clamped: never fails.
std::string slice(std::string_view text, int start, int end);
// The character at `offset`; nullopt outside [0, count).
std::optional<char32_t> characterAt(std::string_view text, int offset);

// [start, end) in characters.
struct Span {
    int start = 0;
    int end = 0;
    friend bool operator==(const Span&, const Span&) = default;
};

// AtspiTextBoundaryType.
enum class Boundary { Char = 0, WordStart, WordEnd, SentenceStart, SentenceEnd, LineStart, LineEnd };
std::optional<Boundary> boundaryFrom(std::uint32_t value);
enum class Which { Before, At, After };
// The piece of `text` at, before or after `offset`, cut at `boundary`; a
// label is one line and one sentence. nullopt when offset is outside
// [0, count].
std::optional<Span> pieceAt(std::string_view text, int offset, Boundary boundary, Which which);

// AtspiTextGranularity.
enum class Granularity { Char = 0, Word, Sentence, Line, Paragraph };
std::optional<Granularity> granularityFrom(std::uint32_t value);
// The character, the word (the one at offset, else the one before it), or
// the whole line at `offset`; nullopt when offset is outside [0, count].
std::optional<Span> unitAt(std::string_view text, int offset, Granularity granularity);

// What turned `before` into `after`: the characters from `start` on that
// were removed and those put in their place, with the common start and end
// left out.
struct TextChange {
    int start = 0;
    std::string removed;
    std::string inserted;
};
TextChange textChange(std::string_view before, std::string_view after);

// The width in units of a run of text in the labels' face at `size`.
using TextMeasure = std::function<float(std::string_view text, float size)>;
// The pen position (units from the run's start) before each character of
// `text` and after the last: count + 1 values, rising. Measures count + 1
// runs: worth keeping while the text stays.
std::vector<float> caretPositions(const TextMeasure& measure, std::string_view text, float size);

}  // namespace lark::detail::a11y
