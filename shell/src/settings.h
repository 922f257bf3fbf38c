// The environment the program reads, one table: every variable, whose it is
// and what it does. The README's settings table and the manual page's
// ENVIRONMENT section follow this one, in its order (a test holds them to
// it); the code reads each variable by the name given here.
//
// The look settings (LARK_VARIANT, LARK_CONTRAST, LARK_ANIMATIONS,
// LARK_ACCENT) are read into the shell's own look settings
// (window/look_settings.h), which win over the desktop's preferences. A
// preference of the desktop flows: the portal's key (platform/src/
// appearance_settings.cpp) into platform::Appearance, then settleLook()
// into the look's inputs (widgets/theme.h, LookInputs), from which makeLook()
// derives the roles the widgets ask for.
#pragma once

#include <span>
#include <string_view>

namespace lark::detail {

// The variables' names.
inline constexpr const char* kPlatformSetting = "LARK_PLATFORM";
inline constexpr const char* kScaleSetting = "LARK_SCALE";
inline constexpr const char* kVariantSetting = "LARK_VARIANT";
inline constexpr const char* kContrastSetting = "LARK_CONTRAST";
inline constexpr const char* kAnimationsSetting = "LARK_ANIMATIONS";
inline constexpr const char* kAccentSetting = "LARK_ACCENT";
inline constexpr const char* kTraceSetting = "LARK_TRACE";
inline constexpr const char* kPresentationSetting = "LARK_PRESENTATION";
inline constexpr const char* kRenderThreadsSetting = "LP_NUM_THREADS";
inline constexpr const char* kDecorationsSetting = "LIBDECOR_PLUGIN_DIR";
inline constexpr const char* kInstanceNameSetting = "RESOURCE_NAME";

// Whose a variable is.
enum class SettingOwner {
    Program,       // the program's own logic
    Shell,         // the window shell's own settings
    WindowSystem,  // the session's, as every program takes them
    Library,       // a library's, which the shell sets or hands on
};

struct EnvironmentSetting {
    std::string_view name;
    SettingOwner owner;
    std::string_view effect;  // in a line
};

// The table, in the order the README and the manual page list it.
std::span<const EnvironmentSetting> environmentSettings();

}  // namespace lark::detail
