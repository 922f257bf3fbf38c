/*
 * Checks how a time of day becomes the label text, first from fixed civil times, then from
 * instants in a given zone, and last from the system clock in the process's local zone. The first
 * two kinds are fully determined by their inputs and compare exact strings. The clock tests have
 * no fixed answer, so they check the shape or compare with timeText applied to a moment just
 * before and just after. The last test changes TZ for the whole process and puts it back before it
 * checks anything.
 */
#include "platform/zone.h"
#include "platform/time_text.h"
#include "zone_test_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <regex>

namespace {

using namespace std::chrono_literals;
using platform::timeText;

struct DialCase {
    int hour, minute, second;
    const char* text;
};

TEST(TimeText, TwelveHourDialTable)
{
    // Both halves of the day appear, with the edges where the dial wraps: hours 0 and 12 both read
    // 12, and 13 goes back to 01.
    const DialCase cases[] = {
        {13, 5, 9, "Time: 01:05:09"},   {0, 30, 0, "Time: 12:30:00"},
        {12, 0, 0, "Time: 12:00:00"},   {23, 59, 59, "Time: 11:59:59"},
        {0, 0, 0, "Time: 12:00:00"},    {1, 0, 0, "Time: 01:00:00"},
        {9, 9, 9, "Time: 09:09:09"},    {10, 10, 10, "Time: 10:10:10"},
        {11, 59, 59, "Time: 11:59:59"}, {12, 59, 59, "Time: 12:59:59"},
        {13, 0, 0, "Time: 01:00:00"},   {22, 45, 30, "Time: 10:45:30"},
        {23, 0, 0, "Time: 11:00:00"},
    };
    for (const DialCase& c : cases) {
        // The date is arbitrary, since the text carries nothing but the time of day.
        const std::string text = timeText(cctz::civil_second(2026, 6, 1, c.hour, c.minute, c.second));
        EXPECT_EQ(text, c.text) << c.hour << ":" << c.minute << ":" << c.second;
        // Six characters of "Time: " and eight of hh:mm:ss; a lost leading zero would make it
        // shorter.
        EXPECT_EQ(text.size(), 14u);
    }
}

TEST(TimeText, EveryHourOfTheDayMapsOntoTheDial)
{
    for (int hour = 0; hour < 24; ++hour) {
        // Hours 0 and 12 leave remainder 0 and must show 12; 15 leaves 3 and shows 03.
        const int expected = hour % 12 == 0 ? 12 : hour % 12;
        const std::string text = timeText(cctz::civil_second(2026, 6, 1, hour, 0, 0));
        // Skips the six characters of "Time: " and reads the two hour digits; stoi turns "03" into
        // 3.
        EXPECT_EQ(std::stoi(text.substr(6, 2)), expected) << text;
    }
}

struct InstantCase {
    const char* label;
    std::chrono::system_clock::time_point when;
    const char* text;
};

TEST(TimeText, FractionsOfASecondAreCutOffNotRounded)
{
    // Midnight makes a rounding error visible in all three fields: 23:59:59.999 must stay
    // 11:59:59, while rounding up would give 12:00:00.
    const auto midnight = zonetest::utcInstant(2026, 1, 2, 0, 0, 0);
    const auto epoch = std::chrono::system_clock::time_point{};
    const InstantCase cases[] = {
        {"just before midnight", midnight - 1ms, "Time: 11:59:59"},
        {"half a second into the day", midnight + 500ms, "Time: 12:00:00"},
        {"a hair before one", midnight + 1h - 1ns, "Time: 12:59:59"},
        {"on the second", midnight + 13h + 5min + 9s, "Time: 01:05:09"},
        // Before 1970 a cast towards zero would round up; the cut is towards the past.
        {"half a second before 1970", epoch - 500ms, "Time: 11:59:59"},
    };
    for (const InstantCase& c : cases)
        EXPECT_EQ(timeText(c.when, cctz::utc_time_zone()), c.text) << c.label;
}

TEST(TimeText, UsesTheGivenZone)
{
    const auto noon = zonetest::utcInstant(2026, 1, 2, 12, 0, 0);
    // 12:00 UTC plus 5:30 is 17:30, shown as 05:30.
    EXPECT_EQ(timeText(noon, cctz::fixed_time_zone(5h + 30min)), "Time: 05:30:00");
    // Seven hours behind noon is 05:00 in the morning; the text has no morning or afternoon mark.
    EXPECT_EQ(timeText(noon, cctz::fixed_time_zone(-7h)), "Time: 05:00:00");
    EXPECT_EQ(timeText(noon, cctz::fixed_time_zone(1h)), "Time: 01:00:00");
}

TEST(Clock, CurrentTimeTextHasTheLabelShape)
{
    const std::string text = platform::currentTimeText();
    EXPECT_EQ(text.size(), 14u);
    EXPECT_TRUE(std::regex_match(text, std::regex("Time: (0[1-9]|1[0-2]):[0-5][0-9]:[0-5][0-9]")))
        << text;
}

TEST(Clock, CurrentTimeTextIsTheTimeInTheLocalZone)
{
    // Sampled on both sides; retried in the rare case a second boundary falls between.
    for (int attempt = 0; attempt < 10; ++attempt) {
        const std::string before =
            timeText(std::chrono::system_clock::now(), platform::localZone());
        const std::string text = platform::currentTimeText();
        const std::string after =
            timeText(std::chrono::system_clock::now(), platform::localZone());
        // Differing samples mean the second changed in between, so the middle text could rightly
        // match either one.
        if (before != after)
            continue;
        EXPECT_EQ(text, before);
        return;
    }
    FAIL() << "the second never held still";
}

TEST(Clock, LocalZoneIsChosenOnceAndKept)
{
    // Makes sure the zone has been chosen before TZ changes, whichever test ran first.
    const cctz::time_zone first = platform::localZone();
    const char* oldTz = std::getenv("TZ");
    // Copied into a string because setenv may invalidate the pointer that getenv returned.
    const std::optional<std::string> saved = oldTz ? std::optional<std::string>(oldTz) : std::nullopt;
    setenv("TZ", zonetest::fixture("Fixed/Minus0700").c_str(), 1);
    const cctz::time_zone later = platform::localZone();
    // Restored before the check, and unset rather than set to empty if it was unset, since the two
    // mean different things to the zone rules.
    if (saved)
        setenv("TZ", saved->c_str(), 1);
    else
        unsetenv("TZ");
    EXPECT_EQ(later, first);
}

}  // namespace
