#include "ProgressBar.h"

#include <cstdio>
#include <string>

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace {
constexpr auto kDelay = std::chrono::milliseconds(500);
constexpr auto kInterval = std::chrono::milliseconds(100);
constexpr int kWidth = 30;
}  // namespace

ProgressBar::ProgressBar() : terminal_(isatty(fileno(stderr)) != 0), start_(Clock::now()) {}

ProgressBar::~ProgressBar() { finish(); }

void ProgressBar::update(int done, int total) {
    if (!terminal_ || total <= 0) return;
    const auto now = Clock::now();
    if (now - start_ < kDelay || (drawn_ && now - lastDraw_ < kInterval && done < total)) return;
    lastDraw_ = now;
    drawn_ = true;
    const int filled = static_cast<int>(static_cast<long long>(done) * kWidth / total);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(kWidth, ' ');
    std::fprintf(stderr, "\r[%s] %d/%d", bar.c_str(), done, total);
    std::fflush(stderr);
}

void ProgressBar::finish() {
    if (!drawn_) return;
    std::fprintf(stderr, "\r%*s\r", kWidth + 30, "");
    std::fflush(stderr);
    drawn_ = false;
}
