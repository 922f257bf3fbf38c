/*
 * Measures and places the widget tree and records what it draws. measure() works from the leaves
 * up to a box's minimum size, then arrange() hands rects down, reusing the items that measuring
 * left behind. paint() turns a node's rect and its cached shaped text into draw commands, with
 * PaintContext converting units to whole pixels. A label's text can change on another thread, so
 * it sits behind its own lock and reaches the screen only through a new measure().
 */
#include "widgets/widget_nodes.h"

#include <algorithm>
#include <cmath>

namespace lark::detail {

namespace {

// Units to the nearest whole pixel at `scale`.
int nearestPixel(float units, float scale)
{
    // lround takes halves away from zero: 1 unit at scale 1.5 gives 2 pixels, and -1 unit gives
    // -2.
    return static_cast<int>(std::lround(units * scale));
}

}  // namespace

// Rounds edges, not sizes, so equal widths may differ by a pixel: at scale 1.5 the spans 0 to 1
// and 1 to 2 become 0 to 2 and 2 to 3.
PixelRect snapRect(const Rect& r, float scale)
{
    return {nearestPixel(r.x, scale), nearestPixel(r.y, scale), nearestPixel(r.right(), scale),
            nearestPixel(r.bottom(), scale)};
}

PixelRect coverRect(const Rect& r, float scale)
{
    // Edges a rounding error off a pixel boundary count as on it: a layout's
    // sums land a few ulps beside whole numbers, and a rect that drew the
    // same pixels must cover the same ones.
    constexpr float kSlack = 1.0f / 1024;
    // At scale 1 a left edge of 9.9995 still gives 10 and a right edge of 20.0005 gives 20, while
    // a right edge of 20.01 gives 21.
    return {static_cast<int>(std::floor(r.x * scale + kSlack)),
            static_cast<int>(std::floor(r.y * scale + kSlack)),
            static_cast<int>(std::ceil(r.right() * scale - kSlack)),
            static_cast<int>(std::ceil(r.bottom() * scale - kSlack))};
}

int PaintContext::px(float units) const
{
    return nearestPixel(units, scale);
}

PixelRect PaintContext::snap(const Rect& r) const
{
    return snapRect(r, scale);
}

void PaintContext::fill(const Rect& r, Color color, float radiusUnits) const
{
    out.commands.emplace_back(FillCommand{snap(r), color, radiusUnits * scale});
}

void PaintContext::ring(const Rect& r, float widthUnits, Color edge, Color inside,
                        float radiusUnits) const
{
    const PixelRect outer = snap(r);
    const int width = std::max(1, px(widthUnits));
    // Inset from the snapped outer rect in whole pixels, since snapping the inner rect by itself
    // could make the band uneven from side to side.
    const PixelRect inner{outer.x0 + width, outer.y0 + width, outer.x1 - width, outer.y1 - width};
    const float radius = radiusUnits * scale;
    out.commands.emplace_back(FillCommand{outer, edge, radius});
    // Recorded second because it has to cover the middle of the edge fill. Taking the band's width
    // off the radius keeps both curves around the same centre.
    out.commands.emplace_back(FillCommand{inner, inside, std::max(0.0f, radius - static_cast<float>(width))});
}

void PaintContext::text(const ShapedRun& run, FontStyle style, float x, float baseline) const
{
    TextCommand cmd;
    cmd.style = style;
    cmd.pixelSize = measure.metrics.textSize * scale;
    cmd.color = colors.foreground;
    cmd.glyphs.reserve(run.glyphs.size());
    // The origin is rounded once and the glyph offsets separately, so the spacing within a run
    // stays the same wherever the run starts.
    const int originX = px(x);
    const int originY = px(baseline);
    for (const ShapedGlyph& g : run.glyphs)
        cmd.glyphs.push_back({g.glyph, originX + px(g.x), originY + px(g.y)});
    out.commands.emplace_back(std::move(cmd));
}

TapEffectFrame tapEffectAt(std::chrono::nanoseconds elapsed, bool still)
{
    // The clamp holds times before the tap at 0 and late ones at 1. Halfway, at 150 ms, t is 0.5
    // and eased is 0.75, so the width is 0.75 and the alpha 0.25.
    const double t = std::clamp(std::chrono::duration<double>(elapsed) /
                                    std::chrono::duration<double>(kTapEffectDuration),
                                0.0, 1.0);
    if (still)
        return {1.0f, 1.0f, t >= 1.0};
    const double eased = t * (2.0 - t);  // ease out
    return {static_cast<float>(eased), static_cast<float>(1.0 - eased), t >= 1.0};
}

void LabelNode::setText(std::string text)
{
    // The pointer is copied under the lock and called after it is released, which keeps lock_ a
    // leaf whatever requestLayout() locks. It is null until attach(); the text then simply waits
    // for the first measure().
    std::shared_ptr<FrameRequests> requests;
    {
        const std::lock_guard<std::mutex> hold(lock_);
        text_ = std::move(text);
        requests = requests_;
    }
    if (requests)
        requests->requestLayout();
}

std::string LabelNode::text() const
{
    const std::lock_guard<std::mutex> hold(lock_);
    return text_;
}

void LabelNode::attach(const std::shared_ptr<FrameRequests>& requests)
{
    const std::lock_guard<std::mutex> hold(lock_);
    requests_ = requests;
}

Size LabelNode::measure(const MeasureContext& ctx)
{
    // Works on a copy, so lock_ is not held during shaping and setText() on another thread need
    // not wait for it.
    std::string current = text();
    // An unset shapedText_ differs from every string, so the first call shapes even an empty text.
    if (shapedText_ != current || shapedSize_ != ctx.metrics.textSize) {
        shaped_ = ctx.text.shape(current, FontStyle::Regular, ctx.metrics.textSize);
        shapedText_ = std::move(current);
        shapedSize_ = ctx.metrics.textSize;
    }
    const float margin = ctx.metrics.innerMargin;
    return {shaped_.width + 2 * margin, ctx.line.height() + 2 * margin};
}

void LabelNode::paint(const PaintContext& ctx) const
{
    const float margin = ctx.measure.metrics.innerMargin;
    // Draws the run from the last measure(), not the current text, so the glyphs match the size
    // the layout was given.
    ctx.text(shaped_, FontStyle::Regular, rect.x + margin, rect.y + margin + ctx.measure.line.ascent);
}

Size ButtonNode::measure(const MeasureContext& ctx)
{
    // The caption is const, so only a new text size makes the cached run stale.
    if (!shaped_ || shapedSize_ != ctx.metrics.textSize) {
        shaped_ = ctx.text.shape(caption_, FontStyle::Bold, ctx.metrics.textSize);
        shapedSize_ = ctx.metrics.textSize;
    }
    const float margin = ctx.metrics.innerMargin;
    const float textHeight = std::max(ctx.line.height(), ctx.metrics.minButtonTextHeight);
    return {shaped_->width + 2 * margin, textHeight + 2 * margin};
}

void ButtonNode::paint(const PaintContext& ctx) const
{
    const Metrics& m = ctx.measure.metrics;
    const Look& look = ctx.look;
    Color background = kNoColor;
    switch (buttonFill(importance_, state)) {
    case Fill::None: break;
    case Fill::Button: background = ctx.colors.button; break;
    case Fill::Hover: background = ctx.colors.hover; break;
    case Fill::Focus: background = ctx.colors.focus; break;
    }
    // High contrast edges every button, the flat ones too, and rings the
    // focused one; inside, the button's background or the window's.
    const bool ringed = state.focused && look.focusRingWidth > 0;
    if (ringed || look.outlineWidth > 0) {
        // Without a background of its own the button takes the window's here, or the edge colour
        // would fill its whole inside.
        const Color inside = background.a ? background : ctx.colors.background;
        if (ringed)
            ctx.ring(rect, look.focusRingWidth, ctx.colors.focusRing, inside, m.cornerRadius);
        else
            ctx.ring(rect, look.outlineWidth, ctx.colors.outline, inside, m.cornerRadius);
    } else if (background.a) {
        ctx.fill(rect, background, m.cornerRadius);
    }
    if (tapStart) {
        // Recorded between background and caption, so the caption stays on top. For a button 100
        // units wide, 150 ms after the tap w is 75 and the left edge moves in by 12.5.
        const TapEffectFrame f = tapEffectAt(ctx.now - *tapStart, look.stillTapEffect);
        if (!f.done) {
            Color c = ctx.colors.tapEffect;
            c.a = static_cast<std::uint8_t>(std::lround(c.a * f.alpha));
            const float w = rect.width * f.width;
            ctx.fill({rect.x + (rect.width - w) / 2, rect.y, w, rect.height}, c);
        }
    }
    if (shaped_) {
        const float top = rect.y + (rect.height - ctx.measure.line.height()) / 2;
        ctx.text(*shaped_, FontStyle::Bold, rect.x + (rect.width - shaped_->width) / 2,
                 top + ctx.measure.line.ascent);
    }
}

Size SeparatorNode::measure(const MeasureContext& ctx)
{
    // A separator does not know which way its box runs, so it asks for its thickness in both
    // directions.
    return {ctx.metrics.separatorThickness, ctx.metrics.separatorThickness};
}

void SeparatorNode::paint(const PaintContext& ctx) const
{
    ctx.fill(rect, ctx.colors.separator);
}

Size BoxNode::measure(const MeasureContext& ctx)
{
    items_.clear();
    for (const auto& child : children) {
        const bool spacer = child->kind == Kind::Spacer;
        // A hidden child is not measured but still gets an item, because arrange() matches items
        // to children by index.
        items_.push_back({child->visible ? child->measure(ctx) : Size{}, spacer, child->visible});
    }
    return boxMinSize(axis_, items_, ctx.metrics.gap);
}

void BoxNode::arrange(const MeasureContext& ctx)
{
    const std::vector<Rect> rects = boxArrange(axis_, items_, rect, ctx.metrics.gap);
    // Stops at the shorter list, so a child added since the last measure() keeps its old rect
    // until the next layout.
    for (size_t i = 0; i < children.size() && i < rects.size(); ++i) {
        // The rect must be set before the call below, since a nested box divides its own rect
        // among its children.
        children[i]->rect = rects[i];
        children[i]->arrange(ctx);
    }
}

void BoxNode::attach(const std::shared_ptr<FrameRequests>& requests)
{
    for (const auto& child : children)
        child->attach(requests);
}

void forEachNode(const std::shared_ptr<Node>& root,
                 const std::function<void(const std::shared_ptr<Node>&)>& f)
{
    if (!root)
        return;
    // A parent comes before its children, and hidden nodes are visited too, so f has to test
    // visible itself where that matters.
    f(root);
    if (root->kind == Node::Kind::Box) {
        for (const auto& child : static_cast<BoxNode&>(*root).children)
            forEachNode(child, f);
    }
}

}  // namespace lark::detail
