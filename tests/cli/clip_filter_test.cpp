// The tool's filter: each frame gets its own bytes whatever its pictures held
// before and whether it went alone or in a pair, and a frame the provider
// lacks is an error rather than a picture.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "cli/cli_error.h"
#include "cli/demo_clip.h"
#include "cli/clip_filter.h"
#include "test_clip.h"

namespace quorvane::cli {
namespace {

constexpr int kFrames = 12;

class ClipFrames : public FrameProvider {
public:
    ClipFrames() {
        DemoOptions demo;
        demo.width = 64;
        demo.height = 48;
        format = DemoHeader(demo).format;
        GaussianNoise noise(11);
        for (int t = 0; t < kFrames; ++t) {
            FrameBytes frame = DemoFrame(demo, t);
            AddNoise(frame, 8.0, noise);
            frames_[t] = std::make_shared<const FrameBytes>(std::move(frame));
        }
    }
    FramePayload Frame(int64_t n) override {
        if (missing.count(n)) return nullptr;
        const auto it = frames_.find(n);
        return it == frames_.end() ? nullptr : it->second;
    }

    Y4mFormat format;
    std::set<int64_t> missing;

private:
    std::map<int64_t, FramePayload> frames_;
};

FilterSettings Settings(int radius) {
    FilterSettings s;
    s.tracks[kTrackFrame] = radius;
    return s;
}

// Contexts opened while it lives run at most at the level (0: as detected).
struct LevelCap {
    explicit LevelCap(int level) { quorvane_set_level_cap(level > 0 ? level : -1); }
    ~LevelCap() { quorvane_set_level_cap(-1); }
};

TEST(ClipFilter, EachFrameGetsItsOwnBytesAloneOrInPairs) {
    ClipFrames clip;
    for (int radius : {1, 3})
        for (int level : {0, 2}) {
            SCOPED_TRACE("radius " + std::to_string(radius) + " level " + std::to_string(level));
            const LevelCap cap(level);
            ClipFilter alone(clip.format, clip, Settings(radius));
            std::vector<FrameBytes> expected(kFrames);
            for (int n = 0; n < kFrames; ++n) alone.Filter(n, kFrames, expected[size_t(n)]);

            // Pairs from an odd start, then single frames out of order: the
            // pictures hold other frames' results each time.
            ClipFilter paired(clip.format, clip, Settings(radius));
            FrameBytes a, b;
            for (int n = 1; n + 1 < kFrames; n += 2) {
                paired.FilterPair(n, kFrames, a, b);
                ASSERT_EQ(a, expected[size_t(n)]) << n;
                ASSERT_EQ(b, expected[size_t(n + 1)]) << n + 1;
            }
            for (int n : {0, 7, 11, 3}) {
                paired.Filter(n, kFrames, a);
                ASSERT_EQ(a, expected[size_t(n)]) << n;
            }
        }
}

TEST(ClipFilter, AFrameTheProviderLacksIsAnError) {
    ClipFrames clip;
    clip.missing = {6};
    ClipFilter host(clip.format, clip, Settings(1));
    FrameBytes a, b;
    EXPECT_THROW(host.Filter(5, kFrames, a), CliError);
    EXPECT_THROW(host.FilterPair(4, kFrames, a, b), CliError);
    EXPECT_THROW(host.FilterPair(6, kFrames, a, b), CliError);
    // Frames whose windows it is not in are filtered as ever.
    EXPECT_NO_THROW(host.FilterPair(1, kFrames, a, b));
    EXPECT_NO_THROW(host.FilterPair(8, kFrames, a, b));
}

}  // namespace
}  // namespace quorvane::cli
