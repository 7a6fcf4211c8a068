// Hand-worked cases of the temporal kernels, on every form: values the
// filter must give to within the reciprocal estimate's error.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cmath>
#include <limits>

#include "engine/dispatch/simd_level.h"
#include "small_planes.h"
#include "engine/temporal/reference_band_filters.h"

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

// weight x C x rcp(weight) with the processor's reciprocal estimate: the
// quotient of a pass in which only the centre weighs, as the kernels form
// it. On SSE registers, so that x87 arithmetic in a 32-bit build cannot round
// it differently.
[[gnu::target("sse")]] float CentreAloneQuotient(float weight, float centre) {
    const __m128 w = _mm_set_ss(weight);
    return _mm_cvtss_f32(_mm_mul_ss(_mm_mul_ss(w, _mm_set_ss(centre)), _mm_rcp_ss(w)));
}

// A centre C whose anime high-band estimate lies exactly on the coring edge,
// 2|M0| = u, when every neighbour is u away from it (weight 0 in the first
// pass): M0 = u^2 C rcp(u^2). NaN if the estimate steps over the edge.
float CentreOnTheCoringEdge(float u) {
    const float edge = u / 2, uu = u * u;
    const bool up = CentreAloneQuotient(uu, edge) < edge;   // M0 grows with C
    for (float c = edge; std::fabs(c - edge) < edge / 64; c = std::nextafter(c, up ? 2 * edge : 0.0f)) {
        const float m = CentreAloneQuotient(uu, c);
        if (m == edge) return c;
        if ((m < edge) != up) break;
    }
    return std::numeric_limits<float>::quiet_NaN();
}

// Anime high band, every neighbour a wide range u = 1.5 t below C, and C
// chosen so that the first-pass estimate M0 is exactly u/2. The estimate is
// kept (2|M0| >= u), and relative to it no neighbour lies within t, so the
// output is the centre's alone, 2t^2 C rcp(2t^2). Cored to 0, the estimate
// would let the neighbours, 0.75 t from 0, pull the output down. On every
// form: the band calls, and the sweeps of every level (both of level 3's
// where the processor has AVX-512). (For example, with
// one processor's reciprocal estimate: t = 10, C = 7.50054359, neighbours
// -7.49945641, output 7.49928474, and 6.61736155 with the estimate cored.)
TEST(TemporalExamples, AnimeEstimateOnTheCoringEdgeIsKept) {
    float t = 10.0f, centre = CentreOnTheCoringEdge(1.5f * t);
    while (std::isnan(centre) && t < 40.0f) t += 1.0f, centre = CentreOnTheCoringEdge(1.5f * t);
    ASSERT_FALSE(std::isnan(centre)) << "no centre lands on the edge";
    const float u = 1.5f * t, neighbour = centre - u;
    ASSERT_EQ(centre - neighbour, u);
    const float expected = CentreAloneQuotient(2 * t * t, centre);
    ASSERT_NEAR(expected, centre, centre * kOnceError);
    SCOPED_TRACE(::testing::Message() << "t " << t << ", C " << centre << ", neighbours " << neighbour);

    enum Form { kBandCallsScalar, kBandCallsSse, kSweepSse, kSweepAvx2, kSweepAvx512 };
    const char* const kFormNames[] = {"scalar band calls", "SSE band calls", "SSE sweep", "AVX2 sweep",
                                      "AVX-512 sweep"};
    // Level 3's AVX2 sweeps, which its table holds where the processor has
    // no AVX-512.
    TemporalKernels avx2;
    InitTemporalKernels(avx2, 3, false, false);
    for (Form form : {kBandCallsScalar, kBandCallsSse, kSweepSse, kSweepAvx2, kSweepAvx512})
        for (int radius = 1; radius <= 3; ++radius) {
            SCOPED_TRACE(::testing::Message() << kFormNames[form] << ", radius " << radius);
            SmallPlanes planes(2, radius);
            for (int e = 0; e < 2 * radius; ++e)
                for (int c = 0; c < 2; ++c)
                    for (int j = 0; j < kColumnFloats; ++j) planes.At(e, c, j) = neighbour;
            for (int c = 0; c < 2; ++c)
                for (int j = 0; j < kColumnFloats; ++j) planes.At(2 * radius, c, j) = centre;
            const SweepBands bands{1, 2, t, {t, t, t}};
            switch (form) {
                case kBandCallsScalar:
                case kBandCallsSse:
                    for (int level = 3; level >= 1; --level)
                        Kernels(form == kBandCallsSse, radius, TemporalMode::kAnime)
                            .highBand(1, 2, planes.result.data(), planes.window, t, level, planes.Scratch());
                    break;
                case kSweepSse:
                    TemporalKernelsFor(2, false).sweep[radius - 1][1](bands, planes.result.data(), planes.window,
                                                                     planes.Scratch());
                    break;
                case kSweepAvx2:
                case kSweepAvx512:
                    if (ProcessSimdLevel() < 3 || (form == kSweepAvx512 && !Avx512Usable())) continue;
                    (form == kSweepAvx2 ? avx2 : TemporalKernelsFor(3, false))
                        .sweep[radius - 1][1](bands, planes.result.data(), planes.window, planes.Scratch());
                    break;
            }
            for (int j = kColumnFloats / 8; j < kColumnFloats; ++j) ASSERT_EQ(planes.Result(1, j), expected) << j;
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
