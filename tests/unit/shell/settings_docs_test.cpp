// The settings the program reads from the environment are listed once, in
// the shell's table (settings.h); the README's table and the manual page's
// ENVIRONMENT section list exactly those, in the same order.
#include "settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace lark::detail {
namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> tableNames()
{
    std::vector<std::string> names;
    for (const EnvironmentSetting& s : environmentSettings())
        names.emplace_back(s.name);
    return names;
}

// The first column of the README's table under "| Variable | Effect |".
std::vector<std::string> readmeNames(const std::string& readme)
{
    std::vector<std::string> names;
    const auto table = readme.find("| Variable | Effect |");
    if (table == std::string::npos)
        return names;
    std::istringstream lines(readme.substr(table));
    std::string line;
    std::getline(lines, line);  // the heading
    std::getline(lines, line);  // the rule
    while (std::getline(lines, line) && line.rfind("| `", 0) == 0)
        names.push_back(line.substr(3, line.find('`', 3) - 3));
    return names;
}

// The names that open the tagged paragraphs (".TP" then ".B NAME") of the
// manual page's ENVIRONMENT section.
std::vector<std::string> manualNames(const std::string& page)
{
    std::vector<std::string> names;
    const auto begin = page.find(".SH ENVIRONMENT");
    const auto end = page.find(".SH ", begin + 1);
    if (begin == std::string::npos)
        return names;
    std::istringstream lines(page.substr(begin, end - begin));
    bool tagged = false;
    for (std::string line; std::getline(lines, line);) {
        if (tagged && line.rfind(".B ", 0) == 0)
            names.push_back(line.substr(3));
        tagged = line == ".TP";
    }
    return names;
}

TEST(SettingsDocs, TheReadmeListsTheTable)
{
    EXPECT_EQ(readmeNames(readFile(LARK_README)), tableNames());
}

TEST(SettingsDocs, TheManualPageListsTheTable)
{
    EXPECT_EQ(manualNames(readFile(LARK_MANUAL_PAGE)), tableNames());
}

TEST(SettingsDocs, EveryRowSaysWhatItDoes)
{
    for (const EnvironmentSetting& s : environmentSettings())
        EXPECT_FALSE(s.effect.empty()) << s.name;
}

}  // namespace
}  // namespace lark::detail
