// The progress line's format.
#include <gtest/gtest.h>

#include "cli/progress.h"

namespace quorvane::cli {
namespace {

TEST(Progress, LineShowsShareRateAndRemainingTime) {
    EXPECT_EQ(FormatProgress(300, 2400, 300 / 41.2), "[12.5%] 300/2400 frames, 41.20 fps, eta 0:00:51");
    EXPECT_EQ(FormatProgress(300, -1, 10.0), "300 frames, 30.00 fps");
    EXPECT_EQ(FormatProgress(0, 100, 0.0), "[0.0%] 0/100 frames, 0.00 fps, eta ?");
    EXPECT_EQ(FormatDuration(3 * 3600 + 62), "3:01:02");
}

}  // namespace
}  // namespace quorvane::cli
