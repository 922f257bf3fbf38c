// Reads sway's layout tree (swaymsg -t get_tree -r) for the window of one
// process.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace bench {

struct SwayView {
    std::string appId;      // empty where the client set none
    int width = 0;          // its content, without sway's border and title,
    int height = 0;         // in layout coordinates
    bool floating = false;  // a floating container, at the size it asked for
};

// The first view in the tree (tiled or floating, at any depth) whose
// client is the process `pid`; nullopt when there is none or the text is
// not a tree.
std::optional<SwayView> swayViewOf(std::string_view treeJson, pid_t pid);

}  // namespace bench
