// Text as screen readers read it: characters, not bytes; pieces by boundary
// and by granularity; the smallest change between two texts.
#include "a11y/text_units.h"
#include "param_name.h"

#include <gtest/gtest.h>

#include <string>

namespace lark::detail::a11y {
namespace {

// Fourteen ASCII characters, so byte and character offsets agree: "Time" is 0 to 4, "01" is 6 to
// 8, "05" is 9 to 11 and "09" is 12 to 14. The spans expected below rest on these positions.
const std::string kClock = "Time: 01:05:09";
// U+FFFD in UTF-8: three bytes, but a single character.
const std::string kReplacement = "\xEF\xBF\xBD";

struct DisplayCase {
    std::string name;
    std::string in;
    std::string out;
};

class Displayable : public testing::TestWithParam<DisplayCase> {};

TEST_P(Displayable, KeepsValidUtf8AndReplacesTheRest)
{
    EXPECT_EQ(displayable(GetParam().in), GetParam().out);
}

// Each byte that is not part of a valid sequence gets its own replacement: the cut-off "\xE2\x82"
// gives two, the three bytes of a surrogate give three. NUL is replaced as well, although it is
// valid UTF-8; its input needs the explicit length 3, as the literal would otherwise end after
// "a".
INSTANTIATE_TEST_SUITE_P(
    Text, Displayable,
    testing::Values(DisplayCase{"Ascii", "Deadly Boss Mods", "Deadly Boss Mods"},
                    DisplayCase{"TwoThreeFourBytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
                    DisplayCase{"StrayContinuation", "a\x80z", "a" + kReplacement + "z"},
                    DisplayCase{"CutShort", "a\xE2\x82", "a" + kReplacement + kReplacement},
                    DisplayCase{"Overlong", "\xC0\xAF", kReplacement + kReplacement},
                    DisplayCase{"Surrogate", "\xED\xA0\x80", kReplacement + kReplacement + kReplacement},
                    DisplayCase{"BeyondUnicode", "\xF4\x90\x80\x80", kReplacement + kReplacement + kReplacement + kReplacement},
                    DisplayCase{"Nul", std::string("a\0b", 3), "a" + kReplacement + "b"}),
    paramName<DisplayCase>);

TEST(A11yText, CountsAndSlicesCharactersNotBytes)
{
    // Nine bytes but six characters: the é takes two bytes and the euro sign three.
    const std::string text = "caf\xC3\xA9 \xE2\x82\xAC";  // "café €"
    EXPECT_EQ(characterCount(text), 6);
    EXPECT_EQ(slice(text, 3, 4), "\xC3\xA9");
    // An end of -1 means up to the end of the text, so a negative end must not be clamped to 0 as
    // a negative start is.
    EXPECT_EQ(slice(text, 4, -1), " \xE2\x82\xAC");
    EXPECT_EQ(slice(text, -5, 2), "ca");   // clamped, never failing
    EXPECT_EQ(slice(text, 5, 99), "\xE2\x82\xAC");
    // An end before the start gives an empty string.
    EXPECT_EQ(slice(text, 4, 2), "");
    EXPECT_EQ(characterAt(text, 5), U'\u20AC');
    EXPECT_EQ(characterAt(text, 3), U'\u00E9');
    // Characters sit at 0 to 5. Offset 6 is the end of the text, where no character stands.
    EXPECT_EQ(characterAt(text, 6), std::nullopt);
    EXPECT_EQ(characterAt(text, -1), std::nullopt);
}

struct PieceCase {
    std::string name;
    std::string text;
    int offset;
    Boundary boundary;
    Which which;
    // Half-open and counted in characters. An empty span such as {14, 14} says that there is no
    // piece at a valid offset, while an empty optional says that the offset itself lies outside
    // the text.
    std::optional<Span> span;
};

class Pieces : public testing::TestWithParam<PieceCase> {};

TEST_P(Pieces, AreCutAtTheBoundary)
{
    const PieceCase& c = GetParam();
    EXPECT_EQ(pieceAt(c.text, c.offset, c.boundary, c.which), c.span);
}

// Words in the clock start at 0, 6, 9 and 12 and end at 4, 8, 11 and 14. Offset 2 with WordStart
// therefore gives {0, 6}, and After gives {6, 9}; offset 7 with WordEnd lies between the ends 4
// and 8. At the end offset 14, Char gives an empty span but a sentence still gives the whole
// label.
INSTANTIATE_TEST_SUITE_P(
    Text, Pieces,
    testing::Values(
        PieceCase{"CharAt", kClock, 3, Boundary::Char, Which::At, Span{3, 4}},
        PieceCase{"CharBefore", kClock, 3, Boundary::Char, Which::Before, Span{2, 3}},
        PieceCase{"CharAfter", kClock, 3, Boundary::Char, Which::After, Span{4, 5}},
        PieceCase{"CharAtTheEnd", kClock, 14, Boundary::Char, Which::At, Span{14, 14}},
        PieceCase{"CharBeforeTheEnd", kClock, 14, Boundary::Char, Which::Before, Span{13, 14}},
        PieceCase{"CharBeforeTheStart", kClock, 0, Boundary::Char, Which::Before, Span{0, 0}},
        // Words from their start to the next one's start: "Time: ", "01:", ...
        PieceCase{"WordStartAt", kClock, 2, Boundary::WordStart, Which::At, Span{0, 6}},
        PieceCase{"WordStartAfter", kClock, 2, Boundary::WordStart, Which::After, Span{6, 9}},
        PieceCase{"WordStartInTheGap", kClock, 5, Boundary::WordStart, Which::At, Span{0, 6}},
        PieceCase{"WordStartLast", kClock, 13, Boundary::WordStart, Which::At, Span{12, 14}},
        PieceCase{"WordStartAfterTheLast", kClock, 13, Boundary::WordStart, Which::After, Span{14, 14}},
        // ... and from the end of one to the end of the next: "Time", ": 01", ...
        PieceCase{"WordEndAt", kClock, 7, Boundary::WordEnd, Which::At, Span{4, 8}},
        PieceCase{"WordEndBefore", kClock, 7, Boundary::WordEnd, Which::Before, Span{0, 4}},
        PieceCase{"LineIsTheWholeLabel", kClock, 9, Boundary::LineStart, Which::At, Span{0, 14}},
        PieceCase{"NoLineAfterIt", kClock, 9, Boundary::LineEnd, Which::After, Span{14, 14}},
        PieceCase{"SentenceAtTheEnd", kClock, 14, Boundary::SentenceStart, Which::At, Span{0, 14}},
        PieceCase{"Empty", "", 0, Boundary::WordStart, Which::At, Span{0, 0}},
        PieceCase{"OffsetPastTheEnd", kClock, 15, Boundary::Char, Which::At, std::nullopt},
        PieceCase{"NegativeOffset", kClock, -1, Boundary::LineStart, Which::At, std::nullopt}),
    paramName<PieceCase>);

struct UnitCase {
    std::string name;
    std::string text;
    int offset;
    Granularity granularity;
    std::optional<Span> span;
};

class Units : public testing::TestWithParam<UnitCase> {};

TEST_P(Units, AreTheOneAtTheOffset)
{
    const UnitCase& c = GetParam();
    EXPECT_EQ(unitAt(c.text, c.offset, c.granularity), c.span);
}

// A word here is the bare word, without the separators that a WordStart piece includes: offset 7
// gives {6, 8}, not {6, 9}. Between words the one before counts, so 5 gives {0, 4}. With no word
// before, as at offset 1 of "  x", the result is an empty span at the offset; it does not jump
// ahead to the x.
INSTANTIATE_TEST_SUITE_P(
    Text, Units,
    testing::Values(UnitCase{"Char", kClock, 6, Granularity::Char, Span{6, 7}},
                    UnitCase{"CharAtTheEnd", kClock, 14, Granularity::Char, Span{14, 14}},
                    UnitCase{"WordInside", kClock, 7, Granularity::Word, Span{6, 8}},
                    UnitCase{"WordAtItsStart", kClock, 0, Granularity::Word, Span{0, 4}},
                    UnitCase{"OutsideAWordTheOneBefore", kClock, 5, Granularity::Word, Span{0, 4}},
                    UnitCase{"AtTheEndTheLastWord", kClock, 14, Granularity::Word, Span{12, 14}},
                    UnitCase{"NoWordBefore", "  x", 1, Granularity::Word, Span{1, 1}},
                    UnitCase{"WordOfLetters", "Deadly Boss Mods", 9, Granularity::Word, Span{7, 11}},
                    UnitCase{"Line", kClock, 3, Granularity::Line, Span{0, 14}},
                    UnitCase{"Paragraph", kClock, 3, Granularity::Paragraph, Span{0, 14}},
                    UnitCase{"PastTheEnd", kClock, 20, Granularity::Line, std::nullopt}),
    paramName<UnitCase>);

// Raw numbers become enum values only within the known range. The highest are 6 and 4, and the
// next number up gives nothing instead of an enum value without a name.
TEST(A11yText, KnowsOnlyTheBoundariesAndGranularitiesThereAre)
{
    EXPECT_EQ(boundaryFrom(6), Boundary::LineEnd);
    EXPECT_EQ(boundaryFrom(7), std::nullopt);
    EXPECT_EQ(granularityFrom(4), Granularity::Paragraph);
    EXPECT_EQ(granularityFrom(5), std::nullopt);
}

struct ChangeCase {
    std::string name;
    std::string before, after;
    // Counted in characters, not bytes, like the other offsets here.
    int start;
    std::string removed, inserted;
};

class Changes : public testing::TestWithParam<ChangeCase> {};

TEST_P(Changes, LeaveOutWhatStayed)
{
    const ChangeCase& c = GetParam();
    const TextChange change = textChange(c.before, c.after);
    EXPECT_EQ(change.start, c.start);
    EXPECT_EQ(change.removed, c.removed);
    EXPECT_EQ(change.inserted, c.inserted);
}

// The shared beginning is skipped first, and the shared end may not overlap it. From "aaa" to "aa"
// the beginning takes both letters of the shorter text, so the change is one "a" removed at 2.
// Equal texts give their length as the start and nothing removed or inserted. In the multibyte row
// the start is 2 although three bytes come before it.
INSTANTIATE_TEST_SUITE_P(
    Text, Changes,
    testing::Values(ChangeCase{"ClockTick", "Time: 01:05:09", "Time: 01:05:10", 12, "09", "10"},
                    ChangeCase{"OneDigit", "Time: 01:05:11", "Time: 01:05:12", 13, "1", "2"},
                    ChangeCase{"Same", "Time", "Time", 4, "", ""},
                    ChangeCase{"Growing", "ab", "abc", 2, "", "c"},
                    ChangeCase{"RepeatedLetters", "aaa", "aa", 2, "a", ""},
                    ChangeCase{"FromNothing", "", "Time", 0, "", "Time"},
                    ChangeCase{"MultibyteOffsets", "\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA0", 2, "\xC3\xA9", "\xC3\xA0"},
                    // A change inside one character replaces the whole of it.
                    ChangeCase{"SharedLeadByte", "\xC3\xA9", "\xC3\xA0", 0, "\xC3\xA9", "\xC3\xA0"}),
    paramName<ChangeCase>);

TEST(A11yText, CaretsRiseFromTheStartToTheRunsWidth)
{
    const TextShaper shaper;
    const std::string text = "Time: 01:05:09";
    // caretPositions() gets the measuring function as an argument, so the font style is fixed here
    // in the lambda and the text code needs to know nothing of it.
    const std::vector<float> x = caretPositions(
        [&](std::string_view run, float size) { return shaper.measure(run, FontStyle::Regular, size); }, text, 14);
    // Fourteen characters give fifteen positions: one before each character and one after the
    // last.
    ASSERT_EQ(x.size(), 15u);
    EXPECT_EQ(x.front(), 0);
    // Character i - 1 lies between positions i - 1 and i. Equal neighbours would leave it without
    // any extent.
    for (std::size_t i = 1; i < x.size(); ++i)
        EXPECT_GT(x[i], x[i - 1]) << "character " << i - 1 << " has no width";
    // The last caret must agree with the width of the run measured as a whole, or the carets would
    // drift from the drawn text.
    EXPECT_FLOAT_EQ(x.back(), shaper.measure(text, FontStyle::Regular, 14));
    // The digits all have one width, which the clock relies on.
    EXPECT_FLOAT_EQ(x[7] - x[6], x[13] - x[12]);
}

}  // namespace
}  // namespace lark::detail::a11y
