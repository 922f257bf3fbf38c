// The fixture of the look's end-to-end tests: the client on a session bus of
// the test's own with a stand-in desktop portal when a test asks for them,
// and checks that what the window shows is in one variant's colours.
#pragma once

#include "brimlark_fixture.h"
#include "portal_support.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace look {

// Channel `shift` (16 red, 8 green, 0 blue) of 0xRRGGBB.
int channel(uint32_t rgb, int shift);
// The largest difference between the channels of two colours.
int colourDistance(uint32_t a, uint32_t b);

// The first flat area of `image` that is not in `palette`'s colours, as
// "<area>: pixel (x, y) is 0x.., expected 0x.."; empty when all are. The
// areas: empty spots, the separator, the toolbar fills away from corners and
// captions, the rows right of their Download captions, and the darkest (or
// lightest) ink of the first Download caption, which is the text colour.
std::string mismatch(const e2e::Image& image, const layout::Found& found,
                     const layout::Palette& palette);

}  // namespace look

class LookTest : public BrimlarkTest {
protected:
    // The tests' default options, on a private session bus without a portal.
    e2e::AppOptions withBus();
    // withBus(), with a stand-in portal on the bus started with `portalArgs`
    // (fake_portal's options, e.g. {"--value", "1"}).
    e2e::AppOptions withPortal(const std::vector<std::string>& portalArgs);

    // Returns once the client has handled every answer of the portal: its
    // first call has come, and a round trip to it brought no new call. The
    // round trip is the portal's ping to the client's portal thread, which
    // answers it only after it has applied every message that came before
    // (the look set under the UI lock included), so this waits for the
    // client's state, not only for the portal's answers. Wrap in
    // ASSERT_NO_FATAL_FAILURE.
    void settlePortal();

    // Waits until a frame shows `palette` in every flat area.
    testing::AssertionResult waitForLook(const layout::Palette& palette, const std::string& what);
    // Captures for `span` and fails at the first frame not in `palette`.
    testing::AssertionResult keepsLook(const layout::Palette& palette,
                                       std::chrono::milliseconds span, const std::string& what);
    // Hovers `target`, waits for a hover fill of either variant and succeeds
    // when it is `palette`'s; then parks the pointer. A frame drawn for the
    // hover is drawn after everything the client had handled before.
    testing::AssertionResult hoverShows(const layout::Palette& palette, layout::Target target);

    // Destroyed in reverse order after TearDown: the portal, then its bus.
    std::unique_ptr<testsupport::PrivateBus> bus_;
    std::unique_ptr<testsupport::FakePortal> portal_;
};
