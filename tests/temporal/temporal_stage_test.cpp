// The temporal stage on full-size planes: the bands go to the right kernels
// with the right ranges, and skipping the columns no output reads leaves the
// frame columns byte for byte as the full computation gives them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/dispatch/simd_level.h"
#include "engine/driver/engine.h"
#include "engine/luma/column_plane.h"
#include "engine/temporal/reference_band_filters.h"
#include "engine/temporal/temporal_stage.h"
#include "engine/driver/level_context.h"
#include "test_clip.h"
#include "engine_internals.h"

namespace quorvane {
namespace {

constexpr int kFrame = 11;
constexpr size_t kColumnBytes = kColumnFloats * sizeof(float);

class TemporalStageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        engine = new Engine;
        engine->Init();
        ASSERT_TRUE(EngineInternals::Memory(*engine).Allocated());
        // Frames 8..14 around frame 11: distinct noise in each plane, at the
        // scale of wavelet coefficients of detail luma.
        for (int n = kFrame - 3; n <= kFrame + 3; ++n) {
            float* plane = EngineInternals::Memory(*engine).columnPlane[n % kCacheSlots];
            for (size_t i = 0; i < size_t(kPlaneFloats); ++i)
                plane[i] = float(int(testing::Hash(uint32_t(n), uint32_t(i)) % 2001) - 1000) * 0.125f;
            EngineInternals::CacheTags(*engine)[n % kCacheSlots] = n;
        }
    }
    static void TearDownTestSuite() {
        engine->Exit();
        delete engine;
    }

    StageContext Context(bool scalar, bool wide = false) const {
        return StageContextFor(EngineInternals::Memory(*engine), wide ? 3 : 2, scalar);
    }
    float* Column(int c) const { return EngineInternals::Memory(*engine).resultPlane + size_t(c) * kColumnFloats; }
    std::vector<float> FrameResult(int width) const {
        const FrameGeometry span = GeometryOf(width, 16);
        return std::vector<float>(Column(span.firstColumn), Column(span.EndColumn()));
    }
    void ScribbleResult() const { std::memset(EngineInternals::Memory(*engine).resultPlane, 0x5A, size_t(kPlaneBytes)); }

    static inline Engine* engine = nullptr;
    const float thresholds[3] = {2.5f, 9.0f, 30.0f};
    const float strength = 16.1f;
};

TEST_F(TemporalStageTest, FrameColumnsMatchTheFullComputation) {
    struct Case {
        int radius;
        bool anime;
        int width;
    };
    const Case cases[] = {{3, false, 1440}, {3, true, 1440}, {1, false, 720}, {2, true, 720}, {2, false, 16},
                          {1, true, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "radius " << c.radius << " anime " << c.anime << " width " << c.width);
        RunTemporalStage(Context(false), EngineInternals::CacheTags(*engine), c.radius, kFrame, thresholds, strength, c.anime,
                         GeometryOf(kPlaneColumns, 16));
        const std::vector<float> full = FrameResult(c.width);
        ScribbleResult();
        RunTemporalStage(Context(false), EngineInternals::CacheTags(*engine), c.radius, kFrame, thresholds, strength, c.anime, GeometryOf(c.width, 16));
        const std::vector<float> skipped = FrameResult(c.width);
        ASSERT_EQ(std::memcmp(full.data(), skipped.data(), full.size() * sizeof(float)), 0);
    }
}

#if defined(__x86_64__)
// The wide level's sweep that hands over each frame column as it goes gives
// the coefficients the frame rows draw on as the stage leaves them in the
// result plane (on the scalar twins, the reference): synthesized as they
// come, the frame rows are the separate synthesis pass's, and the scratch is
// left as the level's sweep without a finish leaves it. The columns come in order, frame columns only.
TEST_F(TemporalStageTest, FinishingSweepGivesTheStageAndSynthesisResult) {
    if (DetectSimdLevel() < 3) GTEST_SKIP() << "no AVX2 here";
    struct Collector {
        float* result;
        FinishedCoefficients needed;
        std::vector<int> columns;
        static void Take(void* state, float* coefficients, int c) {
            auto* self = static_cast<Collector*>(state);
            self->columns.push_back(c);
            SynthesizeColumnTo_avx2(coefficients, self->result + size_t(c) * kColumnFloats, self->needed);
        }
    };
    // The frame rows of the frame columns: each field's height / 2 samples
    // from (1120 - height) / 4 into its half column.
    auto frameRows = [&](int width, int height) {
        std::vector<float> rows;
        const FrameGeometry span = GeometryOf(width, height);
        for (int c = span.firstColumn; c < span.EndColumn(); ++c)
            for (int f = 0; f < 2; ++f) {
                const float* first = Column(c) + f * kHalfColumnFloats + span.fieldMargin;
                rows.insert(rows.end(), first, first + span.FieldSamples());
            }
        return rows;
    };
    // The vectors a sweep leaves: 0 (range), 1 (last estimate), 3 (wide range).
    auto scratch = [&] {
        const float* v = EngineInternals::Memory(*engine).vectorScratch[0];
        std::vector<float> left(v, v + 8);
        left.insert(left.end(), v + 12, v + 16);
        return left;
    };
    struct Case {
        int radius;
        bool anime;
        int width, height;
    };
    // Heights from the whole column (1088: the level-3 bands wrap) down to a
    // single band of rows; at 1056 the level-3 bands are needed from their
    // first coefficient on, without wrapping.
    const Case cases[] = {{3, false, 1440, 1088}, {3, true, 1440, 480}, {1, false, 720, 480},
                          {2, true, 720, 1056},   {2, true, 16, 16},    {1, false, 64, 224}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "radius " << c.radius << " anime " << c.anime << " size " << c.width
                                          << "x" << c.height);
        // The planes as the load leaves them: the margin columns left of the
        // frame are copies of its first column.
        const FrameGeometry span = GeometryOf(c.width, c.height);
        for (int n = kFrame - 3; n <= kFrame + 3; ++n) {
            float* plane = EngineInternals::Memory(*engine).columnPlane[n % kCacheSlots];
            for (int m = 0; m < span.firstColumn; ++m)
                std::memcpy(plane + size_t(m) * kColumnFloats, plane + size_t(span.firstColumn) * kColumnFloats,
                            kColumnBytes);
        }
        RunTemporalStage(Context(false, true), EngineInternals::CacheTags(*engine), c.radius, kFrame, thresholds, strength, c.anime,
                         span);
        const std::vector<float> scratchLeft = scratch();
        RunTemporalStage(Context(true), EngineInternals::CacheTags(*engine), c.radius, kFrame, thresholds, strength, c.anime, span);
        SynthesizeFrameColumns(Context(true), span);
        const std::vector<float> separate = frameRows(c.width, c.height);
        ScribbleResult();
        std::fill_n(EngineInternals::Memory(*engine).vectorScratch[0], 16, -1.0f);
        Collector collector{EngineInternals::Memory(*engine).resultPlane, FinishedCoefficientsFor(span), {}};
        const ColumnFinish finish{Collector::Take, &collector, &collector.needed};
        ASSERT_TRUE(RunTemporalStage(Context(false, true), EngineInternals::CacheTags(*engine), c.radius, kFrame, thresholds, strength,
                                     c.anime, span, &finish));
        const std::vector<float> finished = frameRows(c.width, c.height);
        ASSERT_EQ(std::memcmp(separate.data(), finished.data(), separate.size() * sizeof(float)), 0);
        EXPECT_EQ(std::memcmp(scratchLeft.data(), scratch().data(), 12 * sizeof(float)), 0);
        ASSERT_EQ(collector.columns.size(), size_t(c.width));
        for (int j = 0; j < c.width; ++j) ASSERT_EQ(collector.columns[j], span.firstColumn + j);
    }
    Collector unused{EngineInternals::Memory(*engine).resultPlane, FinishedCoefficientsFor(GeometryOf(1440, 1088)), {}};
    const ColumnFinish finish{Collector::Take, &unused, &unused.needed};
    EXPECT_FALSE(RunTemporalStage(Context(false), EngineInternals::CacheTags(*engine), 1, kFrame, thresholds, strength, false,
                                  GeometryOf(16, 16), &finish));
    EXPECT_TRUE(unused.columns.empty());
}
#endif

TEST_F(TemporalStageTest, BandsGetTheirKernelsAndRanges) {
    const int width = 64;
    const FrameGeometry span = GeometryOf(width, 16);
    ASSERT_EQ(span.firstColumn, 768);
    ASSERT_EQ(span.EndColumn(), 832);
    std::unique_ptr<float[]> expected(new float[size_t(span.EndColumn()) * kColumnFloats + 4]);
    float* aligned = reinterpret_cast<float*>((reinterpret_cast<uintptr_t>(expected.get()) + 15) & ~uintptr_t(15));
    const float* const* planes = EngineInternals::Memory(*engine).columnPlane;
    for (int radius = 1; radius <= 3; ++radius)
        for (bool anime : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "radius " << radius << " anime " << anime);
            // Frames f-1, f+1, f-2, f+2, ... then f.
            TemporalWindow window{};
            window.radius = radius;
            for (int k = 1; k <= radius; ++k) {
                window.entry[2 * k - 2] = planes[(kFrame - k) % kCacheSlots];
                window.entry[2 * k - 1] = planes[(kFrame + k) % kCacheSlots];
            }
            window.entry[2 * radius] = planes[kFrame % kCacheSlots];
            const TemporalBandFilters& k = kTemporalBandFilters_c[radius - 1][anime];
            const TemporalScratch scratch{EngineInternals::Memory(*engine).columnScratch, EngineInternals::Memory(*engine).vectorScratch[0]};
            k.lowBand(span.EndColumn(), aligned, window, strength, scratch);
            k.highBand(span.firstColumn, span.EndColumn(), aligned, window, thresholds[2], 3, scratch);
            k.highBand(span.firstColumn, span.EndColumn(), aligned, window, thresholds[1], 2, scratch);
            k.highBand(span.firstColumn, span.EndColumn(), aligned, window, thresholds[0], 1, scratch);

            // The scalar twins, the SSE and the AVX2 forms, chosen by the context.
            for (int form = 0; form <= 2; ++form) {
                if (form == 2 && DetectSimdLevel() < 3) continue;
                ScribbleResult();
                RunTemporalStage(Context(form == 0, form == 2), EngineInternals::CacheTags(*engine), radius, kFrame, thresholds,
                                 strength, anime, span);
                ASSERT_EQ(std::memcmp(Column(span.firstColumn), aligned + size_t(span.firstColumn) * kColumnFloats,
                                      size_t(width) * kColumnBytes),
                          0)
                    << "form " << form;
            }
        }
}

}  // namespace
}  // namespace quorvane
