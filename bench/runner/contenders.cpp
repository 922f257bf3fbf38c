#include "contenders.h"

namespace bench {

const char* contenderName(Contender contender)
{
    switch (contender) {
    case Contender::Brimlark:
        return "Brimlark";
    case Contender::Gtk3:
        return "GTK 3";
    case Contender::Qt5:
        return "Qt 5";
    case Contender::Baseline:
        break;
    }
    return "baseline";
}

std::size_t indexOf(Contender contender)
{
    return static_cast<std::size_t>(contender);
}

bool hasButtons(Contender contender)
{
    return contender != Contender::Baseline;
}

Environment contenderEnvironment(Contender contender, int scale, const std::string& runtimeDir)
{
    const std::string s = std::to_string(scale);
    switch (contender) {
    case Contender::Brimlark:
    case Contender::Baseline:
        // The baseline reads the shell's variable too; unset is scale 1.
        return {{"LARK_SCALE", scale == 1 ? std::nullopt : std::optional<std::string>(s)}};
    case Contender::Gtk3:
        // No accessibility bridge and in-memory settings: without a session
        // bus GTK would otherwise look for the accessibility bus and dconf.
        return {{"GDK_BACKEND", "x11"},
                {"GDK_SCALE", s},
                {"NO_AT_BRIDGE", "1"},
                {"GTK_A11Y", "none"},
                {"GSETTINGS_BACKEND", "memory"}};
    case Contender::Qt5:
        // Qt warns on stderr without a runtime directory.
        return {{"QT_QPA_PLATFORM", "xcb"}, {"QT_SCALE_FACTOR", s}, {"XDG_RUNTIME_DIR", runtimeDir}};
    }
    return {};
}

std::string describeEnvironment(Contender contender)
{
    const Environment env = contenderEnvironment(contender, 2, "<private dir>");
    std::string out;
    for (const auto& [name, value] : env) {
        if (!value)
            continue;
        out += (out.empty() ? "" : ", ") + name + "=" + (*value == "2" ? "<scale>" : *value);
    }
    if (contender == Contender::Brimlark || contender == Contender::Baseline)
        out += " (unset at scale 1)";
    return out.empty() ? "-" : out;
}

}  // namespace bench
