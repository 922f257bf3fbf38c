// Where the window's look comes from: the desktop's preferences (the
// portal's, platform/appearance.h) and the shell's own settings in the
// environment (settings.h), each of which wins over the desktop's:
// LARK_VARIANT "light" or "dark", LARK_CONTRAST "high" or "normal",
// LARK_ANIMATIONS "off" (no movement: the tap effect stands still) or "on",
// LARK_ACCENT the accent colour as "#rrggbb" (or "rrggbb") or "none". A
// value other than these leaves the desktop's preference in force.
#pragma once

#include "widgets/theme.h"

#include "platform/appearance.h"

#include <optional>

namespace lark::detail {

// The shell's own settings; unset where the desktop decides.
struct OwnLookSettings {
    std::optional<Variant> variant;
    std::optional<Contrast> contrast;
    std::optional<bool> reducedMotion;
    // Set: the accent to use, or none at all.
    std::optional<std::optional<Color>> accent;

    friend bool operator==(const OwnLookSettings&, const OwnLookSettings&) = default;
};

// Reads the settings from the four variables' values (null: unset).
OwnLookSettings ownLookSettings(const char* variant, const char* contrast, const char* animations,
                                const char* accent);
// The same from the environment. Main thread, at start.
OwnLookSettings ownLookSettingsFromEnvironment();

// The look the desktop asks for, with the shell's own settings over it.
LookInputs settleLook(const platform::Appearance& desktop, const OwnLookSettings& own);

}  // namespace lark::detail
