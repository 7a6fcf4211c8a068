// Hand-worked cases of the temporal kernels, on both forms: values the
// filter must give to within the reciprocal estimate's error.
#include <gtest/gtest.h>

#include <cmath>

#include "small_planes.h"
#include "temporal/reference_band_filters.h"

namespace quorvane {
namespace {

using testing::SmallPlanes;

// Relative error of the reciprocal estimate (1.5 * 2^-12), twice over where
// a first-pass estimate sets the weights of the output pass.
constexpr double kOnceError = 1.5 * 0x1p-12;
constexpr double kTwiceError = 4 * 0x1p-12;

constexpr bool kForms[] = {false, true};   // scalar twin, SSE
const TemporalBandFilters& Kernels(bool sse, int radius, TemporalMode mode) {
    return (sse ? kTemporalBandFilters_sse : kTemporalBandFilters_c)[radius - 1][mode == TemporalMode::kAnime];
}

// Every coefficient of every column of entry e set to values[e].
void FillConstant(SmallPlanes& planes, std::initializer_list<float> values) {
    int e = 0;
    for (float v : values) {
        for (int c = 0; c < planes.columns; ++c)
            for (int j = 0; j < kColumnFloats; ++j) planes.At(e, c, j) = v;
        ++e;
    }
}

struct HighCase {
    TemporalMode mode;
    double expected;
};

TEST(TemporalExamples, HighBandRadiusOne) {
    // t = 10, C = 0, P1 = 4, N1 = 30.
    // Plain: M = 24 / 16 = 1.5; out = 56.25 * 4 / (200 + 56.25) = 0.87805.
    // Anime: M0 = 484 / 346 = 1.39884 is cored to 0; out = 36 * 4 / 236 = 0.61017.
    const HighCase cases[] = {{TemporalMode::kPlain, 225.0 / 256.25}, {TemporalMode::kAnime, 144.0 / 236.0}};
    for (bool sse : kForms)
        for (const HighCase& hc : cases)
            for (int level = 1; level <= 3; ++level) {
                SCOPED_TRACE(::testing::Message() << (sse ? "sse" : "scalar") << " level " << level << " mode "
                                                  << int(hc.mode));
                SmallPlanes planes(2, 1);
                FillConstant(planes, {4.0f, 30.0f, 0.0f});
                Kernels(sse, 1, hc.mode).highBand(1, 2, planes.result.data(), planes.window, 10.0f, level,
                                                  planes.Scratch());
                const int first = kColumnFloats >> level;
                for (int j = first; j < 2 * first; ++j)
                    ASSERT_NEAR(planes.Result(1, j), hc.expected, hc.expected * kTwiceError) << j;
                EXPECT_TRUE(planes.result.GuardsIntact());
            }
}

TEST(TemporalExamples, LowBandRadiusOneCarriesItsResult) {
    // s = 10. Column 0 holds 98 everywhere, so its output is 98 (to the
    // estimate's error) and becomes the line state for column 1, where C = 100,
    // P1 = 104, N1 = 130: weights 36, 0 and 64 for the line state, so
    // out = (20000 + 3744 + 6272) / 300 = 100.05333.
    for (bool sse : kForms) {
        SCOPED_TRACE(sse ? "sse" : "scalar");
        SmallPlanes planes(2, 1);
        FillConstant(planes, {98.0f, 98.0f, 98.0f});
        for (int j = 0; j < kLowBandFloats; ++j) {
            planes.At(0, 1, j) = 104.0f;
            planes.At(1, 1, j) = 130.0f;
            planes.At(2, 1, j) = 100.0f;
        }
        Kernels(sse, 1, TemporalMode::kPlain).lowBand(2, planes.result.data(), planes.window, 10.0f, planes.Scratch());
        for (int j = 0; j < kLowBandFloats; ++j) {
            const double state = planes.Result(0, j);
            ASSERT_NEAR(state, 98.0, 98.0 * kOnceError);
            const double w = (10.0 - std::fabs(state - 100.0)) * (10.0 - std::fabs(state - 100.0));
            const double expected = (20000.0 + 3744.0 + w * state) / (236.0 + w);
            ASSERT_NEAR(planes.Result(1, j), expected, expected * kOnceError) << j;
            ASSERT_NEAR(planes.Result(1, j), 100.05333, 100.05333 * kTwiceError) << j;
            // The line state holds the last column's output.
            ASSERT_EQ(planes.lineState[j], planes.Result(1, j));
        }
    }
}

TEST(TemporalExamples, WindowOfTheCentreAloneKeepsEveryValue) {
    // A one-frame clip: every entry is the centre, so every weight is full
    // and the mean is C itself.
    for (bool sse : kForms)
        for (int radius = 1; radius <= 3; ++radius)
            for (TemporalMode mode : {TemporalMode::kPlain, TemporalMode::kAnime}) {
                SCOPED_TRACE(::testing::Message() << (sse ? "sse" : "scalar") << " radius " << radius << " mode "
                                                  << int(mode));
                SmallPlanes planes(3, radius);
                for (int c = 0; c < 3; ++c)
                    for (int j = 0; j < kColumnFloats; ++j)
                        planes.At(2 * radius, c, j) = float((j * 37 + c * 11) % 200) - 100.0f;
                for (int e = 0; e < 2 * radius; ++e) planes.window.entry[e] = planes.window.Centre();
                const TemporalBandFilters& k = Kernels(sse, radius, mode);
                k.lowBand(3, planes.result.data(), planes.window, 5.0f, planes.Scratch());
                for (int level = 3; level >= 1; --level)
                    k.highBand(0, 3, planes.result.data(), planes.window, 5.0f, level, planes.Scratch());
                for (int c = 0; c < 3; ++c)
                    for (int j = 0; j < kColumnFloats; ++j) {
                        // The line state is the previous column's value, not C,
                        // in the low band past column 0.
                        if (j < kLowBandFloats && c > 0) continue;
                        const double x = planes.At(2 * radius, c, j);
                        ASSERT_NEAR(planes.Result(c, j), x, std::fabs(x) * kTwiceError) << c << " " << j;
                    }
            }
}

TEST(TemporalExamples, FarNeighboursLeaveTheCentre) {
    // Every neighbour one wide range or more from C: the plain kernels give C;
    // the anime high band too, since 2|C| >= u keeps the estimate at C.
    for (bool sse : kForms)
        for (TemporalMode mode : {TemporalMode::kPlain, TemporalMode::kAnime}) {
            SmallPlanes planes(1, 2);
            FillConstant(planes, {35.0f, 5.0f, 40.0f, -10.0f, 20.0f});   // u = 15 for t = 10
            const TemporalBandFilters& k = Kernels(sse, 2, mode);
            k.lowBand(1, planes.result.data(), planes.window, 10.0f, planes.Scratch());
            for (int level = 3; level >= 1; --level)
                k.highBand(0, 1, planes.result.data(), planes.window, 10.0f, level, planes.Scratch());
            for (int j = 0; j < kColumnFloats; ++j)
                ASSERT_NEAR(planes.Result(0, j), 20.0, 20.0 * kTwiceError) << j << (sse ? " sse" : " scalar");
        }
}

}  // namespace
}  // namespace quorvane
