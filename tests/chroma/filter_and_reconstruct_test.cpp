// The fused chroma-and-output pass against the two stages it stands for, run
// one after the other: the same edit bytes on every path, nothing written
// outside the padded frame or beyond its scratch rows of the temp buffer, and
// the separate stages' result when the host hands one picture as both.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/chroma/filter_and_reconstruct.h"
#include "engine/chroma/output_kernels.h"
#include "engine/chroma/reconstruct_output.h"
#include "engine/chroma/temporal_band_filter.h"
#include "engine/dispatch/simd_level.h"
#include "engine/driver/level_context.h"

namespace quorvane {
namespace {

constexpr int16_t kMark = 0x7E7E;

class FusedPass : public ::testing::Test {
protected:
    // 48 rows: a band of 32 and one of 16.
    static constexpr int kWidth = 48, kHeight = 48, kStride = 56, kRows = 52, kFrames = 7;
    static constexpr FrameGeometry kGeometry = GeometryOf(kWidth, kHeight);

    static void SetUpTestSuite() {
        ASSERT_TRUE(AllocateWorkingMemory(memory_));
        std::mt19937 rng(0xF05EDu);
        // Values near a common level so that some neighbours pass the
        // thresholds, with a few at the int16 limits.
        for (int32_t n = 0; n < kFrames; ++n)
            for (int y = 0; y < kHeight; ++y)
                for (int v = 0; v < 3 * (kWidth + 1); ++v) {
                    const size_t i = size_t(y) * kImageRowValues + v;
                    const uint32_t r = rng();
                    memory_.smoothImage[n][i] = r % 64 == 0 ? int16_t(r) : int16_t(300 + v % 23 + int(r >> 28));
                    memory_.detailImage[n][i] = r % 64 == 1 ? int16_t(r) : int16_t(int(r >> 26) - 32);
                }
        for (int e = 0; e < kGammaEntries; ++e) memory_.gammaTable[e] = int16_t(e * 5 - 9000);
        for (size_t i = 0; i < size_t(kPlaneFloats); ++i)
            memory_.resultPlane[i] = float(int(rng() % 60001) - 30000) * 0.25f;
    }
    static void TearDownTestSuite() { FreeWorkingMemory(memory_); }

    static DerivedParams Params() {
        DerivedParams p;
        p.smoothLumaThreshold = 30, p.chromaThreshold = 20;
        p.smoothLumaGain = 4.4f, p.cbGain = 3.6f, p.crGain = 5.2f, p.hueSin = 0.2588f, p.hueCos = 0.9659f;
        p.lumaScale = 1.1f, p.lumaOffset = 32.5f;
        return p;
    }

    struct Pictures {
        std::vector<YcPixel> edit = std::vector<YcPixel>(size_t(kStride) * kRows, YcPixel{kMark, kMark, kMark});
        std::vector<YcPixel> temp = edit;
        FrameRequest Frame(int32_t current) {
            FrameRequest f{};
            f.output = edit.data();
            f.temp = temp.data();
            f.width = kWidth, f.height = kHeight, f.stride = kStride, f.rows = kRows;
            f.frame = current, f.frameCount = kFrames;
            return f;
        }
    };

    static bool Marked(const YcPixel& p) { return p.y == kMark && p.cb == kMark && p.cr == kMark; }

    int32_t tags[kCacheSlots] = {0, 1, 2, 3, 4, 5, 6, -1};
    static WorkingMemory memory_;
};

WorkingMemory FusedPass::memory_;

TEST_F(FusedPass, SameEditBytesAsTheTwoStagesOnEveryPath) {
    struct Path {
        const char* name;
        int level;
        bool scalar, wide;
    };
    const Path paths[] = {{"level 1", 1, false, false},
                          {"level 2", 2, false, false},
                          {"level 3", 3, false, true},
                          {"scalar variant 0", 1, true, false},
                          {"scalar variant 1", 2, true, false}};
    const DerivedParams p = Params();
    for (const Path& path : paths) {
        if (path.wide && DetectSimdLevel() < 3) continue;
        const StageContext context = StageContextFor(memory_, path.level, path.scalar);
        for (int32_t current : {0, 3, 6})
            for (int radius = 1; radius <= 3; ++radius) {
                SCOPED_TRACE(std::string(path.name) + " frame " + std::to_string(current) + " radius " +
                             std::to_string(radius));
                Pictures separate, fused;
                const FrameRequest s = separate.Frame(current), f = fused.Frame(current);
                TemporalBandFilter(context, tags, radius, s, kGeometry, p.smoothLumaThreshold, p.chromaThreshold,
                                   p.smoothLumaGain, p.cbGain, p.crGain, p.hueSin, p.hueCos);
                ReconstructOutput(context, kGeometry, s, p.lumaScale, p.lumaOffset);
                FilterAndReconstruct(context, tags, radius, f, kGeometry, p);
                ASSERT_EQ(std::memcmp(separate.edit.data(), fused.edit.data(), fused.edit.size() * sizeof(YcPixel)), 0);
                // The temp buffer is scratch only in its first 11 rows, and
                // only within the padded width.
                for (int y = 0; y < kRows; ++y)
                    for (int x = 0; x < kStride; ++x) {
                        if (y < 11 && x < kWidth) continue;
                        ASSERT_TRUE(Marked(fused.temp[size_t(y) * kStride + x])) << "temp at " << x << "," << y;
                    }
            }
    }
}

TEST_F(FusedPass, OnePictureAsEditAndTempGivesTheSeparateStagesResult) {
    // The scratch rows would be rows of the output: the stages run one after
    // the other instead, which works in place pixel by pixel.
    const DerivedParams p = Params();
    const StageContext context = StageContextFor(memory_, 2, false);
    Pictures apart, shared;
    FilterAndReconstruct(context, tags, 2, apart.Frame(3), kGeometry, p);
    FrameRequest f = shared.Frame(3);
    f.temp = f.output;
    FilterAndReconstruct(context, tags, 2, f, kGeometry, p);
    EXPECT_EQ(std::memcmp(apart.edit.data(), shared.edit.data(), apart.edit.size() * sizeof(YcPixel)), 0);
}

// The luma stage can hand over the detail rows themselves: taken in place of
// the result plane, they give the same bytes, on the fused pass and on the
// separate stages it falls back to.
TEST_F(FusedPass, DetailRowsStandInForTheResultPlane) {
    const DerivedParams p = Params();
    const int margin = kGeometry.firstColumn, fieldMargin = kGeometry.fieldMargin;
    std::vector<int16_t> detail(size_t(kWidth) * kHeight);
    for (int y0 = 0; y0 < kHeight; y0 += kDetailBandRows) {
        int16_t* rows[kDetailBandRows];
        for (int r = 0; r < kDetailBandRows; ++r) rows[r] = detail.data() + size_t(y0 + r) * kWidth;
        BandDetailTruncate_c(memory_.resultPlane + size_t(margin) * kColumnFloats + fieldMargin + y0 / 2, kWidth, rows,
                             p.lumaScale, p.lumaOffset);
    }
    for (bool wide : {false, true}) {
        if (wide && DetectSimdLevel() < 3) continue;
        const StageContext context = StageContextFor(memory_, wide ? 3 : 2, false);
        for (bool shared : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "wide " << wide << " shared " << shared);
            Pictures plane, rows;
            FrameRequest a = plane.Frame(3), b = rows.Frame(3);
            if (shared) a.temp = a.output, b.temp = b.output;
            FilterAndReconstruct(context, tags, 2, a, kGeometry, p);
            // With the rows given, the plane is not read at all.
            const std::vector<float> saved(memory_.resultPlane, memory_.resultPlane + kPlaneFloats);
            std::fill(memory_.resultPlane, memory_.resultPlane + kPlaneFloats, 1e9f);
            FilterAndReconstruct(context, tags, 2, b, kGeometry, p, detail.data());
            std::copy(saved.begin(), saved.end(), memory_.resultPlane);
            ASSERT_EQ(std::memcmp(plane.edit.data(), rows.edit.data(), rows.edit.size() * sizeof(YcPixel)), 0);
        }
    }
}

TEST_F(FusedPass, MissingCurrentFrameLeavesTheSeparateStagesBehaviour) {
    // Without the current frame the chroma filter writes nothing; the output
    // then comes from whatever the temp buffer held, as with the two stages.
    const DerivedParams p = Params();
    const StageContext context = StageContextFor(memory_, 1, false);
    tags[3] = -1;
    Pictures separate, fused;
    const FrameRequest s = separate.Frame(3);
    TemporalBandFilter(context, tags, 1, s, kGeometry, p.smoothLumaThreshold, p.chromaThreshold, p.smoothLumaGain, p.cbGain,
                       p.crGain, p.hueSin, p.hueCos);
    ReconstructOutput(context, kGeometry, s, p.lumaScale, p.lumaOffset);
    FilterAndReconstruct(context, tags, 1, fused.Frame(3), kGeometry, p);
    EXPECT_EQ(std::memcmp(separate.edit.data(), fused.edit.data(), fused.edit.size() * sizeof(YcPixel)), 0);
}

}  // namespace
}  // namespace quorvane
