// The fixture of the tests that check the window alike on sway, mutter and
// KWin, each by its own pixels and input: the compositor with all it needs
// (mutter and KWin a session bus, mutter a PipeWire daemon and a screen cast
// of its monitor), input through what each compositor offers (sway's virtual
// pointer and keyboard, mutter's remote desktop, KWin's fake input), the
// window found where each can tell (sway's tree, a KWin script, and under
// mutter, which tells no one, the window's own pixels), and the client
// started with libwayland's trace (WAYLAND_DEBUG=client) and the frame
// trace (LARK_TRACE) on its standard error.
#pragma once

#include "fake_input.h"
#include "kwin_script.h"
#include "pipewire_capture.h"
#include "pipewire_daemon.h"
#include "portal_support.h"
#include "protocol_trace.h"
#include "remote_desktop.h"
#include "wayland_fixture.h"

#include <memory>
#include <optional>
#include <string>

namespace e2e {

std::string kindName(CompositorKind kind);

class CompositorTest : public WaylandTest, public testing::WithParamInterface<CompositorKind> {
protected:
    static constexpr const char* kAppId = "org.brimlark.Brimlark";
    // The height of the title bar that libdecor's Cairo plugin draws where
    // the compositor draws none (mutter; KWin without a decoration theme),
    // in window coordinates.
    static constexpr int kTitleBar = 24;

    void SetUp() override;
    void TearDown() override;

    // Starts the compositor of the test's kind at `scale` (mutter's and
    // KWin's set as their display settings do; KWin with `outputs` outputs) and what drives and reads it; skips the test where
    // the machine lacks that compositor. Wrap in ASSERT_NO_FATAL_FAILURE.
    void startDesktop(double scale = 1, int outputs = 1);
    // The output's size in layout coordinates for startDesktop() (sway's
    // pixels are these times the scale).
    int outputWidth_ = 1280, outputHeight_ = 1024;
    // Starts the client with both traces, `env` on top, and waits until its
    // window shows a first frame where it was found. Wrap in
    // ASSERT_NO_FATAL_FAILURE.
    void launch(const Env& env = {});

    // The output's pixels now (KWin: its first output still there).
    Image outputPixels();
    // Where the window's content is in outputPixels(), in pixels; nullopt
    // while it cannot be told.
    std::optional<Rect> windowArea();
    // The window's content as the output shows it now; empty when it cannot
    // be found or read.
    Image windowPixels();

    // The X11 reference for the window's state at `scale`, `size` pixels
    // (unset: as it opens), with the keyboard focus where the window has it.
    Image reference(double scale, std::optional<std::pair<int, int>> size = std::nullopt);
    // Waits until the window's pixels equal `expected` outside the clock;
    // fails naming the last difference and saving both images.
    void expectWindowShows(const Image& expected, double scale, const std::string& what);

    // Whether `pixels` show any of the window's background.
    static bool showsWindow(const Image& pixels);
    // Mutter: adds a virtual monitor of width x height pixels (a screen
    // cast's RecordVirtual, which mutter places beside the first) and reads
    // its pixels; the window is read there while onVirtualMonitor_. Wrap in
    // ASSERT_NO_FATAL_FAILURE.
    void addVirtualMonitor(int width, int height);

    CompositorKind kind() const { return GetParam(); }

    double outputScale_ = 1;
    std::unique_ptr<testsupport::PrivateBus> bus_;
    std::unique_ptr<PipeWireDaemon> pipewire_;
    std::unique_ptr<RemoteDesktop> desktop_;      // mutter
    std::unique_ptr<PipeWireCapture> capture_;    // mutter
    std::unique_ptr<VirtualMonitor> virtualMonitor_;   // mutter, addVirtualMonitor()
    std::unique_ptr<PipeWireCapture> virtualCapture_;  // its pixels
    bool onVirtualMonitor_ = false;
    std::unique_ptr<KWinScript> kwin_;            // KWin
    std::unique_ptr<FakeInput> fakeInput_;        // KWin
};

}  // namespace e2e
