// bench_frame: what one frame of the Brimlark window costs in-process, with
// the shell's own scene, GL renderer and X11 surface: laying out and
// recording the window, drawing all of it on llvmpipe (glFinish, so the
// rasterisation counts), and the clock's once-a-second frame as the drawing
// thread makes it: only the damage drawn, and shown as the surface shows it.
// Mesa's renderer runs on the calling thread alone (LP_NUM_THREADS=0), as in
// the program. Needs an X display (bench/run.sh starts an Xvfb for it).
#define GLFW_EXPOSE_NATIVE_X11
#include "draw/damage.h"
#include "draw/glx_surface.h"
#include "draw/renderer_gl.h"
#include "widgets/scene.h"
#include "window_tree.h"

#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <utility>

namespace {

using namespace lark::detail;

constexpr int kWidth = 900;   // units: the client's window
constexpr int kHeight = 600;

// The client's window tree in a scene laid out at `scale`.
struct WindowScene {
    explicit WindowScene(float scale)
    {
        scene.setContent(tree.root);
        scene.setScale(scale);
        scene.setFramebuffer(static_cast<int>(kWidth * scale), static_cast<int>(kHeight * scale));
        scene.layout();
    }

    std::shared_ptr<FrameRequests> requests = std::make_shared<FrameRequests>();
    Scene scene{std::make_shared<TextShaper>(), requests};
    WindowTree tree = makeWindowTree();
};

// A window of the given size with the program's surface on it, whose GL 2.1
// context is current here. Shown, so that presenting copies real pixels.
class GlWindow {
public:
    GlWindow(int width, int height) : width_(width), height_(height)
    {
        glfwDefaultWindowHints();
        glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
        window_ = glfwCreateWindow(width, height, "bench_frame", nullptr, nullptr);
        if (!window_)
            return;
        std::string error;
        const char* display = std::getenv("DISPLAY");
        surface_ = makeGlxSurface(display ? display : "", glfwGetX11Window(window_), error);
        if (!surface_) {
            std::fprintf(stderr, "bench_frame: %s\n", error.c_str());
            return;
        }
        surface_->makeCurrent();
        surface_->beginFrame({width_, height_, width_, height_});
    }
    ~GlWindow()
    {
        if (surface_) {
            surface_->release();
            surface_.reset();
        }
        if (window_)
            glfwDestroyWindow(window_);
    }
    GlWindow(const GlWindow&) = delete;
    GlWindow& operator=(const GlWindow&) = delete;

    bool ok() const { return surface_ != nullptr; }
    Surface& surface() { return *surface_; }
    PixelRect whole() const { return {0, 0, width_, height_}; }

private:
    int width_;
    int height_;
    GLFWwindow* window_ = nullptr;
    std::unique_ptr<Surface> surface_;
};

// CPU time of the whole process, every thread (llvmpipe rasterises on
// threads of its own), in microseconds.
double processCpuUs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// Reports the process's CPU time per iteration since `since` as a counter.
void reportProcessCpu(benchmark::State& state, double since)
{
    state.counters["process_cpu_us"] =
        benchmark::Counter(processCpuUs() - since, benchmark::Counter::kAvgIterations);
}

// The scale a benchmark runs at: its first argument.
float scaleOf(const benchmark::State& state)
{
    return static_cast<float>(state.range(0));
}

// The clock's text for the n-th second, as the clock thread would set it.
std::string clockText(long n)
{
    char text[32];
    std::snprintf(text, sizeof text, "Time: %02ld:%02ld:%02ld", 1 + n / 3600 % 12, n / 60 % 60, n % 60);
    return text;
}

// (a) Layout and recording of the whole window, no GL.
void layoutAndRecord(benchmark::State& state)
{
    WindowScene w(scaleOf(state));
    DrawList list;
    for (auto _ : state) {
        w.scene.layout();
        w.scene.record(list, SteadyClock::now());
        benchmark::DoNotOptimize(list.commands.data());
    }
    state.counters["commands"] = static_cast<double>(list.commands.size());
}

// (b) One full frame of the recorded window through the real renderer.
void drawFrame(benchmark::State& state)
{
    const float scale = scaleOf(state);
    GlWindow gl(static_cast<int>(kWidth * scale), static_cast<int>(kHeight * scale));
    if (!gl.ok()) {
        state.SkipWithError("no GL window");
        return;
    }
    WindowScene w(scale);
    DrawList list;
    w.scene.record(list, SteadyClock::now());
    GlRenderer renderer;
    renderer.draw(list);  // the glyphs are in the atlas from here on
    glFinish();
    const double cpu = processCpuUs();
    for (auto _ : state) {
        renderer.draw(list);
        glFinish();
    }
    reportProcessCpu(state, cpu);
}

// (c) The clock's frame as the drawing thread makes it: new text, layout,
// record, the damage against the frame before, and only that drawn; with
// state.range(1), shown as well (beginFrame and present of the surface).
void clockFrame(benchmark::State& state)
{
    const float scale = scaleOf(state);
    const bool present = state.range(1) != 0;
    GlWindow gl(static_cast<int>(kWidth * scale), static_cast<int>(kHeight * scale));
    if (!gl.ok()) {
        state.SkipWithError("no GL window");
        return;
    }
    WindowScene w(scale);
    DrawList shown, next;
    GlRenderer renderer;
    DamageHistory history;
    long second = 0;
    // Every digit's glyph in the atlas, as after a minute's run.
    for (; second < 60; ++second) {
        w.tree.clock->setText(clockText(second));
        w.scene.layout();
        w.scene.record(shown, SteadyClock::now());
        renderer.draw(shown);
    }
    glFinish();
    long damaged = 0;
    const double cpu = processCpuUs();
    for (auto _ : state) {
        w.tree.clock->setText(clockText(second++));
        w.scene.layout();
        w.scene.record(next, SteadyClock::now());
        const lark::detail::Region damage = damageBetween(shown, next);
        damaged = damage.area();
        if (present) {
            const FrameSize size{next.width, next.height, next.surfaceWidth, next.surfaceHeight};
            const int age = gl.surface().beginFrame(size);
            renderer.draw(next, history.repaintFor(age, damage, gl.whole()));
            gl.surface().present(damage, size);
            history.presented(damage);
        } else {
            renderer.draw(next, damage);
        }
        glFinish();
        std::swap(shown, next);
    }
    reportProcessCpu(state, cpu);
    state.counters["damaged_px"] = static_cast<double>(damaged);
}

// The first frame after start: the renderer made (shader, empty atlas) and
// the window drawn once in a new GL context, so that every glyph is
// rasterised and llvmpipe compiles a shader for every GL state it meets.
// Making the window and context is not timed.
void firstFrame(benchmark::State& state)
{
    const float scale = scaleOf(state);
    WindowScene w(scale);
    DrawList list;
    w.scene.record(list, SteadyClock::now());
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            GlWindow gl(static_cast<int>(kWidth * scale), static_cast<int>(kHeight * scale));
            if (!gl.ok()) {
                state.SkipWithError("no GL window");
                return;
            }
            glFinish();
            const double before = processCpuUs();
            state.ResumeTiming();
            {
                GlRenderer renderer;
                renderer.draw(list);
                glFinish();
            }
            state.PauseTiming();
            cpu += processCpuUs() - before;
        }
        state.ResumeTiming();
    }
    state.counters["process_cpu_us"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}

}  // namespace

BENCHMARK(layoutAndRecord)->ArgName("scale")->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(drawFrame)->ArgName("scale")->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(clockFrame)
    ->ArgNames({"scale", "present"})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(firstFrame)->ArgName("scale")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    setenv("LP_NUM_THREADS", "0", 0);  // as the window sets it, unless set
#ifdef GLFW_PLATFORM
    glfwInitHint(GLFW_PLATFORM, GLFW_PLATFORM_X11);  // the surface is GLX's
#endif
    if (!glfwInit()) {
        std::fprintf(stderr, "bench_frame: no X display for GL (set DISPLAY)\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    glfwTerminate();
    return 0;
}
