// The X server's key event states kept until GLFW reports the key: the one
// taken is the state of the event reported, and events GLFW never reported
// are passed over.
#include "window/x11_key_events.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace lark::detail {
namespace {

struct Read {
    unsigned keycode;
    bool pressed;
    std::uint32_t state;
};
struct Take {
    unsigned keycode;
    bool pressed;
    std::optional<std::uint32_t> state;
};
struct StatesCase {
    const char* name;
    std::vector<Read> read;   // noted, in order
    std::vector<Take> taken;  // then taken, in order, with what each gives
};

void PrintTo(const StatesCase& c, std::ostream* os)
{
    *os << c.name;
}

class KeyStates : public testing::TestWithParam<StatesCase> {};

TEST_P(KeyStates, AreTakenForTheEventReported)
{
    KeyStateQueue queue;
    for (const Read& r : GetParam().read)
        queue.note(r.keycode, r.pressed, r.state);
    for (std::size_t i = 0; i < GetParam().taken.size(); ++i) {
        const Take& t = GetParam().taken[i];
        EXPECT_EQ(queue.take(t.keycode, t.pressed), t.state) << "take " << i;
    }
}

constexpr std::uint32_t kMod5 = 0x80;
constexpr std::uint32_t kGroup2 = 1u << 13;

INSTANTIATE_TEST_SUITE_P(
    Queue, KeyStates,
    testing::Values(
        StatesCase{"AltGrAndAKey",
                   {{92, true, 0}, {24, true, kMod5}, {24, false, kMod5}, {92, false, kMod5}},
                   {{92, true, 0}, {24, true, kMod5}, {24, false, kMod5}, {92, false, kMod5}}},
        StatesCase{"SecondGroup", {{24, true, kGroup2}}, {{24, true, kGroup2}}},
        // GLFW drops the release of a key it never saw pressed.
        StatesCase{"UnreportedEventIsPassedOver",
                   {{50, false, 1}, {24, true, 0}},
                   {{24, true, 0}, {50, false, std::nullopt}}},
        // A press and the release of the same key are told apart.
        StatesCase{"ReleaseIsNotAPress", {{24, false, 0}}, {{24, true, std::nullopt}}},
        StatesCase{"NothingRead", {}, {{24, true, std::nullopt}}}),
    [](const testing::TestParamInfo<StatesCase>& c) { return std::string(c.param.name); });

TEST(KeyStates, OnlyTheNewestAreKept)
{
    KeyStateQueue queue;
    for (std::uint32_t i = 0; i <= KeyStateQueue::kMaxNoted; ++i)
        queue.note(24, true, i);
    EXPECT_EQ(queue.take(24, true), 1u) << "the oldest went";
}

}  // namespace
}  // namespace lark::detail
