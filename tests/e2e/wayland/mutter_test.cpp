// The client under mutter, GNOME's compositor, headless: mutter draws no
// decorations, so the window brings its own title bar, whose close button
// ends the client; the first click after the pointer enters taps, and
// losing mutter ends the client with its diagnostic.
#include "portal_support.h"
#include "remote_desktop.h"
#include "wayland_fixture.h"

using namespace e2e;
using layout::Target;

namespace {

constexpr int kOutputWidth = 1280;
constexpr int kOutputHeight = 1024;
// The height of the title bar that libdecor's Cairo plugin draws.
constexpr int kTitleBar = 24;
// Mutter centres a lone new window, title bar included, on the output.
constexpr int kFrameLeft = (kOutputWidth - layout::kWidth) / 2;
constexpr int kFrameTop = (kOutputHeight - layout::kHeight - kTitleBar) / 2;
constexpr int kContentTop = kFrameTop + kTitleBar;

}  // namespace

class MutterTest : public WaylandTest {
protected:
    void SetUp() override
    {
        WaylandTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_NO_THROW(bus_ = std::make_unique<testsupport::PrivateBus>());
        CompositorOptions options;
        options.kind = CompositorKind::Mutter;
        options.width = kOutputWidth;
        options.height = kOutputHeight;
        options.sessionBus = bus_->address();
        ASSERT_NO_THROW(startCompositor(options));
        ASSERT_NO_THROW(input_ = std::make_unique<RemoteDesktop>(bus_->address(), kDeadline));
        startClient();
    }

    void TearDown() override
    {
        input_.reset();
        WaylandTest::TearDown();
        bus_.reset();
    }

    // Clicks at (x, y) of the output, the pointer coming from the corner.
    void clickAt(int x, int y)
    {
        input_->movePointer(x, y);
        input_->leftButton(true);
        input_->leftButton(false);
    }

    // Taps Refresh until it answers: the window is there once it does.
    bool tapRefreshOnceShown()
    {
        // Refresh's middle at scale 1, inside the content.
        constexpr int x = kFrameLeft + 38, y = kContentTop + 22;
        return testsupport::waitUntil(
            [&] {
                clickAt(x, y);
                return client_->waitForErr([](const std::string& err) { return !err.empty(); },
                                           std::chrono::milliseconds(200));
            },
            kDeadline);
    }

    std::unique_ptr<testsupport::PrivateBus> bus_;
    std::unique_ptr<RemoteDesktop> input_;
};

TEST_F(MutterTest, TheTitleBarsCloseButtonEndsWithZero)
{
    ASSERT_TRUE(tapRefreshOnceShown()) << "no tap reached the client: " << client_->err();
    // The close button sits at the right end of the title bar.
    clickAt(kFrameLeft + layout::kWidth - 12, kFrameTop + kTitleBar / 2);
    const auto status = waitExit();
    ASSERT_TRUE(status) << "the close button did not end the client";
    EXPECT_TRUE(status->exited && status->code == 0) << testsupport::toString(*status);
    EXPECT_EQ(client_->out(), "");
    // Each tap that reached the window wrote one line, and nothing else came.
    const std::string err = client_->err();
    EXPECT_FALSE(err.empty());
    for (size_t at = 0; at < err.size(); at += 8)
        EXPECT_EQ(err.substr(at, 8), "Refresh\n") << err;
}

TEST_F(MutterTest, SigtermEndsWithZeroAndNothingElseWritten)
{
    ASSERT_TRUE(tapRefreshOnceShown()) << "no tap reached the client: " << client_->err();
    const std::string taps = client_->err();
    expectCleanEnd("", taps);
}

TEST_F(MutterTest, LosingMutterEndsWithItsDiagnostic)
{
    ASSERT_TRUE(tapRefreshOnceShown()) << "no tap reached the client: " << client_->err();
    const std::string taps = client_->err();
    input_.reset();
    compositor_->kill();
    const auto status = waitExit();
    ASSERT_TRUE(status) << "the client did not end when mutter died";
    EXPECT_TRUE(status->exited && status->code == 1) << testsupport::toString(*status);
    EXPECT_EQ(client_->err(), taps + "brimlark: lost the connection to the Wayland compositor\n");
}
