#pragma once
// A one-line progress bar on stderr for long runs of the support tools. It draws only
// when stderr is a terminal and the run has lasted longer than a moment, and clears its
// line when done.

#include <chrono>

class ProgressBar {
  public:
    ProgressBar();
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // Reports done out of total; redraws at most a few times a second.
    void update(int done, int total);
    // Clears the bar's line (when one was drawn).
    void finish();

  private:
    using Clock = std::chrono::steady_clock;
    bool terminal_;
    bool drawn_ = false;
    Clock::time_point start_;
    Clock::time_point lastDraw_;
};
