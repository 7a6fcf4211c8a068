// The progress line on stderr and the summary at the end of a run.
#ifndef QUORVANE_CLI_PROGRESS_H
#define QUORVANE_CLI_PROGRESS_H

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace quorvane::cli {

// "[12.5%] 300/2400 frames, 41.20 fps, eta 0:00:51", or without a known
// total "300 frames, 41.20 fps".
std::string FormatProgress(int64_t done, int64_t total, double seconds);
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
};

}  // namespace quorvane::cli

#endif
