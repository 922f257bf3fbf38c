// A stand-in for the client, used to prove the test harness: a plain Xlib
// window that names itself, draws and answers input the way the client does,
// with flat boxes in place of glyphs. Single-threaded, except for the data
// race that STUB_FAULT=race asks for.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <array>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

constexpr const char* kTitle = "Brimlark 5eedcab";
constexpr int kWidth = 900;
constexpr int kHeight = 600;
constexpr unsigned long kBackground = 0x171718;
constexpr unsigned long kFill = 0x28292e;
constexpr unsigned long kHover = 0x34353a;
constexpr unsigned long kFocus = 0x213450;
constexpr unsigned long kInk = 0xf3f3f3;
constexpr int kCell = 7;     // advance of one glyph box
constexpr int kPadding = 8;  // caption inset inside a button
constexpr int kRowTops[3] = {49, 89, 129};
constexpr const char* kAddons[3] = {"AtlasLoot", "Bartender4", "Deadly Boss Mods"};

volatile sig_atomic_t stopRequested = 0;

// Notes SIGTERM / SIGINT for the event loop.
void requestStop(int)
{
    stopRequested = 1;
}

struct Button {
    std::string caption;
    int x, y, width;
    bool flat;
};

// The button under (x, y) in unscaled coordinates, or -1.
int hit(const std::array<Button, 7>& buttons, int x, int y)
{
    for (int i = 0; i < 7; ++i) {
        const Button& b = buttons[i];
        if (x >= b.x && x < b.x + b.width && y >= b.y && y < b.y + 36)
            return i;
    }
    return -1;
}

// Writes a line to stderr; a broken pipe loses it without a signal.
void errorLine(const std::string& line)
{
    signal(SIGPIPE, SIG_IGN);
    [[maybe_unused]] auto n = write(STDERR_FILENO, line.data(), line.size());
    signal(SIGPIPE, SIG_DFL);
}

// Writes a line to stdout; a broken pipe ends the process by SIGPIPE.
void outLine(const std::string& line)
{
    [[maybe_unused]] auto n = write(STDOUT_FILENO, line.data(), line.size());
}

// Faults a sanitizer must report, for the tests of the harness's report
// collection. Volatile keeps the compiler from seeing through them.
namespace fault {

void* volatile kept = nullptr;
int shared = 0;

// Writes one byte past the end of a heap block.
void heapOverflow()
{
    char* bytes = new char[8];
    volatile std::size_t index = 8;
    bytes[index] = 1;
    delete[] bytes;
}

// Loses the only pointer to a heap block.
void leak()
{
    kept = new char[64];
    kept = nullptr;
}

// Overflows a signed int.
void undefinedBehaviour()
{
    volatile int big = INT_MAX;
    volatile int sum = big + 1;
    (void)sum;
}

// Writes one int from two threads without a lock.
void dataRace()
{
    std::thread other([] { ++shared; });
    ++shared;
    other.join();
}

}  // namespace fault

// Commits the fault that STUB_FAULT names ("heap-overflow", "leak",
// "undefined", "race") when the stub returns from main, after a normal run.
class FaultAtExit {
public:
    FaultAtExit()
    {
        if (const char* name = std::getenv("STUB_FAULT"))
            name_ = name;
    }
    ~FaultAtExit()
    {
        if (name_ == "heap-overflow")
            fault::heapOverflow();
        else if (name_ == "leak")
            fault::leak();
        else if (name_ == "undefined")
            fault::undefinedBehaviour();
        else if (name_ == "race")
            fault::dataRace();
    }
    FaultAtExit(const FaultAtExit&) = delete;
    FaultAtExit& operator=(const FaultAtExit&) = delete;

private:
    std::string name_;
};

class Stub {
public:
    Stub(Display* display, int scale) : display_(display), scale_(scale)
    {
        const char* toolbar[4] = {"Refresh", "Update All", "About", "Settings"};
        int x = 4;
        for (int i = 0; i < 2; ++i) {
            buttons_[i] = {toolbar[i], x, 4, widthOf(toolbar[i]), false};
            x += buttons_[i].width + 4;
        }
        clockX_ = x;
        x = 896;
        for (int i = 3; i >= 2; --i) {
            x -= widthOf(toolbar[i]);
            buttons_[i] = {toolbar[i], x, 4, widthOf(toolbar[i]), false};
            x -= 4;
        }
        for (int i = 0; i < 3; ++i)
            buttons_[4 + i] = {"Download", 896 - widthOf("Download"), kRowTops[i], widthOf("Download"), true};
    }
    ~Stub();
    Stub(const Stub&) = delete;
    Stub& operator=(const Stub&) = delete;

    void run();

private:
    static int widthOf(const std::string& caption) { return 2 * kPadding + kCell * static_cast<int>(caption.size()); }
    void create();
    void fill(unsigned long rgb, int x, int y, int width, int height);
    void roundedFill(unsigned long rgb, int x, int y, int width, int height);
    void text(const std::string& s, int x, int y);
    void draw();
    void tap(int index);
    void handle(XEvent& event);

    Display* display_;
    int scale_;
    Window window_ = 0;
    Pixmap back_ = 0;
    GC gc_ = nullptr;
    Atom deleteAtom_ = None;
    std::array<Button, 7> buttons_;
    int clockX_ = 0;
    int hover_ = -1;
    int focus_ = -1;
    int pressed_ = -1;
    bool draggedOff_ = false;
    bool quit_ = false;
};

void Stub::create()
{
    const int screen = DefaultScreen(display_);
    const unsigned width = static_cast<unsigned>(kWidth * scale_);
    const unsigned height = static_cast<unsigned>(kHeight * scale_);
    window_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), 0, 0, width, height, 0,
                                  0, kBackground);
    XSelectInput(display_, window_,
                 ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                     LeaveWindowMask | KeyPressMask);
    XStoreName(display_, window_, kTitle);
    XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_NAME", False),
                    XInternAtom(display_, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(kTitle), static_cast<int>(std::string(kTitle).size()));
    const char* resource = std::getenv("RESOURCE_NAME");
    std::string instance = resource && *resource ? resource : kTitle;
    std::string className = kTitle;
    XClassHint classHint{instance.data(), className.data()};
    XSetClassHint(display_, window_, &classHint);
    XSizeHints* hints = XAllocSizeHints();
    hints->flags = PMinSize;
    hints->min_width = 426 * scale_;
    hints->min_height = 169 * scale_;
    XSetWMNormalHints(display_, window_, hints);
    XFree(hints);
    deleteAtom_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display_, window_, &deleteAtom_, 1);
    back_ = XCreatePixmap(display_, window_, width, height,
                          static_cast<unsigned>(DefaultDepth(display_, screen)));
    gc_ = XCreateGC(display_, window_, 0, nullptr);
    XMapWindow(display_, window_);
}

// Frees what create() made; Xlib keeps a GC's client side until XFreeGC.
Stub::~Stub()
{
    if (gc_)
        XFreeGC(display_, gc_);
    if (back_)
        XFreePixmap(display_, back_);
    if (window_)
        XDestroyWindow(display_, window_);
}

void Stub::fill(unsigned long rgb, int x, int y, int width, int height)
{
    XSetForeground(display_, gc_, rgb);
    XFillRectangle(display_, back_, gc_, x * scale_, y * scale_,
                   static_cast<unsigned>(width * scale_), static_cast<unsigned>(height * scale_));
}

// A fill with corners of radius 5: corner pixels whose centre lies outside
// the arc keep the background.
void Stub::roundedFill(unsigned long rgb, int x, int y, int width, int height)
{
    fill(rgb, x, y, width, height);
    constexpr int kRadius = 5;
    for (int i = 0; i < kRadius; ++i) {
        for (int j = 0; j < kRadius; ++j) {
            const double dx = kRadius - (i + 0.5);
            const double dy = kRadius - (j + 0.5);
            if (dx * dx + dy * dy <= kRadius * kRadius)
                continue;
            fill(kBackground, x + i, y + j, 1, 1);
            fill(kBackground, x + width - 1 - i, y + j, 1, 1);
            fill(kBackground, x + i, y + height - 1 - j, 1, 1);
            fill(kBackground, x + width - 1 - i, y + height - 1 - j, 1, 1);
        }
    }
}

// Glyph boxes: 5x10 for letters, a digit d only d + 1 rows high, nothing for
// a space; (x, y) is the top of the 36-high row the text sits in.
void Stub::text(const std::string& s, int x, int y)
{
    for (char c : s) {
        if (c >= '0' && c <= '9')
            fill(kInk, x, y + 23 - (c - '0' + 1), 5, c - '0' + 1);
        else if (c != ' ')
            fill(kInk, x, y + 13, 5, 10);
        x += kCell;
    }
}

void Stub::draw()
{
    fill(kBackground, 0, 0, kWidth, kHeight);
    for (int i = 0; i < 7; ++i) {
        const Button& b = buttons_[i];
        unsigned long background = b.flat ? kBackground : kFill;
        if (i == hover_)
            background = kHover;
        if (i == focus_)
            background = kFocus;
        if (background != kBackground)
            roundedFill(background, b.x, b.y, b.width, 36);
        text(b.caption, b.x + kPadding, b.y);
    }
    char clock[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(clock, sizeof clock, "Time: %H:%M:%S", &local);
    text(clock, clockX_, 4);
    fill(0x000000, 4, 44, 892, 1);
    for (int i = 0; i < 3; ++i)
        text(kAddons[i], 12, kRowTops[i]);
    XCopyArea(display_, back_, window_, gc_, 0, 0, static_cast<unsigned>(kWidth * scale_),
              static_cast<unsigned>(kHeight * scale_), 0, 0);
    XFlush(display_);
}

void Stub::tap(int index)
{
    if (index < 4)
        errorLine(buttons_[index].caption + "\n");
    else
        outLine(std::string("Downloading ") + kAddons[index - 4] + "...\n");
}

void Stub::handle(XEvent& event)
{
    switch (event.type) {
    case ButtonPress:
        if (event.xbutton.button == Button1) {
            pressed_ = hit(buttons_, event.xbutton.x / scale_, event.xbutton.y / scale_);
            draggedOff_ = false;
        }
        break;
    case ButtonRelease:
        if (event.xbutton.button == Button1) {
            const int over = hit(buttons_, event.xbutton.x / scale_, event.xbutton.y / scale_);
            if (pressed_ >= 0 && !draggedOff_ && over == pressed_)
                tap(pressed_);
            pressed_ = -1;
        }
        break;
    case MotionNotify:
        hover_ = hit(buttons_, event.xmotion.x / scale_, event.xmotion.y / scale_);
        if (pressed_ >= 0 && hover_ != pressed_)
            draggedOff_ = true;
        break;
    case LeaveNotify:
        hover_ = -1;
        if (pressed_ >= 0)
            draggedOff_ = true;
        break;
    case KeyPress: {
        const KeySym key = XLookupKeysym(&event.xkey, 0);
        const bool shift = (event.xkey.state & ShiftMask) != 0;
        if (key == XK_Tab || key == XK_ISO_Left_Tab) {
            if (focus_ < 0)
                focus_ = shift ? 6 : 0;
            else
                focus_ = (focus_ + (shift ? 6 : 1)) % 7;
        } else if (key == XK_space && focus_ >= 0) {
            tap(focus_);
        }
        break;
    }
    case ClientMessage:
        if (static_cast<Atom>(event.xclient.data.l[0]) == deleteAtom_)
            quit_ = true;
        break;
    default:
        break;
    }
}

void Stub::run()
{
    create();
    std::time_t shown = 0;
    while (!quit_ && !stopRequested) {
        bool dirty = false;
        while (XPending(display_)) {
            XEvent event;
            XNextEvent(display_, &event);
            handle(event);
            dirty = true;
        }
        if (dirty || std::time(nullptr) != shown) {
            shown = std::time(nullptr);
            draw();
        }
        pollfd p{ConnectionNumber(display_), POLLIN, 0};
        poll(&p, 1, 50);
    }
}

}  // namespace

int main()
{
    const FaultAtExit fault;
    struct sigaction stop{};
    stop.sa_handler = requestStop;
    sigaction(SIGTERM, &stop, nullptr);
    sigaction(SIGINT, &stop, nullptr);

    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        errorLine("X11: The DISPLAY environment variable is missing\n");
        return 1;
    }
    Display* connection = XOpenDisplay(display);
    if (!connection) {
        errorLine("cannot open the display\n");
        return 1;
    }
    int opcode = 0, event = 0, error = 0;
    if (!XQueryExtension(connection, "GLX", &opcode, &event, &error)) {
        errorLine("window creation error\n");
        return 1;
    }
    if (const char* leave = std::getenv("STUB_LEAVE_CHILD"); leave && *leave == '1') {
        if (fork() == 0) {
            for (;;)
                pause();
        }
    }
    const char* scale = std::getenv("LARK_SCALE");
    {
        Stub stub(connection, scale && std::string(scale) == "2" ? 2 : 1);
        stub.run();
    }
    XCloseDisplay(connection);
    return 0;
}
