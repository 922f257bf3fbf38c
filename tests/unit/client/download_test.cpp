// The program's own pieces: its catalogue and the Download line. The program
// is compiled in here with its entry point renamed.
#define main brimlarkMain
#include "../../../client/main.cpp"
#undef main

#include <gtest/gtest.h>

#include <fcntl.h>
#include <regex>
#include <string>
#include <unistd.h>

namespace {

// Captures what is written to standard output while `f` runs.
template <class F>
std::string captureStdout(F f)
{
    // Output stays in the pipe until f has returned, because reading starts after that. It must
    // fit the pipe's buffer, or the write inside f would block with nobody reading.
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    const int saved = dup(STDOUT_FILENO);
    dup2(fds[1], STDOUT_FILENO);
    // Leaves standard output as the one write end. An extra open copy would keep the read loop
    // from ever seeing end of file.
    close(fds[1]);
    f();
    // Putting the old descriptor back also closes the last write end, so read() returns 0 once the
    // captured bytes are drained.
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::string out;
    char buffer[256];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    return out;
}

TEST(Catalogue, ThreeItemsInRowOrder)
{
    ASSERT_EQ(catalogue.size(), 3u);
    EXPECT_STREQ(catalogue[0], "AtlasLoot");
    EXPECT_STREQ(catalogue[1], "Bartender4");
    EXPECT_STREQ(catalogue[2], "Deadly Boss Mods");
}

TEST(Download, WritesItsOwnLineByteForByte)
{
    const std::pair<const char*, std::string> expected[] = {
        {"AtlasLoot", "Downloading AtlasLoot...\n"},
        {"Bartender4", "Downloading Bartender4...\n"},
        {"Deadly Boss Mods", "Downloading Deadly Boss Mods...\n"},
        // Names are copied as stored: no quoting, no width, formats left alone.
        {"100% %s \"x\"", "Downloading 100% %s \"x\"...\n"},
        {"Ünïcødé", "Downloading Ünïcødé...\n"},
    };
    for (const auto& [name, line] : expected) {
        const MyStruct item{name};
        EXPECT_EQ(captureStdout([&] { item.Download(); }), line);
    }
}

TEST(Download, EveryTapWritesOneMoreLine)
{
    const MyStruct first{catalogue[0]}, third{catalogue[2]};
    const std::string out = captureStdout([&] {
        first.Download();
        first.Download();
        first.Download();
        third.Download();
    });
    // One comparison of the whole capture checks count, order and the absence of stray bytes
    // together.
    EXPECT_EQ(out, "Downloading AtlasLoot...\nDownloading AtlasLoot...\nDownloading AtlasLoot...\n"
                   "Downloading Deadly Boss Mods...\n");
}

TEST(BuildRevision, IsSevenLowercaseHexCharacters)
{
    // regex_match has to consume the whole string, so an eighth character fails as surely as a
    // missing one.
    EXPECT_TRUE(std::regex_match(buildRevision, std::regex("[0-9a-f]{7}"))) << buildRevision;
}

TEST(UpdateTime, SetsTheTimeText)
{
    // The label starts empty, so text that matches below must have come from updateTime.
    auto label = lark::Label::create("");
    updateTime(*label);
    EXPECT_TRUE(std::regex_match(label->text(), std::regex("Time: (0[1-9]|1[0-2]):[0-5][0-9]:[0-5][0-9]")))
        << label->text();
}

}  // namespace
