// The fixture of the client's end-to-end tests: the client on its own Xvfb,
// its buttons found in the first frame, and helpers to tap them and to read
// what it wrote.
#pragma once

#include "app_fixture.h"
#include "layout.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

class BrimlarkTest : public e2e::AppFixture {
public:
    // The client's path: BRIMLARK_E2E_PROGRAM when set, else the build's.
    static std::string program();
    // The client's launcher entry: BRIMLARK_E2E_DESKTOP_ENTRY when set, else
    // the build's; empty when there is none.
    static std::string desktopEntry();

protected:
    static constexpr auto kOutputDeadline = std::chrono::milliseconds(10000);
    static constexpr auto kExitDeadline = std::chrono::milliseconds(15000);
    static constexpr auto kPixelDeadline = std::chrono::milliseconds(10000);

    // Skips the test while the client has not been built.
    void SetUp() override;
    // Options that start the client with the tests' defaults.
    static e2e::AppOptions options();

    // Starts the client, waits for its window and for a first frame in which
    // its buttons can be found in `palette`'s colours. Wrap in
    // ASSERT_NO_FATAL_FAILURE.
    void launch(const e2e::AppOptions& launchOptions = options(),
                const layout::Palette& palette = layout::kDarkPalette);

    e2e::Point clickPoint(layout::Target target) const;
    // A left-button tap on `target` with the pointer.
    void tap(layout::Target target);
    void moveTo(layout::Target target);

    // The collected stdout / stderr once it holds at least `lines` complete
    // lines, or whatever it holds at the deadline.
    std::string outLines(size_t lines);
    std::string errLines(size_t lines);

    // Waits until the background of each target shows its colour in
    // `expected`; otherwise fails naming every target's colour and saving the
    // frame.
    void expectBackgrounds(const std::map<layout::Target, uint32_t>& expected,
                           const std::string& what);

    // Ends the client with SIGTERM and expects exit status 0 and exactly
    // `out` and `err` on its streams.
    void expectCleanEnd(const std::string& out, const std::string& err);

    layout::Found found_;
    e2e::Image firstFrame_;
};
