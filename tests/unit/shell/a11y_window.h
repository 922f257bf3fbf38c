// The client's window laid out without a display, and snapshots of its
// accessible tree, for the accessibility tests.
#pragma once

#include "a11y/accessible_tree.h"
#include "widgets/scene.h"
#include "window_tree.h"

#include <memory>
#include <string>

namespace lark::detail::a11y {

struct A11yWindow {
    // By default the window is active, as while a user works it.
    explicit A11yWindow(float scale = 1, int width = 900, int height = 600, WindowPlace where = {0, 0, true})
        : place(where)
    {
        scene.setContent(tree.root);
        resize(width, height, scale);
    }

    void resize(int width, int height, float scale)
    {
        const std::lock_guard<std::mutex> hold(scene.uiLock());
        scene.setScale(scale);
        scene.setFramebuffer(width, height);
        scene.layout();
    }

    Snapshot snapshot()
    {
        const std::lock_guard<std::mutex> hold(scene.uiLock());
        SnapshotSource source;
        source.appName = "brimlark";
        source.title = "Brimlark 0123abc";
        source.root = scene.root();
        source.scale = scene.scale();
        source.width = scene.width();
        source.height = scene.height();
        source.place = place;
        source.metrics = scene.metrics();
        source.line = scene.line();
        return takeSnapshot(source, ids);
    }

    // The index of the `nth` object (from 0) with `role` and `name`; -1 when none.
    static int find(const Snapshot& s, Role role, const std::string& name, int nth = 0)
    {
        for (std::size_t i = 0; i < s.objects.size(); ++i) {
            if (s.objects[i].role == role && s.objects[i].name == name && nth-- == 0)
                return static_cast<int>(i);
        }
        return -1;
    }

    std::shared_ptr<TextShaper> text = std::make_shared<TextShaper>();
    std::shared_ptr<FrameRequests> requests = std::make_shared<FrameRequests>();
    Scene scene{text, requests};
    WindowTree tree = makeWindowTree();
    IdTable ids;
    WindowPlace place;
};

}  // namespace lark::detail::a11y
