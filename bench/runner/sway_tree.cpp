/*
 * Finds the window of a given process in sway's JSON layout tree and reads its app id, size and
 * floating state. The text is parsed once and searched recursively; the first match ends the
 * search.
 */
#include "sway_tree.h"

#include <nlohmann/json.hpp>

namespace bench {
namespace {

// Searches `node` and its tiled and floating children, depth first.
std::optional<SwayView> find(const nlohmann::json& node, pid_t pid)
{
    if (!node.is_object())
        return std::nullopt;
    const auto owner = node.find("pid");
    const auto inner = node.find("window_rect");
    // A node needs both the pid and a window_rect object to match; otherwise the search goes on
    // into its children.
    if (owner != node.end() && owner->is_number_integer() && owner->get<long long>() == pid &&
        inner != node.end() && inner->is_object()) {
        SwayView view;
        const auto appId = node.find("app_id");
        if (appId != node.end() && appId->is_string())
            view.appId = appId->get<std::string>();
        view.width = inner->value("width", 0);
        view.height = inner->value("height", 0);
        view.floating = node.value("type", "") == "floating_con";
        return view;
    }
    for (const char* children : {"nodes", "floating_nodes"}) {
        const auto list = node.find(children);
        if (list == node.end() || !list->is_array())
            continue;
        for (const auto& child : *list) {
            if (auto view = find(child, pid))
                return view;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<SwayView> swayViewOf(std::string_view treeJson, pid_t pid)
{
    // The false turns parse exceptions off, so malformed text yields a discarded value and ends as
    // nullopt.
    const auto tree = nlohmann::json::parse(treeJson, nullptr, false);
    if (tree.is_discarded())
        return std::nullopt;
    return find(tree, pid);
}

}  // namespace bench
