// Frames beyond the plug-in's 1440 x 1080 in engines whose geometry holds
// them (the tool's): every level gives the scalar twins' bytes, frames just
// past the old limit in either direction are filtered, not cleared, and a
// flat frame stays flat. The plug-in's geometry still clears them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/driver/engine.h"
#include "engine_internals.h"
#include "synthetic_clip.h"
#include "test_clip.h"

namespace quorvane {
namespace {

using testing::TestClip;

constexpr int kFrames = 3;

struct Size {
    int width, height;
};

// An engine whose geometry holds frames of `holds`.
std::unique_ptr<Engine> EngineHolding(Size holds) {
    auto engine = std::make_unique<Engine>();
    EngineConfig config;
    config.geometry = GeometryHolding(holds.width, holds.height);
    engine->Init(config);
    return engine;
}

std::vector<std::vector<YcPixel>> RunForward(Engine& engine, TestClip& clip) {
    std::vector<std::vector<YcPixel>> out;
    for (int n = 0; n < clip.FrameCount(); ++n) {
        clip.Filter(engine, n);
        out.push_back(clip.Output());
    }
    return out;
}

// Each level the processor has against the scalar twins of its arithmetic
// (level 1 has its own; levels 2 and 3 share theirs), in the wide and the
// tall geometry: the same bytes, as in the plug-in's planes. Every frame is
// filtered (none cleared), and the output is not the input. Under the
// sanitizers the frames are as wide or as tall as the geometry's but thin
// (the few small frames' worth of work the sanitizer run has time for), and
// under emulation small ones in the same geometries (rows and columns as
// long: the kernels' strides are what differs).
Size FrameIn(Size geometry) {
    if (testing::kEmulated) return {48, 40};
    if (testing::kSanitized) return geometry.width > geometry.height ? Size{geometry.width, 48} : Size{48, geometry.height};
    return geometry;
}

TEST(LargeFrames, EveryLevelGivesTheScalarBytes) {
    for (const Size& size : {Size{1920, 1080}, Size{1080, 1920}}) {
        const Size frame = FrameIn(size);
        SCOPED_TRACE(::testing::Message() << size.width << "x" << size.height << " geometry, frames of "
                                          << frame.width << "x" << frame.height);
        auto engine = EngineHolding(size);
        ASSERT_TRUE(engine->Allocated());
        const int detected = engine->Level();
        ASSERT_GE(detected, 1);
        TestClip clip(frame.width, frame.height, kFrames);
        clip.Fill([](int n, int x, int y) { return testing::NoisyPixel(n, x, y, 40); });
        clip.SetTrack(0, 2);
        clip.controls.anime = 1;
        clip.Configure(*engine);

        std::vector<std::vector<YcPixel>> scalar;
        uint64_t runs = 0;
        for (int level = 1; level <= detected; ++level) {
            SCOPED_TRACE(::testing::Message() << "level " << level);
            EngineInternals::Level(*engine) = level;
            if (level < 3) {
                EngineInternals::Config(*engine).scalarKernels = true;
                engine->Flush();
                scalar = RunForward(*engine, clip);
                ++runs;
            }
            EngineInternals::Config(*engine).scalarKernels = false;
            engine->Flush();
            const auto simd = RunForward(*engine, clip);
            ++runs;
            for (int n = 0; n < kFrames; ++n)
                ASSERT_EQ(0, std::memcmp(simd[n].data(), scalar[n].data(), simd[n].size() * sizeof(YcPixel)))
                    << "frame " << n;
        }
        EXPECT_EQ(engine->FramesFiltered(), uint64_t(kFrames) * runs);
        std::vector<YcPixel> input;
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x) input.push_back(testing::NoisyPixel(1, x, y, 40));
        ASSERT_EQ(input.size(), scalar[1].size());
        EXPECT_NE(std::memcmp(scalar[1].data(), input.data(), input.size() * sizeof(YcPixel)), 0);
        EXPECT_TRUE(clip.GuardsIntact());
        engine->Exit();
    }
}

// The plug-in's engine clears a frame one block of 16 past its limit in
// either direction; an engine that holds it filters it.
TEST(LargeFrames, JustPastTheOldLimitIsFilteredWhereTheGeometryHoldsIt) {
    if (testing::kEmulated || testing::kSanitized) GTEST_SKIP() << "full-size frames";
    for (const Size size : {Size{1456, 1080}, Size{1440, 1096}}) {
        SCOPED_TRACE(::testing::Message() << size.width << "x" << size.height);
        TestClip clip(size.width, size.height, 2);
        clip.Fill([](int n, int x, int y) { return testing::NoisyPixel(n, x, y, 30); });
        Engine plugin;
        plugin.Init();
        clip.Configure(plugin);
        clip.Filter(plugin, 0);
        const std::vector<YcPixel> cleared = clip.Output();
        EXPECT_TRUE(std::all_of(cleared.begin(), cleared.end(),
                                [](const YcPixel& p) { return p.y == 0 && p.cb == 0 && p.cr == 0; }));
        EXPECT_EQ(plugin.FramesFiltered(), 0u);
        plugin.Exit();

        auto engine = EngineHolding(size);
        clip.Configure(*engine);
        clip.Filter(*engine, 0);
        EXPECT_EQ(engine->FramesFiltered(), 1u);
        // The last row and column are filtered as the others: neither
        // cleared nor left as they came.
        const std::vector<YcPixel> out = clip.Output();
        int changed = 0;
        for (int x = 0; x < size.width; ++x) {
            const YcPixel p = out[size_t(size.height - 1) * size.width + x];
            const YcPixel in = testing::NoisyPixel(0, x, size.height - 1, 30);
            changed += p.y != in.y;
        }
        EXPECT_GT(changed, size.width / 2);
        engine->Exit();
    }
}

// Sides past 2047, multiples of 16 and not, each with a short other side:
// a flat grey with light noise comes out closer to the grey than it went
// in, row by row and column by column, the last ones included (a frame
// padded to the wrong size comes out as another picture altogether). The
// whole frame keeps about 0.46 of its squared noise here and no row or
// column more than 0.75.
TEST(LargeFrames, LongSidesOfAnySizeAreDenoisedToTheirEdges) {
    constexpr int kShort = 40, kClip = 5, kCentre = 2;
    constexpr int16_t kGrey = 2000;
    const auto noisy = [](int n, int x, int y) {
        return YcPixel{int16_t(kGrey + std::lround(testing::Noise(n, x, y, 0, 24))), 100, -80};
    };
    // Under the sanitizers two of them, under emulation one.
    const std::vector<int> sides = testing::kEmulated    ? std::vector<int>{2050}
                                   : testing::kSanitized ? std::vector<int>{2050, 8191}
                                                         : std::vector<int>{2047, 2048, 2049, 2050, 3996, 4095, 4096, 8191};
    for (const int side : sides) {
        for (const bool wide : {true, false}) {
            const Size size = wide ? Size{side, kShort} : Size{kShort, side};
            SCOPED_TRACE(::testing::Message() << size.width << "x" << size.height);
            auto engine = EngineHolding(size);
            ASSERT_TRUE(engine->Allocated());
            TestClip clip(size.width, size.height, kClip);
            clip.Fill(noisy);
            clip.SetTrack(0, 2);
            clip.Configure(*engine);
            clip.Filter(*engine, kCentre);
            ASSERT_EQ(engine->FramesFiltered(), 1u);
            const std::vector<YcPixel> out = clip.Output();
            // Squared distances from the grey, summed per row and per column.
            std::vector<double> rowIn(size_t(size.height)), rowOut(size_t(size.height));
            std::vector<double> colIn(size_t(size.width)), colOut(size_t(size.width));
            for (int y = 0; y < size.height; ++y)
                for (int x = 0; x < size.width; ++x) {
                    const double in = noisy(kCentre, x, y).y - kGrey;
                    const double o = out[size_t(y) * size_t(size.width) + size_t(x)].y - kGrey;
                    rowIn[size_t(y)] += in * in;
                    colIn[size_t(x)] += in * in;
                    rowOut[size_t(y)] += o * o;
                    colOut[size_t(x)] += o * o;
                }
            for (int y = 0; y < size.height; ++y)
                ASSERT_LT(rowOut[size_t(y)], 0.85 * rowIn[size_t(y)]) << "row " << y;
            for (int x = 0; x < size.width; ++x)
                ASSERT_LT(colOut[size_t(x)], 0.85 * colIn[size_t(x)]) << "column " << x;
            EXPECT_TRUE(clip.GuardsIntact());
            engine->Exit();
        }
    }
}

// A flat clip at 3840 x 2160 comes out flat: one value everywhere, with no
// seam, margin or band edge showing anywhere in the frame.
TEST(LargeFrames, FlatFrameStaysFlat) {
    const bool small = testing::kEmulated || testing::kSanitized;
    const Size size = small ? Size{64, 48} : Size{3840, 2160};
    auto engine = EngineHolding(small ? Size{1920, 1080} : size);
    ASSERT_TRUE(engine->Allocated());
    TestClip clip(size.width, size.height, 3);
    clip.Fill([](int, int, int) { return YcPixel{2000, 300, -200}; });
    clip.SetTrack(0, 1);
    clip.Configure(*engine);
    clip.Filter(*engine, 1);
    ASSERT_EQ(engine->FramesFiltered(), 1u);
    const std::vector<YcPixel> out = clip.Output();
    const YcPixel first = out[0];
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_TRUE(out[i].y == first.y && out[i].cb == first.cb && out[i].cr == first.cr)
            << "pixel " << i % size_t(size.width) << "," << i / size_t(size.width);
    engine->Exit();
}

}  // namespace
}  // namespace quorvane
