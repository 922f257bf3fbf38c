// GoogleTest fixture around AppSession: one program on its own Xvfb per
// test, its window found, its pixels checked with the captured image saved
// for every failed check, and everything stopped and checked at teardown.
#pragma once

#include "app_session.h"
#include "image.h"
#include "pixel_wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

namespace e2e {

class AppFixture : public testing::Test {
protected:
    // Starts the server and the program. Wrap calls in ASSERT_NO_FATAL_FAILURE.
    void start(const AppOptions& options);
    // start(), then waits for the window titled `titlePrefix`, gives it the
    // keyboard focus and parks the pointer on an empty spot; fails fatally
    // when no window appears.
    void startWithWindow(const AppOptions& options, const std::string& titlePrefix);

    void TearDown() override;

    AppSession& session() { return *session_; }
    XClient& x() { return session_->x(); }
    testsupport::Process& app() { return session_->app(); }
    Window window() const { return window_; }

    // A capture of the window; fails the test (non-fatally) and returns an
    // empty image when the window cannot be captured.
    Image capture();
    PixelWait waitForPixels(const std::function<bool(const Image&)>& condition,
                            std::chrono::milliseconds deadline);

    // Writes `image` as a PPM into the working directory under a name made of
    // the test's name and `tag`; returns the path written.
    std::string saveImage(const Image& image, const std::string& tag);
    // Success when `ok`; otherwise a failure naming `what` and the saved image.
    testing::AssertionResult imageCheck(bool ok, const Image& image, const std::string& what);
    // Every pixel of `area` is `rgb`; otherwise a failure naming the first
    // other pixel and the saved image.
    testing::AssertionResult areaIs(const Image& image, Rect area, uint32_t rgb,
                                    const std::string& what);

    // Moves the pointer to a spot of the window where nothing is drawn.
    void parkPointer();

    std::unique_ptr<AppSession> session_;
    Window window_ = 0;

private:
    int savedImages_ = 0;
};

}  // namespace e2e
