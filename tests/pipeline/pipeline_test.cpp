// The whole process call through the test host: determinism, near-identity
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
#include "test_host.h"
#include "engine_internals.h"

namespace quorvane {
namespace {

using testing::TestHost;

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

    std::unique_ptr<TestHost> NoisyHost(double sigma) {
        auto host = std::make_unique<TestHost>(kWidth, kHeight, kFrames);
        host->Fill([sigma](int n, int x, int y) { return testing::NoisyPixel(n, x, y, sigma); });
        return host;
    }

    void Configure(TestHost& host, const Settings& s) {
        EngineInternals::Level(engine_) = std::min(s.level, detectedLevel_);
        host.SetTrack(0, s.radius);
        host.SetTrack(kTrackGamma, s.gamma);
        host.checkValues[0] = s.anime ? 1 : 0;
        host.Update(engine_);
    }

    std::vector<std::vector<YcPixel>> RunForward(TestHost& host) {
        std::vector<std::vector<YcPixel>> out;
        for (int n = 0; n < host.FrameCount(); ++n) {
            EXPECT_EQ(host.Process(engine_, n), 1);
            out.push_back(host.Output());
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
    auto host = NoisyHost(40);
    for (const Settings& s : kSettings) {
        SCOPED_TRACE(::testing::Message() << "radius " << s.radius << " anime " << s.anime << " level " << s.level);
        Configure(*host, s);
        const auto forward = RunForward(*host);
        // Backwards, with flushes and unrelated frames in between.
        const int order[] = {6, 2, 5, 0, 3, 1, 4};
        for (int i = 0; i < kFrames; ++i) {
            const int n = order[i];
            if (i % 3 == 2) engine_.Flush();
            host->Process(engine_, n);
            ASSERT_EQ(0, std::memcmp(host->Output().data(), forward[n].data(), forward[n].size() * sizeof(YcPixel)))
                << "frame " << n;
        }
        EXPECT_TRUE(host->GuardsIntact());
    }
}

TEST_F(PipelineTest, ScalarPipelineMatchesSimdBitForBit) {
    auto host = NoisyHost(60);
    for (const Settings& s : kSettings) {
        SCOPED_TRACE(::testing::Message() << "radius " << s.radius << " anime " << s.anime << " level " << s.level);
        Configure(*host, s);
        EngineInternals::Config(engine_).scalarKernels = false;
        const auto simd = RunForward(*host);
        EngineInternals::Config(engine_).scalarKernels = true;
        engine_.Flush();
        const auto scalar = RunForward(*host);
        EngineInternals::Config(engine_).scalarKernels = false;
        for (int n = 0; n < kFrames; ++n)
            ASSERT_EQ(0, std::memcmp(simd[n].data(), scalar[n].data(), simd[n].size() * sizeof(YcPixel))) << n;
    }
}

TEST_F(PipelineTest, WideLevelGivesLevelTwoBytes) {
    if (detectedLevel_ < 3) GTEST_SKIP() << "no AVX2 here";
    auto host = NoisyHost(50);
    for (int radius = 1; radius <= 3; ++radius)
        for (bool anime : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "radius " << radius << " anime " << anime);
            Configure(*host, {radius, anime, 2});
            const auto two = RunForward(*host);
            Configure(*host, {radius, anime, 3});
            const auto three = RunForward(*host);
            for (int n = 0; n < kFrames; ++n)
                ASSERT_EQ(0, std::memcmp(two[n].data(), three[n].data(), two[n].size() * sizeof(YcPixel))) << n;
        }
}

// The kernels can change between two process calls with no update between
// (the level lowered, the scalar twins switched on): frames the cache holds
// in the other slot-image layout are loaded again, never read as they lie.
TEST_F(PipelineTest, KernelSwitchMidClipKeepsEveryFrame) {
    if (detectedLevel_ < 3) GTEST_SKIP() << "one slot layout here";
    auto host = NoisyHost(50);
    Configure(*host, {3, false, 3});
    const auto expected = RunForward(*host);
    Configure(*host, {3, false, 3});
    for (int n = 0; n < kFrames; ++n) {
        EngineInternals::Config(engine_).scalarKernels = n % 2 == 1;
        EngineInternals::Level(engine_) = n % 3 == 2 ? 2 : detectedLevel_;
        host->Process(engine_, n);
        ASSERT_EQ(0, std::memcmp(host->Output().data(), expected[n].data(), expected[n].size() * sizeof(YcPixel)))
            << n;
    }
    EngineInternals::Config(engine_).scalarKernels = false;
}

// Two frames per call give each frame the bytes of a call of its own: at
// every radius, in both modes, from even and odd starts (pairs at the clip's
// ends, whose windows leave the clip, go frame by frame), with a frame the
// host cannot give, and at level 2, where no pair pass runs.
TEST_F(PipelineTest, PairCallsGiveEachFrameItsOwnBytes) {
    constexpr int kLongClip = 12;
    auto host = std::make_unique<TestHost>(kWidth, kHeight, kLongClip);
    host->Fill([](int n, int x, int y) { return testing::NoisyPixel(n, x, y, 50); });
    TestHost second(kWidth, kHeight, kLongClip);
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
        host->missingFrames = c.missing;
        Configure(*host, s);
        const auto single = RunForward(*host);
        engine_.Flush();
        for (int n = c.start; n < kLongClip; n += 2) {
            if (n + 1 == kLongClip) {
                host->Process(engine_, n);
                ASSERT_EQ(0, std::memcmp(host->Output().data(), single[n].data(), single[n].size() * sizeof(YcPixel)));
                continue;
            }
            EXPECT_EQ(host->ProcessPair(engine_, n, second), 1);
            ASSERT_EQ(0, std::memcmp(host->Output().data(), single[n].data(), single[n].size() * sizeof(YcPixel)))
                << "frame " << n;
            ASSERT_EQ(0, std::memcmp(second.Output().data(), single[n + 1].data(),
                                     single[n + 1].size() * sizeof(YcPixel)))
                << "frame " << n + 1;
            ASSERT_TRUE(host->GuardsIntact() && second.GuardsIntact());
        }
    }
}

TEST_F(PipelineTest, ZeroStrengthIsNearIdentity) {
    // Every strength 0 and every gain neutral: the output is the input less
    // the two low bits that the quarter-amplitude bands drop.
    auto host = NoisyHost(80);
    for (int level : {1, 2}) {
        for (int radius : {1, 3}) {
            SCOPED_TRACE(::testing::Message() << "level " << level << " radius " << radius);
            host->SetTrack(1, 0);
            host->SetTrack(2, 0);
            Configure(*host, {radius, false, level});
            const auto out = RunForward(*host);
            for (int n = 0; n < kFrames; ++n)
                for (int y = 0; y < kHeight; ++y)
                    for (int x = 0; x < kWidth; ++x) {
                        const YcPixel in = host->ClipPixel(n, x, y);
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
    auto host = std::make_unique<TestHost>(kWidth, kHeight, kFrames);
    auto clean = [](int, int x, int y) { return testing::CleanPixel(0, x, y); };
    host->Fill([&clean](int n, int x, int y) {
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
    const double noisy = psnr([&](int n, int x, int y) { return host->ClipPixel(n, x, y); });

    auto filtered = [&](int w3dy, int radius, bool anime) {
        host->SetTrack(1, w3dy);
        Configure(*host, {radius, anime, 2});
        const auto out = RunForward(*host);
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
