/*
 * Runs pieces of JavaScript inside KWin through its scripting interface on the session bus and
 * brings back the text they report. The constructor connects, serves an object for the reports,
 * waits until scripting answers and makes a folder for the script files. run() is the core: it
 * writes a script, has KWin load and start it, and processes the bus until ReportHandler has
 * filled report_ or the deadline passes. windows(), setFrame() and sendToOutput() only build a
 * script for run() and interpret its answer.
 */
#include "kwin_script.h"

#include "process.h"

#include <nlohmann/json.hpp>
#include <systemd/sd-bus.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace e2e {
namespace {

constexpr const char* kKWin = "org.kde.KWin";
// Used on both sides: the object is served at this path, and each script is given it to call.
constexpr const char* kReportPath = "/org/brimlark/KWinScript";

// The windows as JSON, each with what KWinWindow holds.
constexpr const char* kWindowsScript = R"(
const rect = (r) => ({x: r.x, y: r.y, width: r.width, height: r.height});
report(JSON.stringify(workspace.windowList().filter((w) => w.normalWindow).map((w) => ({
    appId: w.desktopFileName, caption: w.caption, content: rect(w.clientGeometry),
    frame: rect(w.frameGeometry), output: w.output ? w.output.name : "",
    outputArea: w.output ? rect(w.output.geometry) : {x: 0, y: 0, width: 0, height: 0},
    id: w.internalId.toString()}))));
)";

// `text` as a JavaScript string literal.
std::string jsString(const std::string& text)
{
    // The JSON form is quoted and escaped: a"b becomes "a\"b", so the text cannot end the literal
    // early.
    return nlohmann::json(text).dump();
}

// The rectangle in {x, y, width, height}, rounded to whole logical pixels.
Rect rectOf(const nlohmann::json& r)
{
    const auto value = [&](const char* key) {
        // A missing key counts as 0; halves round away from zero, 100.5 to 101.
        return static_cast<int>(std::lround(r.value(key, 0.0)));
    };
    return {value("x"), value("y"), value("width"), value("height")};
}

}  // namespace

// Serves a script's report(text): Report(s) on the test's connection.
struct ReportHandler {
    // Runs inside run()'s sd_bus_process(), with the KWinScript given to sd_bus_add_object as
    // `self`. It does not look at the member called; a message without a string gets 0, which
    // leaves it to sd-bus as not handled.
    static int onReport(sd_bus_message* message, void* self, sd_bus_error*)
    {
        const char* text = nullptr;
        if (sd_bus_message_read(message, "s", &text) < 0)
            return 0;
        static_cast<KWinScript*>(self)->report_ = text ? text : "";
        return sd_bus_reply_method_return(message, "");
    }
};

std::vector<KWinWindow> parseKWinWindows(const std::string& json)
{
    std::vector<KWinWindow> windows;
    // With exceptions off, text that is not JSON gives a discarded value, which is no array, so
    // the result is empty.
    const auto list = nlohmann::json::parse(json, nullptr, false);
    if (!list.is_array())
        return windows;
    for (const auto& w : list) {
        if (!w.is_object())
            continue;
        KWinWindow window;
        window.appId = w.value("appId", "");
        window.caption = w.value("caption", "");
        if (w.contains("content"))
            window.content = rectOf(w["content"]);
        if (w.contains("frame"))
            window.frame = rectOf(w["frame"]);
        window.output = w.value("output", "");
        if (w.contains("outputArea"))
            window.outputArea = rectOf(w["outputArea"]);
        window.id = w.value("id", "");
        windows.push_back(window);
    }
    return windows;
}

KWinScript::KWinScript(const std::string& busAddress, std::chrono::milliseconds deadline)
    : deadline_(deadline)
{
    if (sd_bus_new(&bus_) < 0 || sd_bus_set_address(bus_, busAddress.c_str()) < 0 ||
        sd_bus_set_bus_client(bus_, 1) < 0 || sd_bus_start(bus_) < 0)
        throw std::runtime_error("cannot connect to the session bus " + busAddress);
    sd_bus_add_object(bus_, &object_, kReportPath, ReportHandler::onReport, this);
    const bool served = testsupport::waitUntil(
        [&] {
            sd_bus_error error = SD_BUS_ERROR_NULL;
            sd_bus_message* reply = nullptr;
            // Scripting is there once its object answers.
            const int r = sd_bus_call_method(bus_, kKWin, "/Scripting",
                                             "org.freedesktop.DBus.Peer", "Ping", &error, &reply, "");
            sd_bus_message_unref(reply);
            sd_bus_error_free(&error);
            return r >= 0;
        },
        deadline, std::chrono::milliseconds(20));
    // As the destructor does not run after a throw here, the slot and the bus are released by
    // hand.
    if (!served) {
        sd_bus_slot_unref(object_);
        sd_bus_flush_close_unref(bus_);
        throw std::runtime_error("KWin's scripting did not come up on the bus");
    }
    // The process id keeps test processes that run side by side in folders of their own.
    folder_ = (std::filesystem::temp_directory_path() /
               ("brimlark-kwin-scripts-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(folder_);
}

KWinScript::~KWinScript()
{
    sd_bus_slot_unref(object_);
    sd_bus_flush_close_unref(bus_);
    std::error_code ignored;
    // With the error_code, a removal that fails does not throw out of the destructor.
    std::filesystem::remove_all(folder_, ignored);
}

std::optional<std::string> KWinScript::run(const std::string& body)
{
    const char* unique = nullptr;
    // The connection's own name on the bus, such as :1.42, is where the script sends its report.
    sd_bus_get_unique_name(bus_, &unique);
    const std::string name = "brimlark_test_" + std::to_string(++runs_);
    const std::string path = folder_ + "/" + name + ".js";
    // The stream is a temporary: it is flushed and closed at the end of this statement, before
    // KWin is told to load the file. The function comes first so that the body can call report().
    std::ofstream(path) << "function report(text) { callDBus(" << jsString(unique ? unique : "")
                        << ", " << jsString(kReportPath) << ", \"org.brimlark.KWinScript\", "
                        << "\"Report\", String(text)); }\n"
                        << body;
    // Otherwise the answer of an earlier run would end the loop below at once.
    report_.reset();

    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    // Stays -1 when the call fails, so one check covers that and a negative id from KWin.
    int id = -1;
    if (sd_bus_call_method(bus_, kKWin, "/Scripting", "org.kde.kwin.Scripting", "loadScript",
                           &error, &reply, "ss", path.c_str(), name.c_str()) >= 0)
        sd_bus_message_read(reply, "i", &id);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    if (id < 0)
        return std::nullopt;
    const std::string script = "/Scripting/Script" + std::to_string(id);
    // A report that arrives while this call waits for its reply is queued and reaches the handler
    // in the loop below.
    sd_bus_call_method(bus_, kKWin, script.c_str(), "org.kde.kwin.Script", "run", nullptr, nullptr,
                       "");
    const auto end = std::chrono::steady_clock::now() + deadline_;
    while (!report_) {
        // Above 0 something was processed and more may be queued, so it is called again before any
        // wait; 0 means idle, below 0 a failure. The wait takes microseconds and is at most what
        // is left of the deadline.
        const int r = sd_bus_process(bus_, nullptr);
        if (r < 0)
            break;
        if (r > 0)
            continue;
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        sd_bus_wait(bus_, static_cast<uint64_t>(left.count()));
    }
    // Also reached after a timeout, so that a script which did not report is unloaded too.
    sd_bus_call_method(bus_, kKWin, "/Scripting", "org.kde.kwin.Scripting", "unloadScript", nullptr,
                       nullptr, "s", name.c_str());
    return report_;
}

std::optional<std::vector<KWinWindow>> KWinScript::windows()
{
    // No answer gives nullopt; an answer that lists no window gives an empty list.
    const auto json = run(kWindowsScript);
    if (!json)
        return std::nullopt;
    return parseKWinWindows(*json);
}

bool KWinScript::setFrame(const std::string& appId, Rect frame)
{
    // A frame at 10, 20 of 800 by 600 becomes {x: 10, y: 20, width: 800, height: 600}. The report
    // follows the assignment at once: it tells that a window was found, not that its client has
    // drawn at the new size.
    const auto answer = run("const w = workspace.windowList().find((w) => w.desktopFileName == " +
                            jsString(appId) + ");\n"
                            "if (w) w.frameGeometry = {x: " + std::to_string(frame.x) +
                            ", y: " + std::to_string(frame.y) + ", width: " +
                            std::to_string(frame.width) + ", height: " +
                            std::to_string(frame.height) + "};\n"
                            "report(w ? \"done\" : \"none\");\n");
    // An empty optional equals no string, so a run without an answer gives false as well.
    return answer == "done";
}

bool KWinScript::sendToOutput(const std::string& appId, const std::string& name)
{
    // find() gives undefined when nothing matches; without both the window and the output nothing
    // is moved and the result is false.
    const auto answer = run("const w = workspace.windowList().find((w) => w.desktopFileName == " +
                            jsString(appId) + ");\n"
                            "const o = workspace.screens.find((o) => o.name == " + jsString(name) +
                            ");\n"
                            "if (w && o) workspace.sendClientToScreen(w, o);\n"
                            "report(w && o ? \"done\" : \"none\");\n");
    return answer == "done";
}

}  // namespace e2e
