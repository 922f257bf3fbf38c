// The public widget handles: each forwards to its node.
#include "lark/lark.h"
#include "widgets/widget_nodes.h"

namespace lark {

using namespace detail;

Widget::Widget(std::shared_ptr<Node> node) : node_(std::move(node)) {}
Widget::~Widget() = default;

Label::Label(std::shared_ptr<Node> node) : Widget(std::move(node)) {}

std::shared_ptr<Label> Label::create(std::string text)
{
    return std::shared_ptr<Label>(new Label(std::make_shared<LabelNode>(std::move(text))));
}

void Label::setText(std::string text)
{
    // The cast needs no run-time check because create() builds the handle around a LabelNode. The
    // node does the locking, so the handle adds none.
    static_cast<LabelNode&>(*node_).setText(std::move(text));
}

std::string Label::text() const
{
    return static_cast<const LabelNode&>(*node_).text();
}

Button::Button(std::shared_ptr<Node> node) : Widget(std::move(node)) {}

std::shared_ptr<Button> Button::create(std::string caption, std::function<void()> onTap,
                                       Importance importance)
{
    return std::shared_ptr<Button>(
        new Button(std::make_shared<ButtonNode>(std::move(caption), std::move(onTap), importance)));
}

Spacer::Spacer(std::shared_ptr<Node> node) : Widget(std::move(node)) {}

std::shared_ptr<Spacer> Spacer::create()
{
    return std::shared_ptr<Spacer>(new Spacer(std::make_shared<SpacerNode>()));
}

Separator::Separator(std::shared_ptr<Node> node) : Widget(std::move(node)) {}

std::shared_ptr<Separator> Separator::create()
{
    return std::shared_ptr<Separator>(new Separator(std::make_shared<SeparatorNode>()));
}

Box::Box(std::shared_ptr<Node> node) : Widget(std::move(node)) {}

std::shared_ptr<Box> Box::horizontal(std::vector<WidgetPtr> children)
{
    // The box starts empty and fills through append(), so null entries in the list are skipped and
    // the order of the rest is kept.
    auto box = std::shared_ptr<Box>(new Box(std::make_shared<BoxNode>(Axis::Horizontal)));
    for (auto& child : children)
        box->append(std::move(child));
    return box;
}

std::shared_ptr<Box> Box::vertical(std::vector<WidgetPtr> children)
{
    auto box = std::shared_ptr<Box>(new Box(std::make_shared<BoxNode>(Axis::Vertical)));
    for (auto& child : children)
        box->append(std::move(child));
    return box;
}

// Keeps two parallel lists: the node goes to the BoxNode, which measures and arranges it, and the
// handle goes to children_, which keeps the child's handle with the box. A null child enters
// neither, so the two stay in step.
void Box::append(WidgetPtr child)
{
    if (!child)
        return;
    // This must come before the next line, which moves child away and leaves nothing to read node_
    // from.
    static_cast<BoxNode&>(*node_).children.push_back(child->node_);
    children_.push_back(std::move(child));
}

}  // namespace lark
