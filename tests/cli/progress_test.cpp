// The progress line's format, and the remaining time taken from the recent
// rate rather than the whole run's.
#include <gtest/gtest.h>

#include "cli/progress.h"

namespace quorvane::cli {
namespace {

TEST(Progress, LineShowsShareRateAndRemainingTime) {
    EXPECT_EQ(FormatProgress(300, 2400, 300 / 41.2), "[12.5%] 300/2400 frames, 41.20 fps, eta 0:00:51");
    EXPECT_EQ(FormatProgress(300, -1, 10.0), "300 frames, 30.00 fps");
    EXPECT_EQ(FormatProgress(1, -1, 1.0), "1 frame, 1.00 fps");
    EXPECT_EQ(FormatProgress(0, 100, 0.0), "[0.0%] 0/100 frames, 0.00 fps, eta ?");
    EXPECT_EQ(FormatDuration(3 * 3600 + 62), "3:01:02");
    // 2100 frames to go at a recent 70 fps, although the mean is 30.
    EXPECT_EQ(FormatProgress(300, 2400, 10.0, 70.0), "[12.5%] 300/2400 frames, 30.00 fps, eta 0:00:30");
}

TEST(Progress, RecentRateForgetsASlowStart) {
    RecentRate rate;
    EXPECT_EQ(rate.Fps(), 0);
    // 4 fps for 20 s (the engines faulting their memory in), then 48 fps.
    double t = 0;
    int64_t done = 0;
    for (; t < 20; t += 0.25, done += 1) rate.Add(t, done);
    EXPECT_NEAR(rate.Fps(), 4.0, 0.1);
    for (; t < 40; t += 0.25, done += 12) rate.Add(t, done);
    EXPECT_NEAR(rate.Fps(), 48.0, 0.5);
    rate = RecentRate();
    rate.Add(0, 0);
    rate.Add(0.5, 10);
    EXPECT_EQ(rate.Fps(), 0);   // under a second: no estimate yet
}

}  // namespace
}  // namespace quorvane::cli
