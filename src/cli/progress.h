// The progress line on stderr and the summary at the end of a run.
#ifndef QUORVANE_CLI_PROGRESS_H
#define QUORVANE_CLI_PROGRESS_H

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>

namespace quorvane::cli {

// "[12.5%] 300/2400 frames, 41.20 fps, eta 0:00:51", or without a known
// total "300 frames, 41.20 fps". The rate shown is the whole run's; the eta
// comes from recentFps where that is known (above 0).
std::string FormatProgress(int64_t done, int64_t total, double seconds, double recentFps = 0);
// "1 frame", "2 frames".
std::string CountOf(int64_t n, const char* singular);

// The rate over the last kSpan seconds. A run's early rate is no guide to
// its remaining time: the engines fault in their memory at the start, and
// the rate changes with the content.
class RecentRate {
public:
    static constexpr double kSpan = 10.0;
    void Add(double seconds, int64_t done);
    // Frames per second over the span, 0 until it covers a second.
    double Fps() const;

private:
    std::deque<std::pair<double, int64_t>> samples_;
};
// "0:00:51": hours, minutes, seconds.
std::string FormatDuration(double seconds);

class ProgressMeter {
public:
    // live: draw the line (stderr is a terminal and --quiet is off).
    // total: frames expected, or -1 when unknown.
    ProgressMeter(bool live, int64_t total, std::FILE* out = stderr);

    // Redraws the line at most every 250 ms, ending in \r.
    void Update(int64_t done);
    // Clears the line, so the summary or a message starts on a clean line.
    void Clear();
    double Seconds() const;

private:
    using Clock = std::chrono::steady_clock;
    bool live_;
    int64_t total_;
    std::FILE* out_;
    Clock::time_point start_ = Clock::now();
    Clock::time_point lastDraw_{};
    size_t lastLength_ = 0;
    RecentRate recent_;
};

}  // namespace quorvane::cli

#endif
