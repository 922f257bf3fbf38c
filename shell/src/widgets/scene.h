// A window's scene: its widget tree with layout and visual state, the theme
// variant, the scale and the input state.
//
// Locking: everything here is guarded by the UI lock, uiLock(). The main
// thread takes it to handle input, the drawing thread to lay out and record a
// frame (never while it talks to GL), the event-dispatch thread to start a
// tap effect, the portal's thread to switch the variant, the accessibility
// thread to take a snapshot of the tree. Every method below expects the
// caller to hold it. Changes that must reach the screen are passed to the
// drawing thread through FrameRequests.
//
// The lock order of the whole shell: the UI lock is the only lock under
// which another is taken. Every other lock is a leaf, held only while its
// own fields are read or written, and nothing is locked under it:
//  - a label's text lock (LabelNode, widgets/widget_nodes.h): under the UI
//    lock when a layout reads the text, alone when any thread sets it;
//  - the drawing thread's inbox (FrameRequests, draw/frame_requests.h):
//    under the UI lock when the scene asks for a frame, alone elsewhere;
//  - the window's place as the accessibility thread sees it
//    (AccessibilityThread::Shared, a11y/atspi/accessibility_thread.cpp):
//    under the UI lock when a snapshot is taken, alone when the window moves;
//  - the key relay (KeyRelay, a11y/key_relay.h), the event-dispatch thread's
//    queue (input/dispatcher.cpp) and the application's tasks (AppImpl,
//    window/app_impl.h): always alone.
// The threads' waits (the drawing thread's, the key relay's) hold no lock
// but their own.
#pragma once

#include "draw/draw_list.h"
#include "draw/frame_requests.h"
#include "input/taps_and_focus.h"
#include "input/touch_taps.h"
#include "text/text.h"
#include "widgets/change_sink.h"
#include "widgets/theme.h"
#include "widgets/widget_nodes.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace lark::detail {

class Scene {
public:
    Scene(std::shared_ptr<const TextShaper> text, std::shared_ptr<FrameRequests> requests);

    std::mutex& uiLock() { return uiLock_; }

    void setContent(std::shared_ptr<Node> root);
    void setScale(float scale);
    float scale() const { return scale_; }
    // The framebuffer's size in pixels; the window's in the window system's
    // coordinates is the same (X11) or given apart (Wayland: the pixels
    // over the compositor's scale).
    void setFramebuffer(int width, int height);
    void setFramebuffer(int width, int height, int surfaceWidth, int surfaceHeight);
    int width() const { return width_; }
    int height() const { return height_; }
    void setVariant(Variant variant);
    Variant variant() const { return inputs_.variant; }
    // The whole look: variant, contrast, accent, motion and text scale.
    void setLook(const LookInputs& inputs);
    const LookInputs& lookInputs() const { return inputs_; }
    const Metrics& metrics() const { return metrics_; }
    const LineMetrics& line() const { return line_; }
    const std::shared_ptr<Node>& root() const { return root_; }

    // Focus moves and layouts are posted to `sink` (while accessibility is
    // served); nullptr (the default) stops it.
    void setChangeSink(ChangeSink* sink) { changeSink_ = sink; }

    // The smallest window that holds the content: its minimum plus the inset
    // on every side, units. Measures the tree.
    Size minWindowSize();
    // Measures and arranges the tree in the current window size, then
    // points hover and taps at what is under the pointer and the touch now;
    // returns minWindowSize() as measured on the way.
    Size layout();
    // Records a frame. Returns when the frame changes by itself next (a tap
    // effect that runs: `now` while it moves, its end while it stands still);
    // nullopt when only a request changes it.
    std::optional<SteadyClock::time_point> record(DrawList& out, SteadyClock::time_point now);

    // Input, in window pixels; hit-tested against the current layout at the
    // current scale. Each returns the button that was tapped, if any.
    void pointerMoved(float x, float y);
    void pointerLeft();
    // A press is ignored while a touch point is down (input/touch_taps.h).
    void primaryPressed();
    std::shared_ptr<ButtonNode> primaryReleased();
    // Touch points by the window system's ids. The one followed taps as the
    // primary button does (input/touch_taps.h) but never moves the keyboard
    // focus, not even on nothing focusable. A finger is no hovering pointer:
    // while the followed point is down, the hover look is on the button
    // under it (the pointer's is put aside); once it is up or cancelled, the
    // hover look is the pointer's again, and nothing of the touch's stays.
    void touchDown(std::int32_t id, float x, float y);
    void touchMoved(std::int32_t id, float x, float y);
    std::shared_ptr<ButtonNode> touchUp(std::int32_t id);
    void touchCancelled();
    void tabPressed(bool backwards);
    std::shared_ptr<ButtonNode> spacePressed();

    // Gives `button` the keyboard focus, as Tab would; nothing when it is
    // not in the focus chain.
    void focusButton(const ButtonNode& button);

    // The tap effect of `button` starts at `now` (event-dispatch thread).
    void startTapEffect(ButtonNode& button, SteadyClock::time_point now);

    // The focusable buttons in tree order (for tests and the focus chain).
    const std::vector<std::shared_ptr<ButtonNode>>& buttons() const { return buttons_; }
    std::optional<std::size_t> focused() const { return focus_.focused(); }

private:
    MeasureContext measureContext() const;
    std::optional<std::size_t> buttonAt(Point p) const;
    std::optional<std::size_t> buttonUnderPointer() const;
    std::optional<std::size_t> buttonUnderTouch() const;
    void followContacts();
    void followHover();
    void setHovered(std::optional<std::size_t> index);
    void setFocused(std::optional<std::size_t> index);

    std::mutex uiLock_;
    std::shared_ptr<const TextShaper> text_;
    std::shared_ptr<FrameRequests> requests_;
    Metrics metrics_;
    LineMetrics line_;
    LookInputs inputs_;  // dark until the desktop says otherwise
    Look look_ = makeLook(inputs_);
    float scale_ = 1;
    int width_ = 0, height_ = 0;  // framebuffer pixels
    int surfaceWidth_ = 0, surfaceHeight_ = 0;  // window coordinates
    std::shared_ptr<Node> root_;
    std::vector<std::shared_ptr<ButtonNode>> buttons_;
    std::optional<Point> pointer_;  // window pixels; nullopt while outside
    std::optional<Point> touch_;    // window pixels; the followed touch point while it is down
    std::optional<std::size_t> hovered_;
    // The mouse's primary button, from a press in the window to its release
    // or the pointer's leaving.
    bool primaryDown_ = false;
    TapRecognizer taps_;
    TouchTaps touches_;
    FocusChain focus_;
    ChangeSink* changeSink_ = nullptr;
};

}  // namespace lark::detail
