/*
 * Asks OpenGL for its renderer and version in one process and reads the answer in another.
 * queryGlInfo starts the running executable again with --gl-info, which leads to printGlInfo; the
 * exit status and two lines of stdout carry the answer back, so the printing and the parsing must
 * change together.
 */
#include "gl_info.h"

#include "process.h"

#include <GLFW/glfw3.h>

#include <cstdio>

namespace bench {

using namespace std::chrono_literals;

int printGlInfo()
{
    if (!glfwInit())
        return 1;
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 2);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    GLFWwindow* window = glfwCreateWindow(64, 64, "gl info", nullptr, nullptr);
    if (!window) {
        glfwTerminate();
        return 1;
    }
    // glGetString needs a context that is current on the calling thread.
    glfwMakeContextCurrent(window);
    const auto text = [](GLenum name) {
        const GLubyte* s = glGetString(name);
        return s ? reinterpret_cast<const char*>(s) : "?";
    };
    std::printf("%s\n%s\n", text(GL_RENDERER), text(GL_VERSION));
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}

std::string queryGlInfo(const std::string& display)
{
    testsupport::SpawnOptions spawn;
    spawn.argv = {"/proc/self/exe", "--gl-info"};
    spawn.env = {{"DISPLAY", display}, {"LIBGL_ALWAYS_SOFTWARE", "1"}};
    spawn.err = testsupport::Stream::Null;
    testsupport::Process child(spawn);
    const auto status = child.waitExit(20s);
    child.drain();
    std::string out = child.out();
    if (!status || !status->exited || status->code != 0 || out.empty())
        return "unknown";
    // Trailing newlines go first, so that the newline found next is the one between the two lines.
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    const auto newline = out.find('\n');
    return newline == std::string::npos ? out : out.substr(0, newline) + "; " + out.substr(newline + 1);
}

}  // namespace bench
