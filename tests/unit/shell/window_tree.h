// The client's window as the shell sees it: a toolbar (Refresh, Update All,
// clock, spacer, About, Settings), a separator and three item rows (name,
// spacer, Download). For tests and benchmarks that need the real tree
// without a display.
#pragma once

#include "widgets/widget_nodes.h"

#include <functional>
#include <memory>
#include <string>

namespace lark::detail {

struct WindowTree {
    std::shared_ptr<BoxNode> root;
    std::shared_ptr<LabelNode> clock;
    std::shared_ptr<SeparatorNode> separator;
};

// Builds the tree; every button's action calls onTap with its caption.
inline WindowTree makeWindowTree(std::function<void(const std::string&)> onTap = {})
{
    const auto button = [&](const std::string& caption, Importance importance) {
        return std::make_shared<ButtonNode>(
            caption, [onTap, caption] { if (onTap) onTap(caption); }, importance);
    };
    WindowTree tree;
    tree.clock = std::make_shared<LabelNode>("Time: 01:05:09");
    auto toolbar = std::make_shared<BoxNode>(Axis::Horizontal);
    toolbar->children = {button("Refresh", Importance::Standard),
                         button("Update All", Importance::Standard), tree.clock,
                         std::make_shared<SpacerNode>(), button("About", Importance::Standard),
                         button("Settings", Importance::Standard)};
    auto items = std::make_shared<BoxNode>(Axis::Vertical);
    for (const char* name : {"AtlasLoot", "Bartender4", "Deadly Boss Mods"}) {
        auto row = std::make_shared<BoxNode>(Axis::Horizontal);
        row->children = {std::make_shared<LabelNode>(name), std::make_shared<SpacerNode>(),
                         button("Download", Importance::Low)};
        items->children.push_back(row);
    }
    tree.separator = std::make_shared<SeparatorNode>();
    tree.root = std::make_shared<BoxNode>(Axis::Vertical);
    tree.root->children = {toolbar, tree.separator, items};
    return tree;
}

}  // namespace lark::detail
