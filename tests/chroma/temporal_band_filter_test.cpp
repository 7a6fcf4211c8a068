// The chroma stage as the driver runs it: which cached frames it averages,
// the colour matrix it leaves, and what it writes into the temp buffer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/chroma/neighbour_frames.h"
#include "engine/chroma/temporal_band_filter.h"
#include "engine/driver/level_context.h"
#include "test_clip.h"

namespace quorvane {
namespace {

struct NeighbourCase {
    const char* what;
    int32_t current, frameCount, radius;
    std::vector<int32_t> missing;                       // window frames not in the cache
    std::vector<std::pair<int, int32_t>> otherTags;     // slot, tag overrides
    std::vector<int32_t> expected;                      // frames, in visiting order
};

TEST(NeighbourFrames, VisitingOrderReflectionAndAbsentFrames) {
    const NeighbourCase cases[] = {
        {"mid clip: p1 q1 p2 q2 p3 q3", 5, 10, 3, {}, {}, {4, 6, 3, 7, 2, 8}},
        {"clip start reflects: both neighbours c + k", 0, 10, 2, {}, {}, {1, 1, 2, 2}},
        {"clip end reflects: both neighbours c - k", 9, 10, 3, {}, {}, {8, 8, 7, 7, 6, 6}},
        {"one-frame clip has no neighbours", 0, 1, 3, {}, {}, {}},
        {"two frames: distance 1 reflected, 2 and 3 skipped", 1, 2, 3, {}, {{3, 3}, {7, 7}}, {0, 0}},
        {"three frames, centre: distances 2 and 3 skipped", 1, 3, 3, {}, {{3, 3}}, {0, 2}},
        {"three frames, start: distance 3 skipped", 0, 3, 3, {}, {{3, 3}}, {1, 1, 2, 2}},
        {"a frame the host could not supply is left out", 5, 10, 2, {4}, {}, {6, 3, 7}},
        {"a slot holding another frame is left out", 5, 10, 1, {}, {{6, 14}}, {4}},
        {"radius 1 reads no further", 5, 10, 1, {}, {}, {4, 6}},
    };
    for (const NeighbourCase& c : cases) {
        SCOPED_TRACE(c.what);
        int32_t tags[kCacheSlots] = {-1, -1, -1, -1, -1, -1, -1, -1};
        for (int32_t f = c.current - c.radius; f <= c.current + c.radius; ++f)
            if (f >= 0 && f < c.frameCount) tags[f % kCacheSlots] = f;
        for (int32_t f : c.missing) tags[f % kCacheSlots] = -1;
        for (auto [slot, tag] : c.otherTags) tags[slot] = tag;

        int slots[kMaxBandNeighbours];
        const int count = ChooseNeighbourSlots(tags, c.radius, c.current, c.frameCount, slots);
        std::vector<int> expectedSlots;
        for (int32_t f : c.expected) expectedSlots.push_back(f % kCacheSlots);
        EXPECT_EQ(std::vector<int>(slots, slots + count), expectedSlots);
    }
}

// A small frame in real working memory, with a temp buffer larger than the
// padded frame so that stray writes show.
class BandStage : public ::testing::Test {
protected:
    static constexpr int kWidth = 32, kHeight = 16, kStride = 40, kRows = 18;

    static void SetUpTestSuite() { ASSERT_TRUE(AllocateWorkingMemory(memory_)); }
    static void TearDownTestSuite() { FreeWorkingMemory(memory_); }

    using CellFunction = std::function<YcPixel(int x, int y)>;

    // Writes frame n into its slot (cells 0 to kWidth, the last one being the
    // spare cell the kernels may load) and tags the slot.
    void Load(int32_t n, const CellFunction& smooth, const CellFunction& detail) {
        const int slot = n % kCacheSlots;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x <= kWidth; ++x) {
                const YcPixel s = smooth(x, y), d = detail(x, y);
                int16_t* sc = memory_.smoothImage[slot] + size_t(y) * kImageRowValues + 3 * x;
                int16_t* dc = memory_.detailImage[slot] + size_t(y) * kImageRowValues + 3 * x;
                sc[0] = s.y, sc[1] = s.cb, sc[2] = s.cr;
                dc[0] = d.y, dc[1] = d.cb, dc[2] = d.cr;
            }
        tags[slot] = n;
    }

    struct Controls {
        uint16_t lumaThreshold = 0, chromaThreshold = 0;
        float smoothLumaGain = 4.0f, cbGain = 4.0f, crGain = 4.0f, hueSin = 0.0f, hueCos = 1.0f;
    };

    // Runs the stage for frame `current` and returns the temp buffer, after
    // checking that nothing outside the padded frame changed.
    // Paths: 0 and 1 are the SIMD kernels of variants 0 and 1, 2 the scalar twins.
    std::vector<YcPixel> Run(int path, int32_t current, int32_t frameCount, int radius, const Controls& k) {
        std::vector<YcPixel> temp(size_t(kStride) * kRows);
        std::memset(temp.data(), 0x7E, temp.size() * sizeof(YcPixel));
        FrameRequest frame{};
        frame.temp = temp.data();
        frame.width = kWidth;
        frame.height = kHeight;
        frame.stride = kStride;
        frame.rows = kRows;
        frame.frame = current;
        frame.frameCount = frameCount;
        const bool scalar = path == 2;
        const StageContext context = StageContextFor(memory_, scalar ? 1 : path + 1, scalar);
        TemporalBandFilter(context, tags, radius, frame, GeometryOf(kWidth, kHeight), k.lumaThreshold, k.chromaThreshold, k.smoothLumaGain,
                           k.cbGain, k.crGain, k.hueSin, k.hueCos);
        for (int y = 0; y < kRows; ++y)
            for (int x = 0; x < kStride; ++x) {
                if (x < kWidth && y < kHeight) continue;
                const YcPixel p = temp[size_t(y) * kStride + x];
                EXPECT_TRUE(p.y == 0x7E7E && p.cb == 0x7E7E && p.cr == 0x7E7E) << "written at " << x << "," << y;
            }
        return temp;
    }

    static YcPixel At(const std::vector<YcPixel>& temp, int x, int y) { return temp[size_t(y) * kStride + x]; }

    // Smooth Cb of each frame; the rest of both bands is 0.
    void LoadCb(const std::vector<int16_t>& cbOfFrame) {
        for (int32_t n = 0; n < int32_t(cbOfFrame.size()); ++n)
            Load(n, [&](int, int) { return YcPixel{0, cbOfFrame[n], 0}; }, [](int, int) { return YcPixel{}; });
    }

    int32_t tags[kCacheSlots] = {-1, -1, -1, -1, -1, -1, -1, -1};
    static WorkingMemory memory_;
};

WorkingMemory BandStage::memory_;

YcPixel Noise(int n, int x, int y, int salt) {
    const uint32_t h = testing::Hash(uint32_t(n), uint32_t(x), uint32_t(y), uint32_t(salt));
    return YcPixel{int16_t(int(h % 2001) - 1000), int16_t(int((h >> 11) % 801) - 400),
                   int16_t(int((h >> 21) % 801) - 400)};
}

TEST_F(BandStage, NeutralControlsGiveFourTimesTheBands) {
    for (int32_t n = 0; n < 5; ++n)
        Load(n, [n](int x, int y) { return Noise(n, x, y, 1); }, [n](int x, int y) { return Noise(n, x, y, 2); });
    const Controls neutral;   // thresholds 0: no neighbour joins the mean
    for (int path = 0; path < 3; ++path) {
        SCOPED_TRACE("path " + std::to_string(path));
        const std::vector<YcPixel> temp = Run(path, 2, 5, 2, neutral);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const YcPixel s = Noise(2, x, y, 1), d = Noise(2, x, y, 2), out = At(temp, x, y);
                // Each mean is the centre up to the reciprocal estimate's
                // 1.5 x 2^-12 relative error: under 1.5 at 4 x 1000, plus
                // the rounding of each band.
                EXPECT_NEAR(out.y, 4 * s.y, 2) << x << "," << y;
                EXPECT_NEAR(out.cb, 4 * s.cb + 4 * d.cb, 3) << x << "," << y;
                EXPECT_NEAR(out.cr, 4 * s.cr + 4 * d.cr, 3) << x << "," << y;
            }
    }
    // The colour matrix is left in the vector scratch, one vector per role.
    const float expected[4][4] = {{4, 4, 4, 0}, {0, 4, 4, 0}, {0, 0, 0, 0}, {1, 1, 1, 1}};
    for (int v = 0; v < 4; ++v)
        for (int lane = 0; lane < 4; ++lane) EXPECT_EQ(memory_.vectorScratch[v][lane], expected[v][lane]);
}

TEST_F(BandStage, BothVariantsAgreeWithScalarOnWholeFrames) {
    for (int32_t n = 0; n < 7; ++n)
        Load(n, [n](int x, int y) { return Noise(n / 2, x, y, 3); }, [n](int x, int y) { return Noise(n, x, y, 4); });
    Controls k;
    k.lumaThreshold = 30;
    k.chromaThreshold = 300;
    k.smoothLumaGain = 4.5f, k.cbGain = 2.5f, k.crGain = 5.5f, k.hueSin = 0.2742f, k.hueCos = 0.9617f;
    for (int32_t current : {0, 3, 6})
        for (int radius = 1; radius <= 3; ++radius) {
            SCOPED_TRACE("frame " + std::to_string(current) + " radius " + std::to_string(radius));
            const std::vector<YcPixel> scalar = Run(2, current, 7, radius, k);
            for (int variant = 0; variant < 2; ++variant) {
                const std::vector<YcPixel> simd = Run(variant, current, 7, radius, k);
                EXPECT_EQ(std::memcmp(simd.data(), scalar.data(), simd.size() * sizeof(YcPixel)), 0) << variant;
            }
        }
}

// The hue turns the chroma plane by +Hue/180 radians: with the gained means
// a, Cb' = a.Cb cos - a.Cr sin and Cr' = a.Cr cos + a.Cb sin, so a positive
// Hue gives a frame of Cb alone a Cr of the same sign. Thresholds 0: each
// mean is the centre's value, up to the reciprocal estimate's error.
TEST_F(BandStage, HueTurnsCbTowardsCr) {
    struct Case {
        const char* what;
        YcPixel smooth, detail;
        int hue;
    };
    const Case cases[] = {
        {"smooth Cb alone, positive hue", {0, 100, 0}, {}, 50},
        {"smooth Cb alone, negative hue", {0, 100, 0}, {}, -37},
        {"smooth Cr alone, positive hue", {0, 0, 100}, {}, 50},
        {"detail Cb alone, positive hue", {}, {0, -80, 0}, 37},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int32_t n = 0; n < 3; ++n) Load(n, [&](int, int) { return c.smooth; }, [&](int, int) { return c.detail; });
        const double angle = c.hue * (1.0 / 180.0), sine = std::sin(angle), cosine = std::cos(angle);
        Controls k;
        k.hueSin = float(sine);
        k.hueCos = float(cosine);
        // Gains 4; one band is zero, so one rounding.
        const double cb = 4.0 * (c.smooth.cb + c.detail.cb), cr = 4.0 * (c.smooth.cr + c.detail.cr);
        const double expectedCb = cb * cosine - cr * sine, expectedCr = cr * cosine + cb * sine;
        for (int path = 0; path < 3; ++path) {
            const std::vector<YcPixel> temp = Run(path, 1, 3, 1, k);
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    ASSERT_NEAR(At(temp, x, y).cb, expectedCb, 1.0) << "path " << path << " at " << x << "," << y;
                    ASSERT_NEAR(At(temp, x, y).cr, expectedCr, 1.0) << "path " << path << " at " << x << "," << y;
                }
        }
    }
}

// Smooth Cb per frame, chroma threshold 8, gains 4, hue 0: which frames join
// the mean of the current one shows in the result.
TEST_F(BandStage, NeighboursAtClipEndsAndInShortClips) {
    struct Case {
        const char* what;
        std::vector<int16_t> cbOfFrame;
        int32_t current;
        int radius;
        std::vector<int32_t> missing;
        int16_t expected;
    };
    const Case cases[] = {
        {"frame 0: frame 1 counted twice, (200 + 104 + 104) / 4", {100, 104, 120, 96, 100}, 0, 1, {}, 408},
        {"last frame: frame 3 counted twice, (200 + 96 + 96) / 4", {100, 104, 120, 96, 100}, 4, 1, {}, 392},
        {"frame 1, radius 2: frame 3 twice, (208 + 100 + 98 + 98) / 5", {100, 104, 120, 98, 100}, 1, 2, {}, 403},
        {"one-frame clip, radius 3: the centre alone", {100}, 0, 3, {}, 400},
        {"two-frame clip, radius 3: (200 + 104 + 104) / 4", {100, 104}, 0, 3, {}, 408},
        {"unfetched frame 3 left out: (200 + 104) / 3", {100, 104, 100, 102, 100}, 2, 1, {3}, 405},
    };
    const Controls k{0, 8};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int32_t& tag : tags) tag = -1;
        // Every other slot holds a frame of some other clip whose values would
        // pass the threshold test and move the mean.
        for (int slot = 0; slot < kCacheSlots; ++slot)
            Load(104 + slot, [](int, int) { return YcPixel{0, 107, 0}; },
                 [](int, int) { return YcPixel{}; });
        LoadCb(c.cbOfFrame);
        for (int32_t f : c.missing) tags[f % kCacheSlots] = -1;
        const int32_t frameCount = int32_t(c.cbOfFrame.size());
        for (int path = 0; path < 3; ++path) {
            const std::vector<YcPixel> temp = Run(path, c.current, frameCount, c.radius, k);
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) ASSERT_EQ(At(temp, x, y).cb, c.expected) << x << "," << y;
        }
    }
}

TEST_F(BandStage, MissingCurrentFrameWritesNothing) {
    LoadCb({100, 100, 100});
    tags[1] = -1;
    const std::vector<YcPixel> temp = Run(0, 1, 3, 1, Controls{});
    for (const YcPixel& p : temp) ASSERT_TRUE(p.y == 0x7E7E && p.cb == 0x7E7E && p.cr == 0x7E7E);
}

}  // namespace
}  // namespace quorvane
