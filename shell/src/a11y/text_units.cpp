/*
 * Handles UTF-8 text by character offset instead of byte: it repairs, counts, slices and splits
 * text, compares two versions and places carets. displayable() turns any bytes into valid UTF-8,
 * which the offset functions take for granted. They rely on characterStarts(), whose extra last
 * entry gives the last character an end too. pieceAt() picks between the places cuts() returns,
 * while unitAt() scans a word mask.
 */
#include "a11y/text_units.h"

#include <algorithm>

namespace lark::detail::a11y {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The length of the valid UTF-8 character at the start of `s`, 0 when there
// is none (a stray byte, an overlong form, a surrogate, past U+10FFFF).
std::size_t validLength(std::string_view s)
{
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    // The size check makes a sequence cut off at the end invalid instead of reading past it.
    const auto cont = [&](std::size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
    const unsigned char c = b(0);
    if (c < 0x80)
        return 1;
    if (c >= 0xC2 && c <= 0xDF)
        return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!cont(1) || !cont(2))
            return 0;
        // After E0 a second byte below A0 would encode less than U+0800; after ED one from A0 up
        // gives a surrogate, as ED A0 80 gives U+D800.
        if ((c == 0xE0 && b(1) < 0xA0) || (c == 0xED && b(1) >= 0xA0))
            return 0;
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3))
            return 0;
        if ((c == 0xF0 && b(1) < 0x90) || (c == 0xF4 && b(1) >= 0x90))
            return 0;
        return 4;
    }
    return 0;
}

// The byte offset of each character of valid UTF-8 `text`, and its size last.
std::vector<std::size_t> characterStarts(std::string_view text)
{
    // For "aé", bytes 61 C3 A9, this gives 0, 1, 3: two characters and the size. Empty text gives
    // just 0.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            starts.push_back(i);
    }
    starts.push_back(text.size());
    return starts;
}

// The code point of the valid UTF-8 character that starts at text[at].
char32_t decodeAt(std::string_view text, std::size_t at)
{
    const auto c = static_cast<unsigned char>(text[at]);
    const std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    // The shift leaves the lead byte's payload bits: for C3 A9, n is 2, the mask is 1F, and 3
    // shifted by 6 with 29 gives U+00E9.
    char32_t cp = n == 1 ? c : c & (0x7F >> n);
    for (std::size_t i = 1; i < n; ++i)
        cp = (cp << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    return cp;
}

// Whether `c` belongs to a word: anything but white space and ASCII
// punctuation.
bool inWord(char32_t c)
{
    if (c < 0x80)
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    return c != 0xA0 && !(c >= 0x2000 && c <= 0x200B) && c != 0x3000 && c != 0x202F;
}

// Whether each character of `text` belongs to a word.
std::vector<bool> wordMask(std::string_view text)
{
    std::vector<bool> mask;
    const auto starts = characterStarts(text);
    for (std::size_t i = 0; i + 1 < starts.size(); ++i)
        mask.push_back(inWord(decodeAt(text, starts[i])));
    return mask;
}

// The places `boundary` cuts a text of `count` characters, rising, with 0
// and count always among them.
std::vector<int> cuts(std::string_view text, int count, Boundary boundary)
{
    // For "ab cd" WordStart gives 0, 3, 5 and WordEnd 0, 2, 5. Boundaries with no branch below
    // give 0 and count, one piece for the whole text.
    std::vector<int> at{0};
    if (boundary == Boundary::Char) {
        for (int i = 1; i < count; ++i)
            at.push_back(i);
    } else if (boundary == Boundary::WordStart || boundary == Boundary::WordEnd) {
        const auto word = wordMask(text);
        for (int i = 1; i < count; ++i) {
            const bool starts = word[static_cast<std::size_t>(i)] && !word[static_cast<std::size_t>(i - 1)];
            const bool ends = !word[static_cast<std::size_t>(i)] && word[static_cast<std::size_t>(i - 1)];
            if (boundary == Boundary::WordStart ? starts : ends)
                at.push_back(i);
        }
    }
    // Empty text keeps the single 0, so callers must not assume two entries.
    if (count > 0)
        at.push_back(count);
    return at;
}

}  // namespace

std::string displayable(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        // NUL is valid UTF-8 but ends a C string, so it is replaced too.
        const std::size_t n = text[0] == '\0' ? 0 : validLength(text);
        if (n == 0) {
            out += kReplacement;
            // One byte at a time, so a character cut short gives a replacement for each byte: E2
            // 82 before a letter gives two.
            text.remove_prefix(1);
        } else {
            out.append(text.substr(0, n));
            text.remove_prefix(n);
        }
    }
    return out;
}

int characterCount(std::string_view text)
{
    return static_cast<int>(characterStarts(text).size()) - 1;
}

std::string slice(std::string_view text, int start, int end)
{
    const auto starts = characterStarts(text);
    const int count = static_cast<int>(starts.size()) - 1;
    // end is settled first, because clamp needs an upper limit of at least 0. A negative end means
    // the end of the text.
    if (end < 0 || end > count)
        end = count;
    start = std::clamp(start, 0, end);
    const std::size_t from = starts[static_cast<std::size_t>(start)];
    return std::string(text.substr(from, starts[static_cast<std::size_t>(end)] - from));
}

std::optional<char32_t> characterAt(std::string_view text, int offset)
{
    const auto starts = characterStarts(text);
    if (offset < 0 || offset >= static_cast<int>(starts.size()) - 1)
        return std::nullopt;
    return decodeAt(text, starts[static_cast<std::size_t>(offset)]);
}

std::optional<Boundary> boundaryFrom(std::uint32_t value)
{
    // Relies on LineEnd being the last enumerator; the check comes before the cast, so no larger
    // number becomes a Boundary.
    if (value > static_cast<std::uint32_t>(Boundary::LineEnd))
        return std::nullopt;
    return static_cast<Boundary>(value);
}

std::optional<Granularity> granularityFrom(std::uint32_t value)
{
    if (value > static_cast<std::uint32_t>(Granularity::Paragraph))
        return std::nullopt;
    return static_cast<Granularity>(value);
}

std::optional<Span> pieceAt(std::string_view text, int offset, Boundary boundary, Which which)
{
    const int count = characterCount(text);
    if (offset < 0 || offset > count)
        return std::nullopt;
    const std::vector<int> at = cuts(text, count, boundary);
    // The piece that holds offset; the end of the text counts to the last
    // piece, except by character, where nothing is at the end.
    std::size_t piece = 0;
    // Stops at the last piece, so at[piece + 1] stays in range when offset is the end of the text.
    // In "ab cd" by WordStart, offset 3 gives piece 1: At is 3 to 5, Before 0 to 3, and after it
    // comes the empty 5 to 5.
    while (piece + 2 < at.size() && at[piece + 1] <= offset)
        ++piece;
    // Empty text must be caught here: at then has one entry and no piece to index.
    const bool pastEnd = count == 0 || (boundary == Boundary::Char && offset == count);
    if (pastEnd) {
        if (which == Which::Before && count > 0)
            return Span{at[at.size() - 2], count};
        return Span{count, count};
    }
    if (which == Which::At)
        return Span{at[piece], at[piece + 1]};
    if (which == Which::Before)
        return piece == 0 ? Span{0, 0} : Span{at[piece - 1], at[piece]};
    return piece + 2 < at.size() ? Span{at[piece + 1], at[piece + 2]} : Span{count, count};
}

std::optional<Span> unitAt(std::string_view text, int offset, Granularity granularity)
{
    const int count = characterCount(text);
    if (offset < 0 || offset > count)
        return std::nullopt;
    switch (granularity) {
    case Granularity::Char:
        return offset == count ? Span{count, count} : Span{offset, offset + 1};
    case Granularity::Word: {
        const auto word = wordMask(text);
        const auto isWord = [&](int i) { return word[static_cast<std::size_t>(i)]; };
        int end = offset;
        // Outside a word, the word before it.
        if (end == count || !isWord(end)) {
            // In "ab, cd" offset 3 is the space, so end moves back to 2 and the result is 0 to 2.
            while (end > 0 && !isWord(end - 1))
                --end;
            // No word before either: an empty span where the caller asked.
            if (end == 0)
                return Span{offset, offset};
        }
        int start = end;
        while (start > 0 && isWord(start - 1))
            --start;
        while (end < count && isWord(end))
            ++end;
        return Span{start, end};
    }
    case Granularity::Sentence:
    case Granularity::Line:
    case Granularity::Paragraph: return Span{0, count};
    }
    return std::nullopt;
}

TextChange textChange(std::string_view before, std::string_view after)
{
    const auto a = characterStarts(before);
    const auto b = characterStarts(after);
    const std::size_t na = a.size() - 1, nb = b.size() - 1;
    const auto same = [&](std::size_t i, std::size_t j) {
        return before.substr(a[i], a[i + 1] - a[i]) == after.substr(b[j], b[j + 1] - b[j]);
    };
    std::size_t head = 0;
    while (head < na && head < nb && same(head, head))
        ++head;
    std::size_t tail = 0;
    // Bounded by what the head left over, so the two never overlap: from "aa" to "aaa" head is 2,
    // tail 0, and one "a" is inserted at 2.
    while (tail < na - head && tail < nb - head && same(na - 1 - tail, nb - 1 - tail))
        ++tail;
    TextChange change;
    change.start = static_cast<int>(head);
    change.removed = std::string(before.substr(a[head], a[na - tail] - a[head]));
    change.inserted = std::string(after.substr(b[head], b[nb - tail] - b[head]));
    return change;
}

std::vector<float> caretPositions(const TextMeasure& measure, std::string_view text, float size)
{
    const auto starts = characterStarts(text);
    std::vector<float> x;
    x.reserve(starts.size());
    float last = 0;
    // Each prefix shaped on its own: kerning may pull a caret back a little,
    // but never behind the one before it.
    for (const std::size_t end : starts) {
        // Widths of 5, 9 and 8.5 for the prefixes give 0, 5, 9, 9: one position before each
        // character and one for the end.
        last = std::max(last, end == 0 ? 0.0f : measure(text.substr(0, end), size));
        x.push_back(last);
    }
    return x;
}

}  // namespace lark::detail::a11y
