// The fate of X errors on a display whose errors are caught, against the
// real Xlib on an Xvfb of the test's own: each kind of failing request
// (without a reply, with one, read among the events, an extension's), under
// Xlib's default handler (taken: the process goes on) and under a trap of
// someone's (passed on to it).
#include "window/x11_errors.h"

#include "process.h"
#include "xvfb.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <functional>
#include <memory>
#include <vector>

namespace lark::detail {
namespace {

using namespace std::chrono_literals;

constexpr XID kNoSuchWindow = 0x1fffff;

// The errors a trap of the test's own saw; the test's thread only.
std::vector<int> trapped;

int trap(Display*, XErrorEvent* event)
{
    trapped.push_back(event->error_code);
    return 0;
}

struct Request {
    const char* name;
    // Makes a request of `display` fail, whose errors are `noted`; returns
    // the error code expected.
    std::function<int(Display*, const std::vector<CaughtXError>& noted)> fail;
};

void PrintTo(const Request& r, std::ostream* os)
{
    *os << r.name;
}

const Request kRequests[] = {
    {"CoreWithoutReply",
     [](Display* d, const std::vector<CaughtXError>&) {
         XMapWindow(d, kNoSuchWindow);
         XSync(d, False);
         return BadWindow;
     }},
    {"CoreWithReply",
     [](Display* d, const std::vector<CaughtXError>&) {
         XWindowAttributes attributes;
         EXPECT_FALSE(XGetWindowAttributes(d, kNoSuchWindow, &attributes));
         return BadWindow;
     }},
    {"ReadAmongEvents",
     [](Display* d, const std::vector<CaughtXError>& noted) {
         XMapWindow(d, kNoSuchWindow);
         XFlush(d);
         // The error comes back on its own; Xlib reads it while it looks
         // for events.
         EXPECT_TRUE(testsupport::waitUntil(
             [&] {
                 XPending(d);
                 return !noted.empty();
             },
             2s, 5ms))
             << "not read among the events";
         return BadWindow;
     }},
    {"Extension",
     [](Display* d, const std::vector<CaughtXError>&) {
         int eventBase = 0, errorBase = 0;
         EXPECT_TRUE(XRRQueryExtension(d, &eventBase, &errorBase));
         XRRScreenResources* resources = XRRGetScreenResourcesCurrent(d, DefaultRootWindow(d));
         // A CRTC that has gone, as an unplugged monitor's: the reply is empty.
         EXPECT_EQ(XRRGetCrtcInfo(d, resources, kNoSuchWindow), nullptr);
         XRRFreeScreenResources(resources);
         return errorBase + BadRRCrtc;
     }},
};

class XErrors : public testing::TestWithParam<Request> {
protected:
    static void SetUpTestSuite() { server_ = std::make_unique<testsupport::Xvfb>(); }
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override
    {
        XSetErrorHandler(nullptr);
        trapped.clear();
        display_ = XOpenDisplay(server_->displayName().c_str());
        ASSERT_TRUE(display_);
        catchXErrors(display_, [this](const CaughtXError& e) { noted_.push_back(e); });
    }

    void TearDown() override
    {
        if (display_)
            XCloseDisplay(display_);
        XSetErrorHandler(nullptr);
    }

    static std::unique_ptr<testsupport::Xvfb> server_;
    Display* display_ = nullptr;
    std::vector<CaughtXError> noted_;
};

std::unique_ptr<testsupport::Xvfb> XErrors::server_;

// Under Xlib's default handler, which would print the error and end the
// process, the error is taken: the test lives on to see it noted.
TEST_P(XErrors, AreTakenUnderXlibsDefault)
{
    const int code = GetParam().fail(display_, noted_);
    ASSERT_EQ(noted_.size(), 1u);
    EXPECT_EQ(noted_[0].code, code);
    EXPECT_TRUE(noted_[0].taken);
    // The display goes on.
    XSync(display_, False);
    EXPECT_NE(XDefaultRootWindow(display_), 0ul);
}

// Under a trap someone set (GLFW around the calls it checks), the error is
// passed on to it.
TEST_P(XErrors, ArePassedOnToATrap)
{
    XSetErrorHandler(trap);
    const int code = GetParam().fail(display_, noted_);
    EXPECT_EQ(trapped, std::vector<int>{code});
    ASSERT_EQ(noted_.size(), 1u);
    EXPECT_EQ(noted_[0].code, code);
    EXPECT_FALSE(noted_[0].taken);
}

INSTANTIATE_TEST_SUITE_P(Requests, XErrors, testing::ValuesIn(kRequests),
                         [](const testing::TestParamInfo<Request>& r) { return r.param.name; });

}  // namespace
}  // namespace lark::detail
