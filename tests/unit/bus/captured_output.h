// Catches what is written to the test's own stdout and stderr, to check
// that library code prints nothing.
#pragma once

#include "temp_dir.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace bustest {

// Sends what is written to the test's stdout and stderr to a file while it
// lives; text() tells what was written.
class CapturedOutput {
public:
    CapturedOutput()
    {
        std::fflush(nullptr);
        file_ = open(dir_.path().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        savedOut_ = dup(1);
        savedErr_ = dup(2);
        dup2(file_, 1);
        dup2(file_, 2);
    }
    ~CapturedOutput()
    {
        restore();
        if (file_ != -1)
            close(file_);
    }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    // Puts stdout and stderr back and returns what was written meanwhile.
    std::string text()
    {
        restore();
        std::string all;
        char buffer[4096];
        ssize_t n;
        for (off_t at = 0; (n = pread(file_, buffer, sizeof buffer, at)) > 0; at += n)
            all.append(buffer, static_cast<std::size_t>(n));
        return all;
    }

private:
    void restore()
    {
        if (savedOut_ == -1)
            return;
        std::fflush(nullptr);
        dup2(savedOut_, 1);
        dup2(savedErr_, 2);
        close(savedOut_);
        close(savedErr_);
        savedOut_ = savedErr_ = -1;
    }

    testsupport::TempDir dir_;
    int file_ = -1;
    int savedOut_ = -1;
    int savedErr_ = -1;
};

}  // namespace bustest
