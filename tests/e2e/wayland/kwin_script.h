// KWin's scripting, as the tests use it to find, move and resize windows
// where KWin has no other interface for it: a script of the test's own is
// loaded through org.kde.kwin.Scripting on KWin's session bus and run; it
// hands back its answer by calling a method of the test's own connection
// (callDBus), which this object serves. KWinWindow is what
// windowsJson()'s script tells of each window.
//
// Use from one thread.
#pragma once

#include "image.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

struct sd_bus;
struct sd_bus_slot;

namespace e2e {

struct KWinWindow {
    std::string appId;    // desktopFileName: the xdg app_id
    std::string caption;
    Rect content;         // clientGeometry, logical coordinates of the layout
    Rect frame;           // frameGeometry: with the decoration KWin draws
    std::string output;   // the name of the output it is on
    Rect outputArea;      // that output's place in the layout, logical
    std::string id;       // internalId
};

// The windows in the JSON that windowsScript() reports.
std::vector<KWinWindow> parseKWinWindows(const std::string& json);

class KWinScript {
public:
    // Connects to the bus at `busAddress` and waits until KWin serves its
    // scripting there; throws std::runtime_error when it does not in time.
    KWinScript(const std::string& busAddress, std::chrono::milliseconds deadline);
    ~KWinScript();
    KWinScript(const KWinScript&) = delete;
    KWinScript& operator=(const KWinScript&) = delete;

    // Runs `body`, JavaScript in which report(text) hands back one string,
    // and returns that string; nullopt when KWin refused the script or it
    // reported nothing within the deadline.
    std::optional<std::string> run(const std::string& body);

    // The windows KWin manages now; nullopt when the script failed.
    std::optional<std::vector<KWinWindow>> windows();
    // The window with this app_id: moved and sized so that its frame is at
    // (x, y), `width` by `height` (logical); false when there is none.
    bool setFrame(const std::string& appId, Rect frame);
    // The window with this app_id sent to the output `name`.
    bool sendToOutput(const std::string& appId, const std::string& name);

private:
    friend struct ReportHandler;  // serves the scripts' calls

    sd_bus* bus_ = nullptr;
    sd_bus_slot* object_ = nullptr;
    std::chrono::milliseconds deadline_;
    std::string folder_;  // where the scripts are written
    int runs_ = 0;
    std::optional<std::string> report_;
};

}  // namespace e2e
