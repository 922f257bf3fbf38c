#include "widgets/scene.h"

#include <algorithm>

namespace lark::detail {

Scene::Scene(std::shared_ptr<const TextShaper> text, std::shared_ptr<FrameRequests> requests)
    : text_(std::move(text)), requests_(std::move(requests)),
      line_(text_->lineMetrics(metrics_.textSize))
{
}

MeasureContext Scene::measureContext() const
{
    return {*text_, metrics_, line_};
}

void Scene::setContent(std::shared_ptr<Node> root)
{
    root_ = std::move(root);
    buttons_.clear();
    forEachNode(root_, [this](const std::shared_ptr<Node>& node) {
        if (node->kind == Node::Kind::Button)
            buttons_.push_back(std::static_pointer_cast<ButtonNode>(node));
    });
    hovered_.reset();
    focus_.setCount(buttons_.size());
    focus_.clear();
    if (root_)
        root_->attach(requests_);
    requests_->requestLayout();
}

void Scene::setScale(float scale)
{
    if (scale == scale_)
        return;
    scale_ = scale;
    requests_->requestLayout();
}

void Scene::setFramebuffer(int width, int height)
{
    setFramebuffer(width, height, width, height);
}

void Scene::setFramebuffer(int width, int height, int surfaceWidth, int surfaceHeight)
{
    if (width == width_ && height == height_ && surfaceWidth == surfaceWidth_ &&
        surfaceHeight == surfaceHeight_)
        return;
    width_ = width;
    height_ = height;
    surfaceWidth_ = surfaceWidth;
    surfaceHeight_ = surfaceHeight;
    requests_->requestLayout();
}

void Scene::setVariant(Variant variant)
{
    LookInputs inputs = inputs_;
    inputs.variant = variant;
    setLook(inputs);
}

void Scene::setLook(const LookInputs& inputs)
{
    if (inputs == inputs_)
        return;
    const bool resized = inputs.textScale != inputs_.textScale;
    inputs_ = inputs;
    look_ = makeLook(inputs_);
    if (resized) {
        metrics_.textSize = kTextSize * inputs_.textScale;
        line_ = text_->lineMetrics(metrics_.textSize);
        requests_->requestLayout();
    } else {
        requests_->requestPaint();
    }
}

Size Scene::minWindowSize()
{
    Size content = root_ ? root_->measure(measureContext()) : Size{};
    return {content.width + 2 * metrics_.inset, content.height + 2 * metrics_.inset};
}

Size Scene::layout()
{
    if (!root_)
        return {2 * metrics_.inset, 2 * metrics_.inset};
    const MeasureContext ctx = measureContext();
    const Size content = root_->measure(ctx);
    const float w = static_cast<float>(width_) / scale_;
    const float h = static_cast<float>(height_) / scale_;
    root_->rect = {metrics_.inset, metrics_.inset, std::max(0.0f, w - 2 * metrics_.inset),
                   std::max(0.0f, h - 2 * metrics_.inset)};
    root_->arrange(ctx);
    followContacts();  // the buttons may have moved under a still pointer or finger
    if (changeSink_)
        changeSink_->post();  // texts, places and sizes may have changed
    return {content.width + 2 * metrics_.inset, content.height + 2 * metrics_.inset};
}

namespace {

// Records the visible nodes under `node` in tree order, each drawing node's
// commands as a group bounded by the pixels its rect touches.
void paintTree(const Node& node, const PaintContext& ctx)
{
    if (!node.visible || node.kind == Node::Kind::Spacer)
        return;
    if (node.kind == Node::Kind::Box) {
        for (const auto& child : static_cast<const BoxNode&>(node).children)
            paintTree(*child, ctx);
        return;
    }
    ctx.out.beginGroup(coverRect(node.rect, ctx.scale));
    node.paint(ctx);
    ctx.out.endGroup();
}

}  // namespace

std::optional<SteadyClock::time_point> Scene::record(DrawList& out, SteadyClock::time_point now)
{
    out.reset(width_, height_, surfaceWidth_, surfaceHeight_, scale_, look_.colors.background);
    const MeasureContext mctx = measureContext();
    const PaintContext ctx{mctx, look_, look_.colors, scale_, now, out};
    if (root_)
        paintTree(*root_, ctx);

    std::optional<SteadyClock::time_point> next;
    for (const auto& button : buttons_) {
        if (!button->tapStart)
            continue;
        if (tapEffectAt(now - *button->tapStart, look_.stillTapEffect).done) {
            button->tapStart.reset();
            continue;
        }
        const auto due = look_.stillTapEffect ? *button->tapStart + kTapEffectDuration : now;
        next = next ? std::min(*next, due) : due;
    }
    return next;
}

std::optional<std::size_t> Scene::buttonAt(Point p) const
{
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        if (buttons_[i]->visible && buttons_[i]->rect.contains(p))
            return i;
    }
    return std::nullopt;
}

void Scene::setHovered(std::optional<std::size_t> index)
{
    if (index == hovered_)
        return;
    if (hovered_)
        buttons_[*hovered_]->state.hovered = false;
    hovered_ = index;
    if (hovered_)
        buttons_[*hovered_]->state.hovered = true;
    requests_->requestPaint();
}

void Scene::setFocused(std::optional<std::size_t> index)
{
    const auto before = focus_.focused();
    if (before)
        buttons_[*before]->state.focused = false;
    focus_.focus(index);
    if (index)
        buttons_[*index]->state.focused = true;
    if (before != index) {
        requests_->requestPaint();
        if (changeSink_)
            changeSink_->post();
    }
}

// The button under the pointer in the current layout and scale, if any.
std::optional<std::size_t> Scene::buttonUnderPointer() const
{
    if (!pointer_)
        return std::nullopt;
    return buttonAt({pointer_->x / scale_, pointer_->y / scale_});
}

// The button under the followed touch point in the current layout and
// scale, if any.
std::optional<std::size_t> Scene::buttonUnderTouch() const
{
    if (!touch_)
        return std::nullopt;
    return buttonAt({touch_->x / scale_, touch_->y / scale_});
}

// Hovers the button under the followed touch point while there is one, else
// the one under the pointer.
void Scene::followHover()
{
    setHovered(touches_.followed() ? buttonUnderTouch() : buttonUnderPointer());
}

// Points the presses under way and the hover at what is under the pointer
// and the touch point now: to a press, a different button there is a drag
// off the pressed one.
void Scene::followContacts()
{
    taps_.move(buttonUnderPointer());
    if (const auto id = touches_.followed())
        touches_.move(*id, buttonUnderTouch());
    followHover();
}

void Scene::pointerMoved(float x, float y)
{
    pointer_ = Point{x, y};
    taps_.move(buttonUnderPointer());
    followHover();
}

void Scene::pointerLeft()
{
    pointer_.reset();
    // A press that left the window may end where the window never hears of
    // it; the touch need not wait for that release.
    primaryDown_ = false;
    taps_.move(std::nullopt);
    followHover();
}

void Scene::primaryPressed()
{
    primaryDown_ = true;
    if (touches_.anyDown()) {
        taps_.press(std::nullopt);  // a touch has the window: this press does nothing
        return;
    }
    const auto under = buttonUnderPointer();
    taps_.press(under);
    if (!under)
        setFocused(std::nullopt);  // a click on nothing focusable drops the focus
}

std::shared_ptr<ButtonNode> Scene::primaryReleased()
{
    primaryDown_ = false;
    const auto tapped = taps_.release(buttonUnderPointer());
    return tapped ? buttons_[*tapped] : nullptr;
}

void Scene::touchDown(std::int32_t id, float x, float y)
{
    const Point p{x, y};
    touches_.down(id, buttonAt({p.x / scale_, p.y / scale_}), primaryDown_);
    if (touches_.followed() != id)
        return;
    touch_ = p;
    followHover();
}

void Scene::touchMoved(std::int32_t id, float x, float y)
{
    if (touches_.followed() != id)
        return;
    touch_ = Point{x, y};
    touches_.move(id, buttonUnderTouch());
    followHover();
}

std::shared_ptr<ButtonNode> Scene::touchUp(std::int32_t id)
{
    const auto tapped = touches_.up(id, buttonUnderTouch());
    if (!touches_.followed()) {
        touch_.reset();
        followHover();
    }
    return tapped ? buttons_[*tapped] : nullptr;
}

void Scene::touchCancelled()
{
    touches_.cancel();
    touch_.reset();
    followHover();
}

void Scene::tabPressed(bool backwards)
{
    FocusChain chain = focus_;
    if (backwards)
        chain.previous();
    else
        chain.next();
    setFocused(chain.focused());
}

std::shared_ptr<ButtonNode> Scene::spacePressed()
{
    const auto focused = focus_.focused();
    return focused ? buttons_[*focused] : nullptr;
}

void Scene::focusButton(const ButtonNode& button)
{
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        if (buttons_[i].get() == &button)
            setFocused(i);
    }
}

void Scene::startTapEffect(ButtonNode& button, SteadyClock::time_point now)
{
    button.tapStart = now;
    requests_->requestPaint();
}

}  // namespace lark::detail
