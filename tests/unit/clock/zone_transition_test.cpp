// Daylight-saving changes as they fall due, from the table and from the
// footer rule past the table's end.
#include "platform/zone.h"
#include "platform/time_text.h"
#include "zone_test_files.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using zonetest::utcInstant;

// Checks a zone's offset, abbreviation and displayed time at chosen instants, mostly one second
// before a change and on it. Each test picks a zone through platform::chooseZone and hands a table
// of these cases to checkCases, which looks up each instant in cctz and formats it with
// platform::timeText. Cases start from UTC instants because a local time can occur twice in autumn
// and not at all in spring.
struct TransitionCase {
    const char* label;
    cctz::time_point<cctz::seconds> when;
    cctz::civil_second local;
    int offset;
    bool dst;
    const char* abbr;
    const char* text;
};

// Uses EXPECT rather than ASSERT, so one wrong field doesn't hide the rest; the label says which
// case failed.
void checkCases(const cctz::time_zone& zone, std::initializer_list<TransitionCase> cases)
{
    for (const TransitionCase& c : cases) {
        const auto seen = zone.lookup(c.when);
        EXPECT_EQ(seen.cs, c.local) << c.label;
        EXPECT_EQ(seen.offset, c.offset) << c.label;
        EXPECT_EQ(seen.is_dst, c.dst) << c.label;
        // Compares the characters, since equal abbreviations need not share a pointer.
        EXPECT_STREQ(seen.abbr, c.abbr) << c.label;
        EXPECT_EQ(platform::timeText(c.when, zone), c.text) << c.label;
    }
}

TEST(ZoneTransitions, SystemZoneEitherSideOfDaylightSaving)
{
    if (!zonetest::haveSystemZone("Europe/Paris"))
        GTEST_SKIP() << "no Europe/Paris in " << zonetest::kSystemZoneDir;
    platform::ZoneSource source;
    source.tz = "Europe/Paris";
    const cctz::time_zone paris = platform::chooseZone(source);
    using C = cctz::civil_second;
    // At 01:00 UTC the offset moves from 3600 to 7200, so local time jumps from 01:59:59 to
    // 03:00:00. In autumn the same UTC hour takes it from 02:59:59 back to 02:00:00.
    checkCases(paris, {
        {"spring, just before", utcInstant(2026, 3, 29, 0, 59, 59), C(2026, 3, 29, 1, 59, 59),
         3600, false, "CET", "Time: 01:59:59"},
        {"spring, on the change", utcInstant(2026, 3, 29, 1, 0, 0), C(2026, 3, 29, 3, 0, 0),
         7200, true, "CEST", "Time: 03:00:00"},
        {"autumn, just before", utcInstant(2026, 10, 25, 0, 59, 59), C(2026, 10, 25, 2, 59, 59),
         7200, true, "CEST", "Time: 02:59:59"},
        {"autumn, on the change", utcInstant(2026, 10, 25, 1, 0, 0), C(2026, 10, 25, 2, 0, 0),
         3600, false, "CET", "Time: 02:00:00"},
    });
}

// Test/Slim's table ends in March 2007; everything later comes from its footer.
TEST(ZoneTransitions, SlimFileFollowsItsFooterPastTheTable)
{
    platform::ZoneSource source;
    source.tz = zonetest::fixture("Test/Slim");
    const cctz::time_zone slim = platform::chooseZone(source);
    using C = cctz::civil_second;
    // The first table entry changes the offset without daylight saving: 04:00 UTC would be
    // midnight at -4 hours but is 23:00 of the previous day at -5. The 2040 pairs bracket both
    // footer changes, at 07:00 UTC in March and 06:00 UTC in November.
    checkCases(slim, {
        {"before the table", utcInstant(2006, 12, 31, 12, 0, 0), C(2006, 12, 31, 8, 0, 0),
         -4 * 3600, false, "XAT", "Time: 08:00:00"},
        {"first table entry", utcInstant(2007, 1, 1, 4, 0, 0), C(2006, 12, 31, 23, 0, 0),
         -5 * 3600, false, "XST", "Time: 11:00:00"},
        {"last table entry", utcInstant(2007, 3, 11, 7, 0, 0), C(2007, 3, 11, 3, 0, 0),
         -4 * 3600, true, "XDT", "Time: 03:00:00"},
        {"2007 autumn from the footer", utcInstant(2007, 11, 4, 6, 0, 0),
         C(2007, 11, 4, 1, 0, 0), -5 * 3600, false, "XST", "Time: 01:00:00"},
        {"2040 winter", utcInstant(2040, 1, 15, 12, 0, 0), C(2040, 1, 15, 7, 0, 0), -5 * 3600,
         false, "XST", "Time: 07:00:00"},
        {"2040 summer", utcInstant(2040, 7, 1, 12, 0, 0), C(2040, 7, 1, 8, 0, 0), -4 * 3600,
         true, "XDT", "Time: 08:00:00"},
        {"2040 spring, just before", utcInstant(2040, 3, 11, 6, 59, 59),
         C(2040, 3, 11, 1, 59, 59), -5 * 3600, false, "XST", "Time: 01:59:59"},
        {"2040 spring, on the change", utcInstant(2040, 3, 11, 7, 0, 0),
         C(2040, 3, 11, 3, 0, 0), -4 * 3600, true, "XDT", "Time: 03:00:00"},
        {"2040 autumn, just before", utcInstant(2040, 11, 4, 5, 59, 59),
         C(2040, 11, 4, 1, 59, 59), -4 * 3600, true, "XDT", "Time: 01:59:59"},
        {"2040 autumn, on the change", utcInstant(2040, 11, 4, 6, 0, 0),
         C(2040, 11, 4, 1, 0, 0), -5 * 3600, false, "XST", "Time: 01:00:00"},
    });
}

}  // namespace
