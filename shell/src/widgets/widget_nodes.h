// The widget tree as the shell sees it. Each public widget is a handle on one
// of these nodes.
//
// Locking: a node's rect, the boxes' children and every field marked "UI
// lock" are guarded by the scene's UI lock. A label's text has a lock of its
// own, a leaf; the lock order is stated in widgets/scene.h.
#pragma once

#include "draw/draw_list.h"
#include "draw/frame_requests.h"
#include "text/text.h"
#include "widgets/geometry.h"
#include "widgets/layout.h"
#include "widgets/theme.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lark::detail {

using SteadyClock = std::chrono::steady_clock;

// What measuring needs.
struct MeasureContext {
    const TextShaper& text;
    const Metrics& metrics;
    LineMetrics line;  // at the text size
};

// `r` in whole pixels at `scale`: each edge rounded to the nearest pixel, so
// that neighbours share edges and nothing drawn is lost or doubled.
PixelRect snapRect(const Rect& r, float scale);
// The whole pixels that `r` touches at `scale`: each edge rounded outwards.
PixelRect coverRect(const Rect& r, float scale);

// What painting needs.
struct PaintContext {
    const MeasureContext& measure;
    const Look& look;
    const Palette& colors;  // look.colors
    float scale = 1;
    SteadyClock::time_point now;
    DrawList& out;

    int px(float units) const;
    PixelRect snap(const Rect& r) const;
    void fill(const Rect& r, Color color, float radiusUnits = 0) const;
    // `r` filled with `inside` within a band of `edge` along its edges,
    // `widthUnits` wide in whole pixels (at least one), all corners
    // rounded at `radiusUnits` outside.
    void ring(const Rect& r, float widthUnits, Color edge, Color inside, float radiusUnits) const;
    // A shaped run with its pen starting at (x, baseline), units.
    void text(const ShapedRun& run, FontStyle style, float x, float baseline) const;
};

// The tap effect: how far it has got at `elapsed` after the tap. It grows
// from the centre and fades; still (reduced motion), it covers the button at
// its start alpha until it ends.
struct TapEffectFrame {
    float width = 0;  // fraction of the button's width, 0..1
    float alpha = 0;  // fraction of the start alpha, 1..0
    bool done = false;
};
inline constexpr std::chrono::milliseconds kTapEffectDuration{300};
TapEffectFrame tapEffectAt(std::chrono::nanoseconds elapsed, bool still = false);

struct Node {
    enum class Kind { Label, Button, Spacer, Separator, Box };

    explicit Node(Kind k) : kind(k) {}
    virtual ~Node() = default;

    // Measures this node (and below): its minimum size in units.
    virtual Size measure(const MeasureContext& ctx) = 0;
    // Places the children inside rect (boxes only); measure came first.
    virtual void arrange(const MeasureContext&) {}
    // Records what the node itself draws, all inside its rect; boxes draw
    // nothing of their own (the scene walks their children).
    virtual void paint(const PaintContext&) const {}
    // Connects the node to the window that shows it.
    virtual void attach(const std::shared_ptr<FrameRequests>&) {}

    const Kind kind;
    Rect rect;             // UI lock
    bool visible = true;   // UI lock
};

class LabelNode final : public Node {
public:
    explicit LabelNode(std::string text) : Node(Kind::Label), text_(std::move(text)) {}

    void setText(std::string text);  // any thread
    std::string text() const;        // any thread

    Size measure(const MeasureContext& ctx) override;
    void paint(const PaintContext& ctx) const override;
    void attach(const std::shared_ptr<FrameRequests>& requests) override;

private:
    mutable std::mutex lock_;                 // guards text_ and requests_
    std::string text_;
    std::shared_ptr<FrameRequests> requests_;
    std::optional<std::string> shapedText_;   // UI lock: the text as laid out
    float shapedSize_ = 0;                    // UI lock: at this text size
    ShapedRun shaped_;                        // UI lock
};

class ButtonNode final : public Node {
public:
    ButtonNode(std::string caption, std::function<void()> onTap, Importance importance)
        : Node(Kind::Button), caption_(std::move(caption)), onTap_(std::move(onTap)),
          importance_(importance)
    {
    }

    Size measure(const MeasureContext& ctx) override;
    void paint(const PaintContext& ctx) const override;

    // Runs the action; event-dispatch thread, no lock held.
    void tap() const
    {
        if (onTap_)
            onTap_();
    }
    const std::string& caption() const { return caption_; }

    ButtonState state;                                // UI lock
    std::optional<SteadyClock::time_point> tapStart;  // UI lock: the running tap effect

private:
    const std::string caption_;
    const std::function<void()> onTap_;
    const Importance importance_;
    std::optional<ShapedRun> shaped_;  // UI lock
    float shapedSize_ = 0;             // UI lock: the text size shaped_ is at
};

class SpacerNode final : public Node {
public:
    SpacerNode() : Node(Kind::Spacer) {}
    Size measure(const MeasureContext&) override { return {}; }
};

class SeparatorNode final : public Node {
public:
    SeparatorNode() : Node(Kind::Separator) {}
    Size measure(const MeasureContext& ctx) override;
    void paint(const PaintContext& ctx) const override;
};

class BoxNode final : public Node {
public:
    explicit BoxNode(Axis axis) : Node(Kind::Box), axis_(axis) {}

    Size measure(const MeasureContext& ctx) override;
    void arrange(const MeasureContext& ctx) override;
    void attach(const std::shared_ptr<FrameRequests>& requests) override;
    Axis axis() const { return axis_; }

    std::vector<std::shared_ptr<Node>> children;  // UI lock

private:
    const Axis axis_;
    std::vector<BoxItem> items_;  // UI lock: the children as last measured
};

// Calls f(node) for the node and every node below it, in tree order.
void forEachNode(const std::shared_ptr<Node>& root,
                 const std::function<void(const std::shared_ptr<Node>&)>& f);

}  // namespace lark::detail
