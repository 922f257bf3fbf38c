// bench_baseline: the least that a GL window showing the clock line costs,
// the floor that the benchmark sets Brimlark against. A bare GLFW 3.3 +
// OpenGL 2.1 program: one 900x600 window on a dark background with one line,
// "Time: HH:MM:SS", shaped with HarfBuzz, rasterised with FreeType into a
// GL_ALPHA texture and drawn as textured quads; redrawn once a second and on
// expose. LARK_SCALE (a number from 1 to 4) multiplies its size, text and
// margin, as it does the shell's. It prints nothing; with LARK_TRACE set it
// writes one line per frame to stderr in the shell's trace format. Exits 0 on
// window close, SIGTERM or SIGINT.
//
// Threads: the main thread owns GLFW, the GL context, the glyph atlas and the
// schedule; between frames it sleeps in glfwWaitEventsTimeout. A signal thread
// waits in sigwait for SIGTERM or SIGINT (blocked in every thread), sets
// `stopping` and wakes the main thread with glfwPostEmptyEvent; `lifeLock`
// keeps it from doing so once the main thread has begun to shut GLFW down.
#include <GLFW/glfw3.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The face, embedded at build time: nothing is read from disk at run time.
asm(".section .rodata\n"
    ".balign 16\n"
    ".global bench_font\n.hidden bench_font\n"
    "bench_font:\n"
    ".incbin \"" BENCH_FONT "\"\n"
    ".global bench_font_end\n.hidden bench_font_end\n"
    "bench_font_end:\n"
    ".previous\n");
extern "C" const unsigned char bench_font[];
extern "C" const unsigned char bench_font_end[];

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 900;
constexpr int kHeight = 600;
constexpr int kPixelSize = 14;
constexpr int kAtlasSize = 256;
constexpr float kMargin = 12;
constexpr auto kPeriod = std::chrono::seconds(1);
// A wait may end this much before its due time; the frame is drawn then
// rather than after one more short sleep.
constexpr auto kEarly = std::chrono::milliseconds(2);

std::atomic<bool> stopping{false};
std::mutex lifeLock;
bool glfwLive = false;  // lifeLock

// A repaint asked for by the windowing system, and since when.
struct Repaint {
    bool pending = false;
    Clock::time_point since;
};

// Where a glyph's coverage sits in the atlas and where it goes from the pen.
struct Glyph {
    int x = 0, y = 0, width = 0, height = 0;
    int left = 0, top = 0;
};

// The embedded face, shaped with HarfBuzz and rasterised into a GL_ALPHA atlas.
class TextLine {
public:
    // Text of `pixelSize` pixels with its first baseline `margin` plus the
    // ascent down.
    TextLine(int pixelSize, float margin) : margin_(margin)
    {
        const auto size = static_cast<unsigned>(bench_font_end - bench_font);
        FT_Init_FreeType(&library_);
        FT_New_Memory_Face(library_, bench_font, size, 0, &face_);
        FT_Set_Char_Size(face_, 0, pixelSize * 64, 72, 72);
        ascent_ = static_cast<float>(face_->size->metrics.ascender) / 64;

        hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bench_font), size,
                                         HB_MEMORY_MODE_READONLY, nullptr, nullptr);
        hb_face_t* face = hb_face_create(blob, 0);
        font_ = hb_font_create(face);
        hb_font_set_scale(font_, pixelSize * 64, pixelSize * 64);  // positions in 64ths of a pixel
        hb_face_destroy(face);
        hb_blob_destroy(blob);

        glGenTextures(1, &atlas_);
        glBindTexture(GL_TEXTURE_2D, atlas_);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        const std::vector<unsigned char> zeros(kAtlasSize * kAtlasSize, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, kAtlasSize, kAtlasSize, 0, GL_ALPHA,
                     GL_UNSIGNED_BYTE, zeros.data());
    }

    ~TextLine()
    {
        glDeleteTextures(1, &atlas_);
        hb_font_destroy(font_);
        FT_Done_Face(face_);
        FT_Done_FreeType(library_);
    }

    TextLine(const TextLine&) = delete;
    TextLine& operator=(const TextLine&) = delete;

    // Draws `text`, `margin` from the left and top.
    void draw(const std::string& text)
    {
        hb_buffer_t* buffer = hb_buffer_create();
        hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), 0,
                           static_cast<int>(text.size()));
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(font_, buffer, nullptr, 0);
        unsigned count = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);

        // Every glyph is in the atlas before drawing starts: uploads are not
        // allowed between glBegin and glEnd.
        std::vector<const Glyph*> glyphs(count);
        for (unsigned i = 0; i < count; ++i)
            glyphs[i] = &glyph(info[i].codepoint);

        const float texel = 1.0f / kAtlasSize;
        const int baseline = static_cast<int>(margin_ + ascent_ + 0.5f);
        long pen = 0;  // 64ths of a pixel
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, atlas_);
        glBegin(GL_QUADS);
        for (unsigned i = 0; i < count; ++i) {
            const Glyph& g = *glyphs[i];
            const int x0 = static_cast<int>(margin_) + static_cast<int>((pen + pos[i].x_offset + 32) / 64) + g.left;
            const int y0 = baseline - static_cast<int>((pos[i].y_offset + 32) / 64) - g.top;
            pen += pos[i].x_advance;
            if (g.width == 0)
                continue;
            const float u0 = static_cast<float>(g.x) * texel, v0 = static_cast<float>(g.y) * texel;
            const float u1 = static_cast<float>(g.x + g.width) * texel;
            const float v1 = static_cast<float>(g.y + g.height) * texel;
            glTexCoord2f(u0, v0);
            glVertex2i(x0, y0);
            glTexCoord2f(u1, v0);
            glVertex2i(x0 + g.width, y0);
            glTexCoord2f(u1, v1);
            glVertex2i(x0 + g.width, y0 + g.height);
            glTexCoord2f(u0, v1);
            glVertex2i(x0, y0 + g.height);
        }
        glEnd();
        glDisable(GL_TEXTURE_2D);
        hb_buffer_destroy(buffer);
    }

private:
    // The glyph's place in the atlas, rasterised and uploaded on first use.
    const Glyph& glyph(unsigned id)
    {
        if (auto it = glyphs_.find(id); it != glyphs_.end())
            return it->second;
        Glyph g;
        if (FT_Load_Glyph(face_, id, FT_LOAD_TARGET_LIGHT | FT_LOAD_NO_BITMAP) == 0 &&
            FT_Render_Glyph(face_->glyph, FT_RENDER_MODE_LIGHT) == 0) {
            const FT_Bitmap& bitmap = face_->glyph->bitmap;
            g.width = static_cast<int>(bitmap.width);
            g.height = static_cast<int>(bitmap.rows);
            g.left = face_->glyph->bitmap_left;
            g.top = face_->glyph->bitmap_top;
            if (shelfX_ + g.width + 1 > kAtlasSize) {
                shelfX_ = 0;
                shelfY_ += shelfHeight_ + 1;
                shelfHeight_ = 0;
            }
            g.x = shelfX_;
            g.y = shelfY_;
            if (g.width > 0 && g.height > 0 && bitmap.pitch == g.width && g.y + g.height <= kAtlasSize) {
                glBindTexture(GL_TEXTURE_2D, atlas_);
                glTexSubImage2D(GL_TEXTURE_2D, 0, g.x, g.y, g.width, g.height, GL_ALPHA,
                                GL_UNSIGNED_BYTE, bitmap.buffer);
            } else {
                g.width = 0;
            }
            shelfX_ += g.width + 1;
            shelfHeight_ = std::max(shelfHeight_, g.height);
        }
        return glyphs_.emplace(id, g).first->second;
    }

    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
    hb_font_t* font_ = nullptr;
    float margin_ = 0;
    float ascent_ = 0;
    unsigned atlas_ = 0;
    std::map<unsigned, Glyph> glyphs_;
    int shelfX_ = 0, shelfY_ = 0, shelfHeight_ = 0;
};

// "Time: HH:MM:SS" of the current local time on the 12-hour dial.
std::string timeText()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "Time: %I:%M:%S", &local);
    return text;
}

// LARK_SCALE when it holds a number from 1 to 4; 1 otherwise.
float scaleFromEnvironment()
{
    const char* v = std::getenv("LARK_SCALE");
    if (!v || !*v)
        return 1;
    char* end = nullptr;
    const float scale = std::strtof(v, &end);
    return *end == '\0' && scale >= 1 && scale <= 4 ? scale : 1;
}

// True when LARK_TRACE is set and not empty.
bool tracing()
{
    const char* v = std::getenv("LARK_TRACE");
    return v && *v;
}

// One frame line on stderr, in a single write.
void traceFrame(unsigned long frame, bool layout, double buildMs, double drawMs, double presentMs,
                double requestMs)
{
    char line[200];
    const int n = std::snprintf(line, sizeof line,
                                "lark: frame %lu layout=%d build=%.3fms draw=%.3fms present=%.3fms "
                                "request-to-present=%.3fms\n",
                                frame, layout ? 1 : 0, buildMs, drawMs, presentMs, requestMs);
    if (n > 0)
        [[maybe_unused]] const ssize_t w = write(STDERR_FILENO, line, static_cast<size_t>(n));
}

// Waits for a stop signal, then has the main loop end.
void watchSignals(sigset_t stops)
{
    int signal = 0;
    sigwait(&stops, &signal);
    stopping = true;
    const std::lock_guard<std::mutex> hold(lifeLock);
    if (glfwLive)
        glfwPostEmptyEvent();
}

}  // namespace

int main()
{
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    std::thread(watchSignals, stops).detach();

    if (!glfwInit())
        return 1;
    {
        const std::lock_guard<std::mutex> hold(lifeLock);
        glfwLive = true;
    }
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 2);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    glfwWindowHint(GLFW_DEPTH_BITS, 0);
    glfwWindowHint(GLFW_STENCIL_BITS, 0);
    glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_FALSE);
    const float scale = scaleFromEnvironment();
    GLFWwindow* window = glfwCreateWindow(static_cast<int>(std::lround(kWidth * scale)),
                                          static_cast<int>(std::lround(kHeight * scale)), "Baseline",
                                          nullptr, nullptr);
    if (!window) {
        glfwTerminate();
        return 1;
    }
    glfwMakeContextCurrent(window);
    glfwSwapInterval(0);

    // An expose asks for a repaint; the callback only notes since when.
    Repaint repaint;
    glfwSetWindowUserPointer(window, &repaint);
    glfwSetWindowRefreshCallback(window, [](GLFWwindow* w) {
        auto& r = *static_cast<Repaint*>(glfwGetWindowUserPointer(w));
        if (!r.pending)
            r.since = Clock::now();
        r.pending = true;
    });

    TextLine line(static_cast<int>(std::lround(kPixelSize * scale)), kMargin * scale);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glfwShowWindow(window);

    const bool trace = tracing();
    unsigned long frames = 0;
    std::string text;
    Clock::time_point due = Clock::now();
    while (!stopping && !glfwWindowShouldClose(window)) {
        const Clock::time_point now = Clock::now();
        const bool tick = now + kEarly >= due;
        if (tick || repaint.pending) {
            const Clock::time_point requested = tick ? due : repaint.since;
            if (tick) {
                text = timeText();
                while (due <= now + kEarly)
                    due += kPeriod;
            }
            const Clock::time_point built = Clock::now();
            repaint.pending = false;
            int width = 0, height = 0;
            glfwGetFramebufferSize(window, &width, &height);
            glViewport(0, 0, width, height);
            glMatrixMode(GL_PROJECTION);
            glLoadIdentity();
            glOrtho(0, width, height, 0, -1, 1);
            glClearColor(0x17 / 255.0f, 0x17 / 255.0f, 0x18 / 255.0f, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            glColor3ub(0xf3, 0xf3, 0xf3);
            line.draw(text);
            const Clock::time_point drawn = Clock::now();
            glfwSwapBuffers(window);
            ++frames;
            if (trace) {
                const Clock::time_point done = Clock::now();
                const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
                traceFrame(frames, tick, ms(built - now), ms(drawn - built), ms(done - drawn),
                           ms(done - requested));
            }
        }
        glfwWaitEventsTimeout(std::max(0.0, std::chrono::duration<double>(due - Clock::now()).count()));
    }

    glfwDestroyWindow(window);
    {
        const std::lock_guard<std::mutex> hold(lifeLock);
        glfwLive = false;
    }
    glfwTerminate();
    return 0;
}
