// What the window tells a screen reader a key is: the character typed, or
// the key's name.
#include "a11y/key_text.h"

#include <gtest/gtest.h>

#include <xkbcommon/xkbcommon-keysyms.h>

namespace lark::detail {
namespace {

struct KeyCase {
    const char* name;
    std::uint32_t keysym;
    // The bool tells the two kinds of text apart: true for a typed character, given in UTF-8, and
    // false for a key's name.
    KeyText expected;
};

// gtest finds this by argument-dependent lookup and prints the case's name in a failure instead of
// the struct's raw bytes.
void PrintTo(const KeyCase& c, std::ostream* os)
{
    *os << c.name;
}

class KeyTextTest : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyTextTest, IsTheCharacterTypedOrTheKeysName)
{
    EXPECT_EQ(keyText(GetParam().keysym), GetParam().expected);
}

// A Unicode keysym is 0x1000000 plus the code point, so 0x20AC must come out as the bytes e2 82
// ac. The keypad gives both kinds: KP_7 types "7", while KP_Up goes by its name. A keysym without
// a name gives an empty text and false.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyTextTest,
    testing::Values(
        KeyCase{"Letter", XKB_KEY_a, {"a", true}},
        KeyCase{"ShiftedLetter", XKB_KEY_A, {"A", true}},
        KeyCase{"Space", XKB_KEY_space, {" ", true}},
        KeyCase{"Latin1", XKB_KEY_eacute, {"\xc3\xa9", true}},
        KeyCase{"Cyrillic", XKB_KEY_Cyrillic_ya, {"\xd1\x8f", true}},
        KeyCase{"Unicode", 0x1000000 + 0x20AC, {"\xe2\x82\xac", true}},
        KeyCase{"KeypadDigit", XKB_KEY_KP_7, {"7", true}},
        // Keys that type a control character, or nothing, go by name.
        KeyCase{"Tab", XKB_KEY_Tab, {"Tab", false}},
        KeyCase{"ShiftTab", XKB_KEY_ISO_Left_Tab, {"ISO_Left_Tab", false}},
        KeyCase{"Return", XKB_KEY_Return, {"Return", false}},
        KeyCase{"Escape", XKB_KEY_Escape, {"Escape", false}},
        KeyCase{"Delete", XKB_KEY_Delete, {"Delete", false}},
        KeyCase{"KeypadArrow", XKB_KEY_KP_Up, {"KP_Up", false}},
        KeyCase{"Modifier", XKB_KEY_Shift_L, {"Shift_L", false}},
        KeyCase{"OrcaKey", XKB_KEY_Insert, {"Insert", false}},
        KeyCase{"Unknown", 0x00ABCDEF, {"", false}}),
    [](const testing::TestParamInfo<KeyCase>& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace lark::detail
