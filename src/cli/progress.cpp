/*
 * Builds the one-line progress display and paces its redraws. ProgressMeter::Update draws at most
 * once per kRedrawInterval, adds a time and count sample to a RecentRate, and formats the line
 * with both the whole-run rate and the recent rate. lastLength_ is shared between Update and Clear
 * so that either can blank what the previous line left behind.
 */
#include "cli/progress.h"

#include <cinttypes>
#include <cmath>

namespace quorvane::cli {
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(250);

}  // namespace

std::string FormatDuration(double seconds) {
    // Zero or negative time shows as 0:00:00; otherwise seconds are rounded, so 3725.4 gives
    // 1:02:05. Hours never wrap.
    const int64_t s = seconds > 0 ? int64_t(std::llround(seconds)) : 0;
    char text[48];
    std::snprintf(text, sizeof text, "%" PRId64 ":%02d:%02d", s / 3600, int(s / 60 % 60), int(s % 60));
    return text;
}

std::string CountOf(int64_t n, const char* singular) {
    return std::to_string(n) + " " + singular + (n == 1 ? "" : "s");
}

// With samples at 0, 4, 8 and 12 s, the loop tests samples_[1] at 4: 12 - 4 = 8 is under kSpan, so
// the sample at 0 stays as the base.
void RecentRate::Add(double seconds, int64_t done) {
    samples_.emplace_back(seconds, done);
    // Keep the newest sample that is at least kSpan old as the base.
    while (samples_.size() > 2 && seconds - samples_[1].first >= kSpan) samples_.pop_front();
}

double RecentRate::Fps() const {
    if (samples_.size() < 2) return 0;
    const double span = samples_.back().first - samples_.front().first;
    return span >= 1.0 ? double(samples_.back().second - samples_.front().second) / span : 0;
}

std::string FormatProgress(int64_t done, int64_t total, double seconds, double recentFps) {
    const double fps = seconds > 0 ? double(done) / seconds : 0.0;
    const double etaFps = recentFps > 0 ? recentFps : fps;
    char text[160];
    if (total > 0) {
        const double percent = 100.0 * double(done) / double(total);
        std::string eta = "?";
        // The eta stays "?" when no rate is known yet or when done has passed total. For example,
        // 2100 frames left at 41.2 fps gives 0:00:51.
        if (etaFps > 0 && done <= total) eta = FormatDuration(double(total - done) / etaFps);
        std::snprintf(text, sizeof text, "[%.1f%%] %" PRId64 "/%" PRId64 " frames, %.2f fps, eta %s", percent, done,
                      total, fps, eta.c_str());
    } else {
        std::snprintf(text, sizeof text, "%s, %.2f fps", CountOf(done, "frame").c_str(), fps);
    }
    return text;
}

ProgressMeter::ProgressMeter(bool live, int64_t total, std::FILE* out) : live_(live), total_(total), out_(out) {}

double ProgressMeter::Seconds() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

void ProgressMeter::Update(int64_t done) {
    if (!live_) return;
    const Clock::time_point now = Clock::now();
    // lastDraw_ starts at the clock's epoch, so the first call is not held back. Skipped calls add
    // no RecentRate sample either.
    if (now - lastDraw_ < kRedrawInterval) return;
    lastDraw_ = now;
    const double seconds = Seconds();
    recent_.Add(seconds, done);
    std::string line = FormatProgress(done, total_, seconds, recent_.Fps());
    const size_t length = line.size();
    // Blank out the tail of a longer previous line.
    if (length < lastLength_) line.append(lastLength_ - length, ' ');
    lastLength_ = length;
    std::fprintf(out_, "%s\r", line.c_str());
    std::fflush(out_);
}

void ProgressMeter::Clear() {
    if (!live_ || lastLength_ == 0) return;
    // No newline is written, so the next output starts at the column where the cleared line began.
    std::fprintf(out_, "%s\r", std::string(lastLength_, ' ').c_str());
    std::fflush(out_);
    lastLength_ = 0;
}

}  // namespace quorvane::cli
