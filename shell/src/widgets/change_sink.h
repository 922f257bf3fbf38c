// How the scene tells that what it shows may have changed (the focus
// moved, a layout ran), for whoever follows the window from another thread
// (the accessibility thread's inbox, a11y/change_inbox.h), without the scene
// knowing who that is.
#pragma once

namespace lark::detail {

class ChangeSink {
public:
    // Something changed. Called under the scene's UI lock: it must only note
    // the change and return at once, taking no lock.
    virtual void post() = 0;

protected:
    ~ChangeSink() = default;
};

}  // namespace lark::detail
