/*
 * Describes the environment variables in a constant table and hands out a view of it; nothing here
 * reads the environment or applies a default.
 */
#include "settings.h"

namespace lark::detail {
namespace {

// Each row gives the name, the owner and the effect, in the field order of EnvironmentSetting.
// Long effects are split into adjacent literals, which the language joins with nothing between
// them, so a piece that continues must end in its own space. A default named in an effect is only
// text: changing it here does not change what the program does.
constexpr EnvironmentSetting kSettings[] = {
    {"TZ", SettingOwner::Program,
     "the clock's time zone (unset: /etc/localtime; empty or unknown: UTC)"},
    {kPlatformSetting, SettingOwner::Shell,
     "x11 or wayland, kept to; unset: Wayland where WAYLAND_DISPLAY is set and GLFW has "
     "Wayland, else X11"},
    {"WAYLAND_DISPLAY", SettingOwner::WindowSystem, "the Wayland compositor"},
    {"DISPLAY", SettingOwner::WindowSystem, "the X server"},
    {kInstanceNameSetting, SettingOwner::WindowSystem,
     "the window's X11 instance name (default: the title)"},
    {kScaleSetting, SettingOwner::Shell,
     "the shell's own scale factor, 0.1 to 10, on top of the monitor's (default 1)"},
    {kVariantSetting, SettingOwner::Shell, "light or dark, whatever the desktop prefers"},
    {kContrastSetting, SettingOwner::Shell, "high or normal, whatever the desktop says"},
    {kAnimationsSetting, SettingOwner::Shell, "off (a still tap highlight) or on"},
    {kAccentSetting, SettingOwner::Shell, "an accent colour #rrggbb, or none"},
    {kRenderThreadsSetting, SettingOwner::Library,
     "Mesa's software renderer's threads; unset, the program has it draw on the drawing "
     "thread alone (0), for the whole run"},
    {kDecorationsSetting, SettingOwner::Library,
     "where libdecor takes the Wayland title bar's plugin from, instead of the program's own "
     "folder"},
    {kTraceSetting, SettingOwner::Shell,
     "when set and not empty, a line on standard error for every frame drawn, with its damage"},
    {kPresentationSetting, SettingOwner::Shell,
     "on X11, how frames reach the screen where the driver offers it: copy-sub-buffer (the "
     "damage copied out), buffer-age or swap (the whole window each frame); unset: the first "
     "of these offered"},
    {"DBUS_SESSION_BUS_ADDRESS", SettingOwner::WindowSystem,
     "the session bus of the portal and of at-spi2-core"},
};

}  // namespace

// The view points into an array that lives as long as the program, so callers may keep it and its
// strings without copying.
std::span<const EnvironmentSetting> environmentSettings()
{
    return kSettings;
}

}  // namespace lark::detail
