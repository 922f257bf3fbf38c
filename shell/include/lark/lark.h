// lark: a small retained-mode window shell on GLFW and OpenGL 2.1, on X11
// or, where GLFW has it (3.4), natively on Wayland.
//
// A program makes widgets, arranges them in boxes, puts the tree into a
// window and runs the application's event loop. Widgets are made once and
// live as long as anything refers to them; the window's content tree holds
// its widgets, a button's action holds what it refers to.
//
// Threads: unless a function says otherwise, call it on the main thread (the
// one that made the Application). Make the Application and its window before
// the program starts threads of its own: while the windowing system's
// libraries start, the shell sets environment variables they read (and puts
// back exactly what was there), which no other thread may read meanwhile.
// Button actions run on the window's event-dispatch thread, one at a time, in
// the order of the input that caused them. Label::setText may be called from
// any thread.
//
// Failures of the windowing system are not returned: the shell writes the
// windowing system's diagnostic to standard error and ends the process with
// status 1.
//
// The shell's settings in the environment (LARK_PLATFORM, LARK_SCALE, the
// look's, LARK_TRACE) and those of the libraries it starts are listed, with
// what each does, in one table: src/settings.cpp, which the README
// and the manual page follow.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lark {

namespace detail {
struct Node;
class WindowImpl;
class AppImpl;
}  // namespace detail

// A size in device-independent units; pixels are units times the display
// scale.
struct Size {
    float width = 0;
    float height = 0;
};

// Base of everything that can be put in a window.
class Widget {
public:
    virtual ~Widget();
    Widget(const Widget&) = delete;
    Widget& operator=(const Widget&) = delete;

protected:
    explicit Widget(std::shared_ptr<detail::Node> node);
    std::shared_ptr<detail::Node> node_;

private:
    friend class Window;
    friend class Box;
};

using WidgetPtr = std::shared_ptr<Widget>;

// One line of text in the regular face, aligned to the leading edge and top.
class Label final : public Widget {
public:
    static std::shared_ptr<Label> create(std::string text);

    // Replaces the text and has the window re-laid out and repainted within
    // one frame. Any thread; never draws.
    void setText(std::string text);
    std::string text() const;  // Any thread.

private:
    explicit Label(std::shared_ptr<detail::Node> node);
};

enum class Importance {
    Standard,  // always shows the standard button background
    Low,       // flat: a background only while hovered or focused
};

// A button with a bold caption. onTap runs on the event-dispatch thread each
// time the button is tapped (left click, or Space while it has the focus).
class Button final : public Widget {
public:
    static std::shared_ptr<Button> create(std::string caption, std::function<void()> onTap,
                                          Importance importance = Importance::Standard);

private:
    explicit Button(std::shared_ptr<detail::Node> node);
};

// Takes a box's spare room along the box's direction; never drawn.
class Spacer final : public Widget {
public:
    static std::shared_ptr<Spacer> create();

private:
    explicit Spacer(std::shared_ptr<detail::Node> node);
};

// A thin line across its box.
class Separator final : public Widget {
public:
    static std::shared_ptr<Separator> create();

private:
    explicit Separator(std::shared_ptr<detail::Node> node);
};

// Children in a row (horizontal) or a column (vertical), a gap apart. Each
// child gets its minimum extent along the box and the box's full extent
// across it; spacers share what is left.
class Box final : public Widget {
public:
    static std::shared_ptr<Box> horizontal(std::vector<WidgetPtr> children = {});
    static std::shared_ptr<Box> vertical(std::vector<WidgetPtr> children = {});

    // Adds a child at the end. Before the box is shown only.
    void append(WidgetPtr child);

private:
    explicit Box(std::shared_ptr<detail::Node> node);
    std::vector<WidgetPtr> children_;
};

// The application's one top-level window.
class Window {
public:
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Requests the window's size in units.
    void resize(Size size);
    // Makes `content` the window's content, inset from its edges. The
    // window cannot be made smaller than the content needs.
    void setContent(WidgetPtr content);
    // Shows the window; it is first seen at its final size. From here on
    // the first SIGINT or SIGTERM closes it in order (see Application::run);
    // before, they keep their default action.
    void show();

private:
    friend class Application;
    explicit Window(std::unique_ptr<detail::WindowImpl> impl);
    std::unique_ptr<detail::WindowImpl> impl_;
    WidgetPtr content_;
};

// The windowing system and its event loop.
class Application {
public:
    // Connects to the display. Without one, writes the windowing system's
    // error to standard error and ends the process with status 1.
    Application();
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Makes the window, hidden. When the window or its OpenGL 2.1 context
    // cannot be made, writes a window creation error with its cause to
    // standard error and ends the process with status 1.
    Window& newWindow(const std::string& title);

    // Runs the event loop until the window is closed or the process gets
    // SIGINT or SIGTERM (the first one; later ones do nothing), then takes the
    // window down and shuts the windowing system down.
    void run();

private:
    std::unique_ptr<detail::AppImpl> impl_;
    std::unique_ptr<Window> window_;
};

}  // namespace lark
