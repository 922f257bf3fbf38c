// The Text interface of labels: their text, its pieces and characters, and
// where each character is drawn. Labels are read-only: no caret to move, no
// selection to make, and one run of attributes.
#include "a11y/atspi/interface_helpers.h"
#include "a11y/text_units.h"
#include "widgets/widget_nodes.h"

#include <algorithm>

namespace lark::detail::a11y {
namespace {

// Runs `answer` with the call's object and its text, after `read` has read
// the call's arguments.
int withText(sd_bus_message* m, void* data, sd_bus_error* error,
             const std::function<int(sd_bus_message*)>& read,
             const std::function<int(int, const std::string&)>& answer)
{
    // A label's text is its object's name. It is passed by reference into the snapshot, not
    // copied.
    return withTarget(m, data, error, read, [&](int index) { return answer(index, objectAt(served(data), index).name); });
}

// The pixels of characters [start, end) of the label `index`, in window
// pixels: the line's height, from the first one's left edge to the last
// one's right edge. Empty for an empty range.
PixelRect rangeBox(const ServedTree& tree, int index, int start, int end)
{
    // Returns before any caret position is looked up, so an empty range costs no measuring and a
    // tree without a measure function still gets an answer.
    if (start >= end || !tree.measure)
        return {};
    const Snapshot& s = tree.snapshot;
    const Object& o = objectAt(tree, index);
    // try_emplace reports `added` only for the first request on this label, so later calls reuse
    // the stored positions. `carets` is mutable, which lets this fill it through a const tree.
    auto [at, added] = tree.carets.try_emplace(index);
    if (added)
        at->second = caretPositions(tree.measure, o.name, s.textSize);
    // `end` may equal the character count, so the positions must number one more than the
    // characters: the last is the right edge of the text.
    const std::vector<float>& x = at->second;
    // With rect.x 10, an inset of 4 and positions 0, 6, 11, the range [1, 2) starts at 14 + 6 = 20
    // and is 11 - 6 = 5 wide, before scaling.
    const float left = o.rect.x + s.textInset;
    const Rect units{left + x[static_cast<std::size_t>(start)], o.rect.y + s.textInset,
                     x[static_cast<std::size_t>(end)] - x[static_cast<std::size_t>(start)], s.lineHeight};
    return snapRect(units, s.scale);
}

// Counted from the text on every read; no count is stored that could fall out of step with the
// snapshot.
LARK_A11Y_PROPERTY(characterCountProperty, "i", characterCount(o.name))
LARK_A11Y_PROPERTY(caretOffsetProperty, "i", 0)  // no caret: the start

// Replies a piece of text and where it starts and ends (sii).
int replyPiece(sd_bus_message* m, const std::string& text, Span span)
{
    // The temporary string from slice() lives until the end of this statement, so its c_str()
    // stays valid while sd-bus copies it into the reply.
    return sd_bus_reply_method_return(m, "sii", slice(text, span.start, span.end).c_str(), span.start,
                                      span.end);
}

int getText(sd_bus_message* m, void* data, sd_bus_error* error)
{
    // Shared by the two lambdas through references: withTarget() runs the reading one first, so
    // the values are filled in when the answer is built.
    std::int32_t start = 0, end = 0;
    return withText(
        m, data, error, [&](sd_bus_message* msg) { return sd_bus_message_read(msg, "ii", &start, &end); },
        [&](int, const std::string& text) {
            // The caller's offsets go to slice() as they came; no range check is made here.
            return sd_bus_reply_method_return(m, "s", slice(text, start, end).c_str());
        });
}

int stringAtOffset(sd_bus_message* m, void* data, sd_bus_error* error)
{
    std::int32_t offset = 0;
    std::uint32_t granularity = 0;
    return withText(
        m, data, error,
        [&](sd_bus_message* msg) { return sd_bus_message_read(msg, "iu", &offset, &granularity); },
        [&](int, const std::string& text) {
            const auto g = granularityFrom(granularity);
            // Checked before the offset, so a call with both values wrong is told about the
            // granularity.
            if (!g)
                return invalidArgument(error, "Unknown granularity");
            const auto span = unitAt(text, offset, *g);
            if (!span)
                return invalidArgument(error, "Offset out of range");
            return replyPiece(m, text, *span);
        });
}

// GetTextBeforeOffset, GetTextAtOffset and GetTextAfterOffset.
int textNear(sd_bus_message* m, void* data, sd_bus_error* error, Which which)
{
    // The three handlers below differ only in `which`; reading, checks and reply are kept here so
    // that they cannot drift apart.
    std::int32_t offset = 0;
    std::uint32_t boundary = 0;
    return withText(
        m, data, error, [&](sd_bus_message* msg) { return sd_bus_message_read(msg, "iu", &offset, &boundary); },
        [&](int, const std::string& text) {
            const auto b = boundaryFrom(boundary);
            if (!b)
                return invalidArgument(error, "Unknown boundary type");
            const auto span = pieceAt(text, offset, *b, which);
            if (!span)
                return invalidArgument(error, "Offset out of range");
            return replyPiece(m, text, *span);
        });
}

int textBeforeOffset(sd_bus_message* m, void* data, sd_bus_error* error)
{
    return textNear(m, data, error, Which::Before);
}

int textAtOffset(sd_bus_message* m, void* data, sd_bus_error* error)
{
    return textNear(m, data, error, Which::At);
}

int textAfterOffset(sd_bus_message* m, void* data, sd_bus_error* error)
{
    return textNear(m, data, error, Which::After);
}

int characterAtOffset(sd_bus_message* m, void* data, sd_bus_error* error)
{
    std::int32_t offset = 0;
    return withText(
        m, data, error, [&](sd_bus_message* msg) { return sd_bus_message_read(msg, "i", &offset); },
        [&](int, const std::string& text) {
            const auto c = characterAt(text, offset);
            if (!c)
                return invalidArgument(error, "Offset out of range");
            // The reply carries the character as a number, not as a string, hence the cast to the
            // signed type that "i" expects.
            return sd_bus_reply_method_return(m, "i", static_cast<std::int32_t>(*c));
        });
}

int characterExtents(sd_bus_message* m, void* data, sd_bus_error* error)
{
    // One int32 is asked for, so the second value is unused and left unnamed.
    return withCoords(m, data, error, 1, [&](int index, std::int32_t offset, std::int32_t, CoordType type) {
        const ServedTree& tree = served(data);
        // An offset equal to the count is refused, because offset + 1 would then lie past the last
        // caret position. For "abc", 0 to 2 pass and 3 does not.
        if (offset < 0 || offset >= characterCount(objectAt(tree, index).name))
            return invalidArgument(error, "Offset out of range");
        // rangeBox() works in window pixels; reported() turns the box into the coordinates the
        // caller asked for.
        const PixelRect r = tree.snapshot.reported(index, rangeBox(tree, index, offset, offset + 1), type);
        return sd_bus_reply_method_return(m, "iiii", r.x0, r.y0, r.width(), r.height());
    });
}

int rangeExtents(sd_bus_message* m, void* data, sd_bus_error* error)
{
    return withCoords(m, data, error, 2, [&](int index, std::int32_t start, std::int32_t end, CoordType type) {
        const ServedTree& tree = served(data);
        const int count = characterCount(objectAt(tree, index).name);
        // Out-of-range values are clamped here, not refused as in characterExtents(). For "abc",
        // -2 and -1 become the whole text [0, 3), while 5 and 2 become the empty range [2, 2).
        if (end < 0 || end > count)
            end = count;
        // Has to follow the fix of `end`: std::clamp needs its upper bound to be no less than 0.
        start = std::clamp(start, 0, end);
        const PixelRect box = rangeBox(tree, index, start, end);
        // An empty range has no place on screen, so its box is replied as it is and not moved by
        // the conversion.
        const PixelRect r = start < end ? tree.snapshot.reported(index, box, type) : box;
        return sd_bus_reply_method_return(m, "iiii", r.x0, r.y0, r.width(), r.height());
    });
}

int offsetAtPoint(sd_bus_message* m, void* data, sd_bus_error* error)
{
    return withCoords(m, data, error, 2, [&](int index, std::int32_t x, std::int32_t y, CoordType type) {
        const ServedTree& tree = served(data);
        // The point is converted once to window coordinates, so that each character's box can be
        // compared without converting it.
        const Point p = tree.snapshot.toWindow(index, x, y, type);
        // Stays -1, and is replied as such, when no character's box holds the point.
        std::int32_t found = -1;
        for (int i = 0, count = characterCount(objectAt(tree, index).name); i < count && found < 0; ++i) {
            // The boxes come from one stored measuring, so the loop does not measure the text
            // again for each character. Right and bottom edges are excluded: with boxes from 10 to
            // 16 and 16 to 21, x = 16 finds the second.
            const PixelRect r = rangeBox(tree, index, i, i + 1);
            if (p.x >= static_cast<float>(r.x0) && p.x < static_cast<float>(r.x1) &&
                p.y >= static_cast<float>(r.y0) && p.y < static_cast<float>(r.y1))
                found = i;
        }
        return sd_bus_reply_method_return(m, "i", found);
    });
}

int attributeValue(sd_bus_message* m, void* data, sd_bus_error* error)
{
    // No reader is passed because the arguments cannot change the answer. The path is still looked
    // up, so a call for an unknown object gets its error.
    return withText(m, data, error, nullptr, [&](int, const std::string&) {
        return sd_bus_reply_method_return(m, "s", "");
    });
}

// GetAttributes and GetAttributeRun: one run, no attributes of its own.
int attributeRun(sd_bus_message* m, void* data, sd_bus_error* error)
{
    return withText(m, data, error, nullptr, [&](int, const std::string& text) {
        // The first 0 is the number of dictionary entries, so no strings follow it; the next two
        // values are the run's start and end. For "Save" the run is 0 to 4.
        return sd_bus_reply_method_return(m, "a{ss}ii", 0, 0, characterCount(text));
    });
}

int defaultAttributes(sd_bus_message* m, void* data, sd_bus_error* error)
{
    return withText(m, data, error, nullptr, [&](int, const std::string&) {
        // The 0 is the entry count that sd-bus expects for an array, and gives an empty
        // dictionary.
        return sd_bus_reply_method_return(m, "a{ss}", 0);
    });
}

int selectionCount(sd_bus_message* m, void* data, sd_bus_error* error)
{
    return withText(m, data, error, nullptr, [&](int, const std::string&) {
        return sd_bus_reply_method_return(m, "i", 0);
    });
}

int selection(sd_bus_message* m, void* data, sd_bus_error* error)
{
    // Agrees with selectionCount(), which replies 0: no index can be valid, so the argument is not
    // read.
    return withText(m, data, error, nullptr,
                    [&](int, const std::string&) { return invalidArgument(error, "No selection at that index"); });
}

int boundedRanges(sd_bus_message* m, void* data, sd_bus_error* error)
{
    return withText(m, data, error, nullptr, [&](int, const std::string&) {
        // An empty array whatever the rectangle; the seven arguments are left unread.
        return sd_bus_reply_method_return(m, "a(iisv)", 0);
    });
}

}  // namespace

// The input signatures must match what the handlers read, and the output ones what they append.
// attributeRun can serve both "i" and "ib" only because it reads no arguments; a handler that
// starts to read them needs a method of its own.
const sd_bus_vtable kTextVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("CharacterCount", "i", characterCountProperty, 0, 0),
    SD_BUS_PROPERTY("CaretOffset", "i", caretOffsetProperty, 0, 0),
    SD_BUS_METHOD("GetStringAtOffset", "iu", "sii", stringAtOffset, 0),
    SD_BUS_METHOD("GetText", "ii", "s", getText, 0),
    SD_BUS_METHOD("SetCaretOffset", "i", "b", refuse, 0),
    SD_BUS_METHOD("GetTextBeforeOffset", "iu", "sii", textBeforeOffset, 0),
    SD_BUS_METHOD("GetTextAtOffset", "iu", "sii", textAtOffset, 0),
    SD_BUS_METHOD("GetTextAfterOffset", "iu", "sii", textAfterOffset, 0),
    SD_BUS_METHOD("GetCharacterAtOffset", "i", "i", characterAtOffset, 0),
    SD_BUS_METHOD("GetAttributeValue", "is", "s", attributeValue, 0),
    SD_BUS_METHOD("GetAttributes", "i", "a{ss}ii", attributeRun, 0),
    SD_BUS_METHOD("GetDefaultAttributes", "", "a{ss}", defaultAttributes, 0),
    SD_BUS_METHOD("GetCharacterExtents", "iu", "iiii", characterExtents, 0),
    SD_BUS_METHOD("GetOffsetAtPoint", "iiu", "i", offsetAtPoint, 0),
    SD_BUS_METHOD("GetNSelections", "", "i", selectionCount, 0),
    SD_BUS_METHOD("GetSelection", "i", "ii", selection, 0),
    SD_BUS_METHOD("AddSelection", "ii", "b", refuse, 0),
    SD_BUS_METHOD("RemoveSelection", "i", "b", refuse, 0),
    SD_BUS_METHOD("SetSelection", "iii", "b", refuse, 0),
    SD_BUS_METHOD("GetRangeExtents", "iiu", "iiii", rangeExtents, 0),
    SD_BUS_METHOD("GetBoundedRanges", "iiiiuuu", "a(iisv)", boundedRanges, 0),
    SD_BUS_METHOD("GetAttributeRun", "ib", "a{ss}ii", attributeRun, 0),
    SD_BUS_METHOD("GetDefaultAttributeSet", "", "a{ss}", defaultAttributes, 0),
    SD_BUS_METHOD("ScrollSubstringTo", "iiu", "b", refuse, 0),
    SD_BUS_METHOD("ScrollSubstringToPoint", "iiuii", "b", refuse, 0),
    SD_BUS_VTABLE_END,
};

}  // namespace lark::detail::a11y
