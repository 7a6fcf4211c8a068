// The whole filter call on a test clip: determinism, near-identity
// at zero strength, noise reduction, and the scalar pipeline against SIMD.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "engine/driver/engine.h"
#include "synthetic_clip.h"
#include "test_clip.h"
#include "engine_internals.h"

namespace quorvane {
namespace {

using testing::TestClip;

constexpr int kWidth = testing::kEmulated ? 40 : 72;
constexpr int kHeight = testing::kEmulated ? 22 : 50;
constexpr int kFrames = 7;

struct Settings {
    int radius;
    bool anime;
    int level;
    int gamma = 0;   // the chroma gamma: 0 lets the wide level skip the table's lookups
};

class PipelineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(engine_.Init(), 1);
        ASSERT_GE(EngineInternals::Level(engine_), 1);
        detectedLevel_ = EngineInternals::Level(engine_);
    }
    void TearDown() override { engine_.Exit(); }

    std::unique_ptr<TestClip> NoisyClip(double sigma) {
        auto clip = std::make_unique<TestClip>(kWidth, kHeight, kFrames);
        clip->Fill([sigma](int n, int x, int y) { return testing::NoisyPixel(n, x, y, sigma); });
        return clip;
    }

    void Configure(TestClip& clip, const Settings& s) {
        EngineInternals::Level(engine_) = std::min(s.level, detectedLevel_);
        clip.SetTrack(0, s.radius);
        clip.SetTrack(kTrackGamma, s.gamma);
        clip.controls.anime = s.anime ? 1 : 0;
        clip.Configure(engine_);
    }

    std::vector<std::vector<YcPixel>> RunForward(TestClip& clip) {
        std::vector<std::vector<YcPixel>> out;
        for (int n = 0; n < clip.FrameCount(); ++n) {
            clip.Filter(engine_, n);
            out.push_back(clip.Output());
        }
        return out;
    }

    Engine engine_;
    int detectedLevel_ = 0;
};

// At each level a gamma curve follows the neutral one on the same engine.
const Settings kSettings[] = {{1, false, 1}, {3, false, 1, 20}, {2, true, 1}, {1, true, 2},
                              {3, false, 2, -15}, {3, true, 2},  {3, false, 3}, {2, true, 3, -20}};

TEST_F(PipelineTest, CacheHistoryNeverChangesAResult) {
    auto clip = NoisyClip(40);
    for (const Settings& s : kSettings) {
        SCOPED_TRACE(::testing::Message() << "radius " << s.radius << " anime " << s.anime << " level " << s.level);
        Configure(*clip, s);
        const auto forward = RunForward(*clip);
        // Backwards, with flushes and unrelated frames in between.
        const int order[] = {6, 2, 5, 0, 3, 1, 4};
        for (int i = 0; i < kFrames; ++i) {
            const int n = order[i];
            if (i % 3 == 2) engine_.Flush();
            clip->Filter(engine_, n);
            ASSERT_EQ(0, std::memcmp(clip->Output().data(), forward[n].data(), forward[n].size() * sizeof(YcPixel)))
                << "frame " << n;
        }
        EXPECT_TRUE(clip->GuardsIntact());
    }
}

TEST_F(PipelineTest, ScalarPipelineMatchesSimdBitForBit) {
    auto clip = NoisyClip(60);
    for (const Settings& s : kSettings) {
        SCOPED_TRACE(::testing::Message() << "radius " << s.radius << " anime " << s.anime << " level " << s.level);
        Configure(*clip, s);
        EngineInternals::Config(engine_).scalarKernels = false;
        const auto simd = RunForward(*clip);
        EngineInternals::Config(engine_).scalarKernels = true;
        engine_.Flush();
        const auto scalar = RunForward(*clip);
        EngineInternals::Config(engine_).scalarKernels = false;
        for (int n = 0; n < kFrames; ++n)
            ASSERT_EQ(0, std::memcmp(simd[n].data(), scalar[n].data(), simd[n].size() * sizeof(YcPixel))) << n;
    }
}

TEST_F(PipelineTest, WideLevelGivesLevelTwoBytes) {
    if (detectedLevel_ < 3) GTEST_SKIP() << "no AVX2 here";
    auto clip = NoisyClip(50);
    for (int radius = 1; radius <= 3; ++radius)
        for (bool anime : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "radius " << radius << " anime " << anime);
            Configure(*clip, {radius, anime, 2});
            const auto two = RunForward(*clip);
            Configure(*clip, {radius, anime, 3});
            const auto three = RunForward(*clip);
            for (int n = 0; n < kFrames; ++n)
                ASSERT_EQ(0, std::memcmp(two[n].data(), three[n].data(), two[n].size() * sizeof(YcPixel))) << n;
        }
}

// The kernels can change between two process calls with no update between
// (the level lowered, the scalar twins switched on): frames the cache holds
// in the other slot-image layout are loaded again, never read as they lie.
TEST_F(PipelineTest, KernelSwitchMidClipKeepsEveryFrame) {
    if (detectedLevel_ < 3) GTEST_SKIP() << "one slot layout here";
    auto clip = NoisyClip(50);
    Configure(*clip, {3, false, 3});
    const auto expected = RunForward(*clip);
    Configure(*clip, {3, false, 3});
    for (int n = 0; n < kFrames; ++n) {
        EngineInternals::Config(engine_).scalarKernels = n % 2 == 1;
        EngineInternals::Level(engine_) = n % 3 == 2 ? 2 : detectedLevel_;
        clip->Filter(engine_, n);
        ASSERT_EQ(0, std::memcmp(clip->Output().data(), expected[n].data(), expected[n].size() * sizeof(YcPixel)))
            << n;
    }
    EngineInternals::Config(engine_).scalarKernels = false;
}

// Two frames per call give each frame the bytes of a call of its own: at
// every radius, in both modes, from even and odd starts (pairs at the clip's
// ends, whose windows leave the clip, go frame by frame), with a frame the
// clip cannot give, and at level 2, where no pair pass runs.
TEST_F(PipelineTest, PairCallsGiveEachFrameItsOwnBytes) {
    constexpr int kLongClip = 12;
    auto clip = std::make_unique<TestClip>(kWidth, kHeight, kLongClip);
    clip->Fill([](int n, int x, int y) { return testing::NoisyPixel(n, x, y, 50); });
    TestClip second(kWidth, kHeight, kLongClip);
    struct PairCase {
        Settings settings;
        int start;
        std::set<int32_t> missing;
    };
    const PairCase cases[] = {
        {{1, false, 3}, 0, {}}, {{2, true, 3}, 1, {}}, {{3, false, 3}, 0, {}}, {{3, true, 3}, 1, {}},
        {{2, false, 3}, 0, {6}}, {{3, false, 2}, 1, {}},
    };
    for (const PairCase& c : cases) {
        const Settings& s = c.settings;
        SCOPED_TRACE(::testing::Message() << "radius " << s.radius << " anime " << s.anime << " level " << s.level
                                          << " start " << c.start);
        clip->missingFrames = c.missing;
        Configure(*clip, s);
        const auto single = RunForward(*clip);
        engine_.Flush();
        for (int n = c.start; n < kLongClip; n += 2) {
            if (n + 1 == kLongClip) {
                clip->Filter(engine_, n);
                ASSERT_EQ(0, std::memcmp(clip->Output().data(), single[n].data(), single[n].size() * sizeof(YcPixel)));
                continue;
            }
            clip->FilterPair(engine_, n, second);
            ASSERT_EQ(0, std::memcmp(clip->Output().data(), single[n].data(), single[n].size() * sizeof(YcPixel)))
                << "frame " << n;
            ASSERT_EQ(0, std::memcmp(second.Output().data(), single[n + 1].data(),
                                     single[n + 1].size() * sizeof(YcPixel)))
                << "frame " << n + 1;
            ASSERT_TRUE(clip->GuardsIntact() && second.GuardsIntact());
        }
    }
}

TEST_F(PipelineTest, ZeroStrengthIsNearIdentity) {
    // Every strength 0 and every gain neutral: the output is the input less
    // the two low bits that the quarter-amplitude bands drop.
    auto clip = NoisyClip(80);
    for (int level : {1, 2}) {
        for (int radius : {1, 3}) {
            SCOPED_TRACE(::testing::Message() << "level " << level << " radius " << radius);
            clip->SetTrack(1, 0);
            clip->SetTrack(2, 0);
            Configure(*clip, {radius, false, level});
            const auto out = RunForward(*clip);
            for (int n = 0; n < kFrames; ++n)
                for (int y = 0; y < kHeight; ++y)
                    for (int x = 0; x < kWidth; ++x) {
                        const YcPixel in = clip->ClipPixel(n, x, y);
                        const YcPixel o = out[n][size_t(y) * kWidth + x];
                        ASSERT_LE(std::abs(o.y - in.y), 4) << n << " " << x << "," << y;
                        ASSERT_LE(std::abs(o.cb - in.cb), 4) << n << " " << x << "," << y;
                        ASSERT_LE(std::abs(o.cr - in.cr), 4) << n << " " << x << "," << y;
                    }
        }
    }
}

TEST_F(PipelineTest, StrongerSettingsRemoveMoreNoise) {
    // Static clean content under noise of 3 units of 8-bit video: the filter
    // is made for light noise; its default removes some, its strongest
    // settings much more.
    auto clip = std::make_unique<TestClip>(kWidth, kHeight, kFrames);
    auto clean = [](int, int x, int y) { return testing::CleanPixel(0, x, y); };
    clip->Fill([&clean](int n, int x, int y) {
        const YcPixel c = clean(n, x, y);
        return YcPixel{int16_t(c.y + std::lround(testing::Noise(n, x, y, 0, 48))), c.cb, c.cr};
    });
    auto psnr = [&](auto pixel) {
        double sum = 0;
        for (int n = 1; n < kFrames - 1; ++n)
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    const double d = pixel(n, x, y).y - clean(n, x, y).y;
                    sum += d * d;
                }
        return 10 * std::log10(4096.0 * 4096.0 * (kFrames - 2) * kWidth * kHeight / sum);
    };
    const double noisy = psnr([&](int n, int x, int y) { return clip->ClipPixel(n, x, y); });

    auto filtered = [&](int w3dy, int radius, bool anime) {
        clip->SetTrack(1, w3dy);
        Configure(*clip, {radius, anime, 2});
        const auto out = RunForward(*clip);
        return psnr([&](int n, int x, int y) { return out[n][size_t(y) * kWidth + x]; });
    };
    const double standard = filtered(8, 1, false);
    const double strong = filtered(20, 3, false);
    const double strongAnime = filtered(20, 3, true);
    EXPECT_GT(standard, noisy + 0.5);
    EXPECT_GT(strong, standard + 1.5);
    EXPECT_GT(strongAnime, noisy + 2.0);
}

}  // namespace
}  // namespace quorvane
