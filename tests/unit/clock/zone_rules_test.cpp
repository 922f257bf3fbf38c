// The zone rules, driven through an injected ZoneSource.
#include "platform/zone.h"
#include "process.h"
#include "zone_test_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using platform::chooseZone;
using platform::ZoneSource;
using zonetest::fixture;
using zonetest::fixtureDir;

// What the chosen zone says at kProbe: UTC itself, or an offset and abbreviation.
struct Expect {
    // When true, the zone must equal cctz's UTC zone itself; a loaded zone that merely has offset
    // 0 does not pass.
    bool utc = false;
    // Seconds east of UTC, so 5:30 ahead is 19800 and seven hours behind is -25200.
    int offset = 0;
    const char* abbr = "";
};

const Expect kUtc{true, 0, "UTC"};
const Expect kPlus0530{false, 5 * 3600 + 30 * 60, "XFT"};
const Expect kMinus0700{false, -7 * 3600, "XGT"};
// Holds because the probe instant is in January; in summer Paris would be at 7200 with another
// abbreviation.
const Expect kParisWinter{false, 3600, "CET"};

// In paths, "{fix}" stands for the fixture directory, "{tmp}" for the scratch one.
struct RuleCase {
    // Also becomes the test's name, so it must be unique in the table and made of characters
    // GoogleTest accepts there.
    const char* label;
    // nullopt stands for TZ not being set, which differs from an empty string: the first goes to
    // the localtime file, the second gives UTC.
    std::optional<std::string> tz;
    std::string localtime;
    // An empty list means no roots at all; the single entry "<default>" keeps the roots a new
    // ZoneSource starts with.
    std::vector<std::string> roots;
    Expect expect;
    const char* systemZone = nullptr;  // a tzdata zone the case needs
};

// Names the case in test output.
void PrintTo(const RuleCase& c, std::ostream* out)
{
    *out << c.label;
}

// Replaces the placeholders and leaves other text alone: with a scratch path of /x, "{tmp}/b/"
// becomes "/x/b/". The search restarts from the front after each replacement, so a directory path
// must not contain its own placeholder or the loop would not end.
std::string expand(std::string text, const std::string& tmp)
{
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"{fix}", fixtureDir()},
                                     std::pair<std::string, std::string>{"{tmp}", tmp}}) {
        for (auto at = text.find(key); at != std::string::npos; at = text.find(key))
            text.replace(at, key.size(), value);
    }
    return text;
}

// Where several sources could answer, they hold different zones, so a wrong choice shows up in the
// offset. "Name" expects -25200 while the localtime file would give 19800, and in the UTC cases a
// usable zone is often left within reach as a decoy.
const RuleCase kRuleCases[] = {
    {"UnsetUsesSystemZoneFile", std::nullopt, "{fix}/Fixed/Plus0530", {"{fix}/"}, kPlus0530},
    {"UnsetWithoutSystemZoneFile", std::nullopt, "{tmp}/missing", {"{fix}/"}, kUtc},
    {"UnsetWithCorruptSystemZoneFile", std::nullopt, "{tmp}/Corrupt/NotTzif", {"{fix}/"}, kUtc},
    {"UnsetWithSymlinkedSystemZoneFile", std::nullopt, "{tmp}/Link", {}, kPlus0530},
    {"EmptyIsUtcNotTheSystemZone", "", "{fix}/Fixed/Plus0530", {"{fix}/"}, kUtc},
    {"LoneColonIsUtc", ":", "{fix}/Fixed/Plus0530", {"{fix}/"}, kUtc},
    {"Name", "Fixed/Minus0700", "{fix}/Fixed/Plus0530", {"{fix}/"}, kMinus0700},
    {"ColonName", ":Fixed/Minus0700", "{fix}/Fixed/Plus0530", {"{fix}/"}, kMinus0700},
    {"OnlyOneColonDropped", "::Fixed/Minus0700", "", {"{fix}/"}, kUtc},
    {"RootWithoutTrailingSlash", "Fixed/Minus0700", "", {"{fix}"}, kMinus0700},
    {"RootWithTrailingSlashes", "Fixed/Minus0700", "", {"{fix}//"}, kMinus0700},
    {"AbsolutePath", "{fix}/Fixed/Plus0530", "", {}, kPlus0530},
    {"ColonAbsolutePath", ":{fix}/Fixed/Plus0530", "", {}, kPlus0530},
    {"AbsolutePathIgnoresRoots", "{fix}/Fixed/Plus0530", "", {"{tmp}/b/"}, kPlus0530},
    {"AbsolutePathMissing", "{tmp}/missing", "{fix}/Fixed/Plus0530", {"{fix}/"}, kUtc},
    {"AbsolutePathDirectory", "{fix}/Fixed", "", {}, kUtc},
    {"AbsolutePathDevice", "/dev/null", "", {}, kUtc},
    {"UtcReadsNoFile", "UTC", "{fix}/Fixed/Plus0530", {"{tmp}/"}, kUtc},
    {"ColonUtcReadsNoFile", ":UTC", "", {"{tmp}/"}, kUtc},
    {"OtherSpellingOfUtcIsAName", "UTC0", "", {"{tmp}/"}, kMinus0700},
    {"BogusName", "No/Such_Zone", "{fix}/Fixed/Plus0530", {"{fix}/", "{tmp}/"}, kUtc},
    {"PosixRuleIsNotInterpreted", "XYZ-3", "", {"{fix}/"}, kUtc},
    {"PosixRuleIsOnlyAFileName", "XYZ-3", "", {"{tmp}/"}, kPlus0530},
    {"PosixRuleWithDstIsNotInterpreted", "EST5EDT,M3.2.0,M11.1.0", "", {"{fix}/", "{tmp}/"}, kUtc},
    {"CorruptFile", "Corrupt/NotTzif", "", {"{tmp}/"}, kUtc},
    {"TruncatedFile", "Corrupt/Truncated", "", {"{tmp}/"}, kUtc},
    {"EmptyFile", "Corrupt/Empty", "", {"{tmp}/"}, kUtc},
    {"CorruptFileFallsThroughToNextRoot", "Fixed/Plus0530", "", {"{tmp}/", "{fix}/"}, kPlus0530},
    {"DirectoryFallsThroughToNextRoot", "Fixed/Minus0700", "", {"{tmp}/", "{fix}/"}, kMinus0700},
    {"DirectoryOnlyIsUtc", "Fixed/Minus0700", "", {"{tmp}/"}, kUtc},
    {"FirstRootWins", "Same", "", {"{tmp}/a/", "{tmp}/b/"}, kMinus0700},
    {"FirstRootWinsReversed", "Same", "", {"{tmp}/b/", "{tmp}/a/"}, kPlus0530},
    {"EmptyRootIsSkipped", "Fixed/Plus0530", "", {"", "{fix}/"}, kPlus0530},
    {"NoRoots", "Fixed/Plus0530", "{fix}/Fixed/Plus0530", {}, kUtc},
    {"SystemZoneName", "Europe/Paris", "", {"/usr/share/zoneinfo/"}, kParisWinter, "Europe/Paris"},
    {"SystemZoneColonName", ":Europe/Paris", "", {"/usr/share/zoneinfo/"}, kParisWinter,
     "Europe/Paris"},
    {"SystemZoneDefaultRoots", "Europe/Paris", "", {"<default>"}, kParisWinter, "Europe/Paris"},
};

// Runs each table row as its own test: the row is turned into a ZoneSource, chooseZone picks a
// zone, and the result is probed at one fixed instant. The scratch tree is shared and built once
// before the first row, so rows must treat it as read-only.
class ChooseZone : public ::testing::TestWithParam<RuleCase> {
protected:
    // One scratch tree for all cases; nothing in it is changed by the cases.
    static void SetUpTestSuite()
    {
        using zonetest::writeFile;
        // Must exist before any row runs, since the test body expands "{tmp}" from its path.
        scratch_ = std::make_unique<zonetest::ScratchDir>();
        const std::string plus = zonetest::readFile(fixture("Fixed/Plus0530"));
        const std::string minus = zonetest::readFile(fixture("Fixed/Minus0700"));
        const auto& tmp = *scratch_;
        writeFile(tmp / "UTC", minus);    // "UTC" must not be looked up
        writeFile(tmp / "UTC0", minus);   // ... but anything else is
        writeFile(tmp / "XYZ-3", plus);   // a POSIX rule string as a file name
        writeFile(tmp / "Corrupt/NotTzif", "not a zone file\n");
        // Fifty bytes reach just past the 44-byte TZif header, so the header is whole but the data
        // it announces is cut off.
        writeFile(tmp / "Corrupt/Truncated", plus.substr(0, 50));
        writeFile(tmp / "Corrupt/Empty", "");
        // Bears the same name as a good fixture, so with both roots listed the search has to pass
        // over this file to reach the good one.
        writeFile(tmp / "Fixed/Plus0530", "TZif2 but nothing after the magic");
        // A directory where a zone file is expected; it can be opened but holds no zone.
        zonetest::fs::create_directories(tmp / "Fixed/Minus0700");
        // The two trees give the same name different zones, which makes the order of the roots
        // visible.
        writeFile(tmp / "a/Same", minus);
        writeFile(tmp / "b/Same", plus);
        zonetest::fs::create_symlink(fixture("Fixed/Plus0530"), tmp / "Link");
    }
    // Releases the tree after the last row instead of leaving it to static destruction at exit.
    static void TearDownTestSuite() { scratch_.reset(); }

    static std::unique_ptr<zonetest::ScratchDir> scratch_;
};

std::unique_ptr<zonetest::ScratchDir> ChooseZone::scratch_;

TEST_P(ChooseZone, Picks)
{
    const RuleCase& c = GetParam();
    // A machine without tzdata skips these rows instead of failing them, as the rest of the table
    // brings its own files.
    if (c.systemZone && !zonetest::haveSystemZone(c.systemZone))
        GTEST_SKIP() << "no " << c.systemZone << " in " << zonetest::kSystemZoneDir;

    ZoneSource source;
    const std::string& tmp = scratch_->path();
    // For a row without a TZ value the member keeps its default, which is how an unset variable is
    // represented.
    if (c.tz)
        source.tz = expand(*c.tz, tmp);
    source.localtimePath = expand(c.localtime, tmp);
    if (c.roots != std::vector<std::string>{"<default>"}) {
        // The default roots have to go first, or "NoRoots" and the scratch rows would also search
        // the system's directories.
        source.searchRoots.clear();
        for (const std::string& root : c.roots)
            source.searchRoots.push_back(expand(root, tmp));
    }

    const cctz::time_zone zone = chooseZone(source);
    const auto probe = zonetest::utcInstant(2026, 1, 15, 12, 0, 0);
    const auto seen = zone.lookup(probe);
    // Checked apart from the offset, because falling back to UTC and loading some zone at offset 0
    // would look the same in a lookup.
    if (c.expect.utc)
        EXPECT_EQ(zone, cctz::utc_time_zone());
    else
        EXPECT_NE(zone, cctz::utc_time_zone());
    EXPECT_EQ(seen.offset, c.expect.offset);
    EXPECT_STREQ(seen.abbr, c.expect.abbr);
}

// Names come from the labels, so a failure reads as the rule that broke rather than as an index.
INSTANTIATE_TEST_SUITE_P(ZoneRules, ChooseZone, ::testing::ValuesIn(kRuleCases),
                         [](const ::testing::TestParamInfo<RuleCase>& param) {
                             return std::string(param.param.label);
                         });

TEST(ZoneRules, FromEnvironmentReadsTz)
{
    const char* old = std::getenv("TZ");
    // A copy, as the setenv and unsetenv calls below may invalidate the pointer from getenv.
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;

    // Takes the three states of TZ in turn: absent, empty and named. The results are kept and
    // checked later.
    unsetenv("TZ");
    const ZoneSource unset = ZoneSource::fromEnvironment();
    setenv("TZ", "", 1);
    const ZoneSource empty = ZoneSource::fromEnvironment();
    setenv("TZ", ":Europe/Paris", 1);
    const ZoneSource named = ZoneSource::fromEnvironment();

    // The environment belongs to the whole process, so it is put back before any check runs.
    if (saved)
        setenv("TZ", saved->c_str(), 1);
    else
        unsetenv("TZ");

    EXPECT_FALSE(unset.tz.has_value());
    // Empty must arrive as a present but empty value; turning it into nullopt would select the
    // system zone instead of UTC.
    EXPECT_EQ(empty.tz, std::optional<std::string>(""));
    // The colon is still there: dropping it is left to chooseZone, as the "ColonName" row shows.
    EXPECT_EQ(named.tz, std::optional<std::string>(":Europe/Paris"));
    EXPECT_EQ(named.localtimePath, "/etc/localtime");
    // The order counts, because the first root with a usable file wins. The last entry has no
    // trailing slash, a form that "RootWithoutTrailingSlash" covers.
    EXPECT_EQ(named.searchRoots,
              (std::vector<std::string>{"/usr/share/zoneinfo/", "/usr/share/lib/zoneinfo/",
                                        "/usr/lib/locale/TZ/", "/etc/zoneinfo"}));
}

// A file padded with zeros after its footer still parses, so only the size decides.
TEST(ZoneFileSize, LimitIsInclusive)
{
    zonetest::ScratchDir tmp;
    const std::string plus = zonetest::readFile(fixture("Fixed/Plus0530"));
    zonetest::writeFile(tmp / "AtLimit", plus);
    // resize_file extends the file with zero bytes, so the zone data in front stays intact.
    zonetest::fs::resize_file(tmp / "AtLimit", platform::kMaxZoneFileSize);
    zonetest::writeFile(tmp / "OverLimit", plus);
    // One byte more is the sole difference from the file above, so a refusal can be put down to
    // size.
    zonetest::fs::resize_file(tmp / "OverLimit", platform::kMaxZoneFileSize + 1);

    ZoneSource source;
    source.searchRoots = {tmp.path()};
    source.tz = "AtLimit";
    // The expected offset of 19800 tells a loaded file from the UTC fallback.
    EXPECT_EQ(chooseZone(source).lookup(zonetest::utcInstant(2026, 1, 1, 0, 0, 0)).offset,
              kPlus0530.offset);
    source.tz = "OverLimit";
    EXPECT_EQ(chooseZone(source), cctz::utc_time_zone());
    // An absolute path bypasses the roots, so the limit is checked on that way in as well.
    source.tz = tmp / "OverLimit";
    EXPECT_EQ(chooseZone(source), cctz::utc_time_zone());
}

// A FIFO named like a zone is refused at once: nobody will ever write to it.
TEST(ZoneFileKinds, FifoIsRefusedWithoutBlocking)
{
    zonetest::ScratchDir tmp;
    zonetest::fs::create_directories(tmp / "Fixed");
    // Takes the place of a zone name that also exists in the fixtures, so the search has a good
    // file to go on to.
    ASSERT_EQ(mkfifo((tmp / "Fixed/Plus0530").c_str(), 0600), 0);

    ZoneSource source;
    source.tz = "Fixed/Plus0530";
    // The FIFO's root comes first: getting the 5:30 zone shows it was refused and the next root
    // was tried.
    source.searchRoots = {tmp.path(), fixtureDir()};
    std::atomic<bool> done{false};
    std::optional<cctz::time_zone> chosen;
    // Runs on its own thread so that a blocked open or read can be noticed after five seconds
    // instead of hanging the test.
    std::thread chooser([&] {
        chosen = chooseZone(source);
        // Set last, so a true value means chosen has already been filled in.
        done = true;
    });
    const bool finished = testsupport::waitUntil([&] { return done.load(); }, 5s);
    if (!finished) {
        // Release a chooser stuck in open() or read() so the test can end.
        const int writer = open((tmp / "Fixed/Plus0530").c_str(), O_WRONLY | O_NONBLOCK);
        if (writer != -1)
            close(writer);
    }
    // Joined before the assertion, which may leave the function: destroying a thread that is still
    // joinable would terminate the program.
    chooser.join();
    ASSERT_TRUE(finished) << "chooseZone blocked on a FIFO";
    EXPECT_EQ(chosen->lookup(zonetest::utcInstant(2026, 1, 1, 0, 0, 0)).offset, kPlus0530.offset);
}

}  // namespace
