/*
 * Turns what a Wayland client wrote to standard error into lists of commits, one list per surface.
 * Each line passes isProtocolTraceLine and parseTraceRequest; traceSurfaces then replays the
 * requests in order, gathers a surface's state in a pending Commit until its commit request files
 * it, and notes which surface got the toplevel and which are its subsurfaces. windowCommits and
 * drawnCommits each run that replay afresh and pick one surface's list, so nothing is kept between
 * calls. withoutProtocolTrace uses the same line test to keep everything else.
 */
#include "protocol_trace.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <sstream>

namespace e2e {
namespace {

// Splits "a, b, \"c, d\"" at the commas outside quotes.
std::vector<std::string> splitArgs(const std::string& text)
{
    std::vector<std::string> args;
    // The last piece is pushed unconditionally below, so without this commit() would yield one
    // empty argument instead of none.
    if (text.empty())
        return args;
    std::string current;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A quote after a backslash belongs to the string and does not end it. The quotes and
        // backslashes stay in the argument as written.
        if (c == '"' && (i == 0 || text[i - 1] != '\\'))
            quoted = !quoted;
        if (c == ',' && !quoted) {
            args.push_back(current);
            current.clear();
            if (i + 1 < text.size() && text[i + 1] == ' ')
                ++i;
            continue;
        }
        current += c;
    }
    args.push_back(current);
    return args;
}

// The object number in "wl_surface#18" or "new id wl_surface#18"; 0 for
// "nil" and anything else.
unsigned objectId(const std::string& arg)
{
    const auto hash = arg.rfind('#');
    if (hash == std::string::npos)
        return 0;
    return static_cast<unsigned>(std::strtoul(arg.c_str() + hash + 1, nullptr, 10));
}

// Four integer arguments as a rectangle; false when they are not.
bool rectOf(const std::vector<std::string>& args, Rect& rect)
{
    if (args.size() != 4)
        return false;
    long values[4];
    for (int i = 0; i < 4; ++i) {
        char* end = nullptr;
        values[i] = std::strtol(args[i].c_str(), &end, 10);
        // The first test catches an argument with no digits ("nil"), the second one with something
        // after them ("12x"). rect is written only once all four have passed.
        if (end == args[i].c_str() || *end != '\0')
            return false;
    }
    rect = {static_cast<int>(values[0]), static_cast<int>(values[1]), static_cast<int>(values[2]),
            static_cast<int>(values[3])};
    return true;
}

}  // namespace

bool isProtocolTraceLine(const std::string& line)
{
    // "[" then the milliseconds, right-aligned: "[1234567.890] " or "[  12.345] ".
    if (line.size() < 4 || line[0] != '[')
        return false;
    // The first "] " ends the time, so brackets later in the line do not matter. The shortest time
    // accepted has three characters, as in "[1.5] ", where close is 4.
    const auto close = line.find("] ");
    if (close == std::string::npos || close < 4)
        return false;
    bool dot = false;
    for (size_t i = 1; i < close; ++i) {
        const char c = line[i];
        if (c == '.' && !dot)
            dot = true;
        else if (c != ' ' && (c < '0' || c > '9'))
            return false;
    }
    // A bracketed whole number such as "[1234] " is a line of the client's own, not a time.
    return dot;
}

bool parseTraceRequest(const std::string& line, TraceRequest& request)
{
    if (!isProtocolTraceLine(line))
        return false;
    // Requests carry " -> " before the object; events do not.
    const auto arrow = line.find(" -> ");
    if (arrow == std::string::npos)
        return false;
    const auto begin = arrow + 4;
    const auto hash = line.find('#', begin);
    // Searching from npos gives npos again, so a missing '#' or '.' carries through to the single
    // test below.
    const auto dot = line.find('.', hash);
    const auto open = line.find('(', dot);
    // Searched from the end because a string argument may hold parentheses of its own, as in
    // set_title("a (test)").
    const auto close = line.rfind(')');
    if (hash == std::string::npos || dot == std::string::npos || open == std::string::npos ||
        close == std::string::npos || close < open)
        return false;
    request.interface = line.substr(begin, hash - begin);
    request.id = static_cast<unsigned>(std::strtoul(line.c_str() + hash + 1, nullptr, 10));
    request.name = line.substr(dot + 1, open - dot - 1);
    request.args = splitArgs(line.substr(open + 1, close - open - 1));
    // request has been overwritten by now even when this gives false, so callers may use it only
    // after true.
    return !request.interface.empty() && request.id != 0 && !request.name.empty();
}

namespace {

// Every wl_surface's commits in `err`, the window's surface and its
// subsurfaces.
struct SurfaceTrace {
    // Keyed by wl_surface number and filled for every surface, since the window's one is known
    // only once get_toplevel has been seen.
    std::map<unsigned, std::vector<Commit>> commits;
    unsigned window = 0;
    std::vector<unsigned> subsurfaces;  // of the window's surface, in order made
};

SurfaceTrace traceSurfaces(const std::string& err)
{
    SurfaceTrace trace;
    std::map<unsigned, unsigned> surfaceOf;  // xdg_surface -> wl_surface
    std::map<unsigned, unsigned> parentOf;   // wl_surface -> its parent wl_surface
    std::map<unsigned, Commit> pending;
    // Drops a last line still being written. Without any newline rfind gives npos, and npos + 1
    // wraps to 0, which leaves an empty text.
    std::istringstream lines(err.substr(0, err.rfind('\n') + 1));
    for (std::string line; std::getline(lines, line);) {
        TraceRequest r;
        if (!parseTraceRequest(line, r))
            continue;
        if (r.interface == "xdg_wm_base" && r.name == "get_xdg_surface" && r.args.size() == 2) {
            // The new xdg_surface comes first, its wl_surface second. A later use of the same
            // number replaces the entry.
            surfaceOf[objectId(r.args[0])] = objectId(r.args[1]);
            continue;
        }
        // Only the first toplevel whose xdg_surface is known sets the window; dialogs opened later
        // leave it alone.
        if (trace.window == 0 && r.interface == "xdg_surface" && r.name == "get_toplevel") {
            const auto it = surfaceOf.find(r.id);
            if (it != surfaceOf.end())
                trace.window = it->second;
            continue;
        }
        if (r.interface == "wl_subcompositor" && r.name == "get_subsurface" && r.args.size() == 3) {
            // The arguments are the new wl_subsurface, the child surface and the parent. Every
            // pair is kept, because a subsurface may be made before its parent gets the toplevel.
            parentOf[objectId(r.args[1])] = objectId(r.args[2]);
            continue;
        }
        if (r.interface != "wl_surface")
            continue;
        // Makes a fresh Commit at a surface's first request since its last commit. The name is
        // recorded before it is interpreted, so requests also holds the names not handled below
        // and ends with "commit".
        Commit& commit = pending[r.id];
        commit.requests.push_back(r.name);
        Rect rect;
        if (r.name == "damage" && rectOf(r.args, rect))
            commit.damage.push_back(rect);
        else if (r.name == "damage_buffer" && rectOf(r.args, rect))
            commit.bufferDamage.push_back(rect);
        else if (r.name == "attach" && !r.args.empty())
            commit.attached = r.args[0] != "nil";
        else if (r.name == "frame")
            commit.frameRequested = true;
        else if (r.name == "set_buffer_scale" && r.args.size() == 1)
            commit.bufferScale = std::atoi(r.args[0].c_str());
        else if (r.name == "commit") {
            trace.commits[r.id].push_back(std::move(commit));
            // Erasing the moved-from entry makes the next request start from defaults, so an
            // attach or a scale does not leak into the following commit.
            pending.erase(r.id);
        }
    }
    for (const auto& [surface, parent] : parentOf) {
        if (trace.window != 0 && parent == trace.window)
            trace.subsurfaces.push_back(surface);
    }
    return trace;
}

// The number of `commits` that attach a buffer.
size_t attaching(const std::vector<Commit>& commits)
{
    return static_cast<size_t>(
        std::count_if(commits.begin(), commits.end(), [](const Commit& c) { return c.attached; }));
}

}  // namespace

std::vector<Commit> windowCommits(const std::string& err)
{
    SurfaceTrace trace = traceSurfaces(err);
    if (trace.window == 0)
        return {};
    // Commits before the surface became the window's count too.
    return trace.commits[trace.window];
}

std::vector<Commit> drawnCommits(const std::string& err)
{
    SurfaceTrace trace = traceSurfaces(err);
    if (trace.window == 0)
        return {};
    unsigned drawn = trace.window;
    for (unsigned surface : trace.subsurfaces) {
        // The strict comparison leaves a tie with the window's own surface, or with the subsurface
        // found earlier. A surface that never committed gets an empty list here and counts 0.
        if (attaching(trace.commits[surface]) > attaching(trace.commits[drawn]))
            drawn = surface;
    }
    return trace.commits[drawn];
}

Rect boundsOf(const std::vector<Rect>& rects)
{
    // The starting edges below are the extremes of int64_t, and subtracting them with no rectangle
    // seen would overflow.
    if (rects.empty())
        return {};
    int64_t left = INT64_MAX, top = INT64_MAX, right = INT64_MIN, bottom = INT64_MIN;
    for (const Rect& r : rects) {
        left = std::min<int64_t>(left, r.x);
        top = std::min<int64_t>(top, r.y);
        // Widened before adding: x = 1 with width 2147483647 would overflow an int.
        right = std::max<int64_t>(right, int64_t{r.x} + r.width);
        bottom = std::max<int64_t>(bottom, int64_t{r.y} + r.height);
    }
    const auto clamp = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); };
    // Width and height come from the unclamped edges, so each is clamped once, on its own.
    return {clamp(left), clamp(top), clamp(right - left), clamp(bottom - top)};
}

std::string withoutProtocolTrace(const std::string& err)
{
    std::string kept;
    size_t start = 0;
    while (start < err.size()) {
        size_t end = err.find('\n', start);
        // The newline belongs to its line, so kept lines join unchanged; a last line without one
        // runs to the end of the text.
        end = end == std::string::npos ? err.size() : end + 1;
        const std::string line = err.substr(start, end - start);
        if (!isProtocolTraceLine(line))
            kept += line;
        start = end;
    }
    return kept;
}

}  // namespace e2e
