// The column wavelet kernels' scalar twins against the filter they stand for
// (the SIMD forms are held to the twins by the checkasm test).
#include "engine/luma/wavelet_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "luma_test_support.h"

namespace quorvane {
namespace {

using testing::Guarded;
using StepFn = void (*)(const float*, int, float*);
// n samples in; the level writes n/2 low values followed by n/2 high values.
const int kAnalysisSizes[] = {1120, 560, 280};
// m is the number of pairs: 2m coefficients in (low then high), 2m samples out.
const int kSynthesisSizes[] = {140, 280, 560};

// Values like the column planes hold: sample values up to 4 x 32768 and
// their coefficients (fractions), with exact zeros and repeats mixed in.
void FillColumn(std::mt19937& rng, float* values, int count) {
    std::uniform_int_distribution<int> kind(0, 3), sample(-32768, 32767);
    std::uniform_real_distribution<float> real(-185000.0f, 185000.0f), tiny(-1.0f, 1.0f);
    for (int i = 0; i < count; ++i) {
        switch (kind(rng)) {
            case 0:
                values[i] = float(4 * sample(rng));
                break;
            case 1:
                values[i] = real(rng);
                break;
            case 2:
                values[i] = tiny(rng);
                break;
            default:
                // Repeats make runs of equal values, and index 0 has no predecessor, so it gets
                // 0.0.
                values[i] = i > 0 ? values[i - 1] : 0.0f;
                break;
        }
    }
}

TEST(WaveletKernels, CopyMatchesAndStaysInsideItsBlocks) {
    const uint32_t seed = testing::TestSeed();
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    for (int n : {8, 16, 280, 560, 1120}) {
        Guarded<float> source(n), simd(n), twin(n);
        FillColumn(rng, source.data(), n);
        CopyFloats_sse(simd.data(), source.data(), n);
        CopyFloats_c(twin.data(), source.data(), n);
        // Both forms are compared with the source, not with each other, so a fault shared by both
        // still fails.
        EXPECT_EQ(std::memcmp(simd.data(), source.data(), n * sizeof(float)), 0) << n;
        EXPECT_EQ(std::memcmp(twin.data(), source.data(), n * sizeof(float)), 0) << n;
        EXPECT_TRUE(simd.GuardsIntact()) << n;
        EXPECT_TRUE(twin.GuardsIntact()) << n;
    }
}

TEST(WaveletKernels, TapsAreTheSinglePrecisionDaubechiesValues) {
    // The stored bit patterns are compared, so a tap off by a single ulp fails.
    const uint32_t expected[4] = {0x3EF746EA, 0x3F5625EF, 0x3E6585F8, 0xBE0483EE};
    const float taps[4] = {kTapH0, kTapH1, kTapH2, kTapH3};
    for (int i = 0; i < 4; ++i) {
        uint32_t bits;
        std::memcpy(&bits, &taps[i], 4);
        EXPECT_EQ(bits, expected[i]) << "h" << i;
    }
}

// The taps in double precision, from their closed form; these are the reference the float kernels
// are measured against.
const double kH[4] = {(1 + std::sqrt(3.0)) / (4 * std::sqrt(2.0)), (3 + std::sqrt(3.0)) / (4 * std::sqrt(2.0)),
                      (3 - std::sqrt(3.0)) / (4 * std::sqrt(2.0)), (1 - std::sqrt(3.0)) / (4 * std::sqrt(2.0))};
// The high-pass taps are the mirrored low-pass taps with alternating sign: kG[t] = (-1)^t *
// kH[3-t].
const double kG[4] = {kH[3], -kH[2], kH[1], -kH[0]};

// Every form of the analysis level against the periodic filter in double
// precision: catches a wrong tap, sign, pairing or wrap in the twin and the
// SIMD form alike.
TEST(WaveletKernels, AnalysisIsThePeriodicFourTapFilter) {
    const StepFn forms[] = {ColumnAnalysisStep_c, ColumnAnalysisStepPairwise_c, ColumnAnalysisStep_sse,
                            ColumnAnalysisStep_sse3};
    std::mt19937 rng(7);
    for (int n : kAnalysisSizes) {
        Guarded<float> x(n), out(n);
        FillColumn(rng, x.data(), n);
        for (StepFn form : forms) {
            form(x.data(), n, out.data());
            // Low value k is the sum of kH[t] * x[(2k+t) % n]; for n = 280 and k = 139 it reads
            // samples 278, 279, 0 and 1, which is the wrap.
            for (int k = 0; k < n / 2; ++k) {
                double low = 0, high = 0, magnitude = 0;
                for (int t = 0; t < 4; ++t) {
                    const double v = x[(2 * k + t) % n];
                    low += kH[t] * v;
                    high += kG[t] * v;
                    magnitude += std::fabs(v);
                }
                // The tolerance scales with the sum of the window's magnitudes; the 1e-30 keeps it
                // above zero when all four inputs are zero.
                const double tolerance = 4e-7 * magnitude + 1e-30;
                ASSERT_NEAR(out[k], low, tolerance) << "n " << n << " k " << k;
                ASSERT_NEAR(out[n / 2 + k], high, tolerance) << "n " << n << " k " << k;
            }
        }
    }
}

TEST(WaveletKernels, SynthesisIsTheTransposeOfAnalysis) {
    const StepFn forms[] = {ColumnSynthesisStep_c, ColumnSynthesisStep_sse, ColumnSynthesisStep_sse3};
    std::mt19937 rng(11);
    for (int m : kSynthesisSizes) {
        Guarded<float> coefficients(2 * m), out(2 * m);
        FillColumn(rng, coefficients.data(), 2 * m);
        std::vector<double> expected(2 * m, 0.0), magnitude(2 * m, 0.0);
        // Transpose: each low coefficient k spreads kH[t] onto sample (2k+t) % 2m, and each high
        // coefficient spreads kG[t] onto the same samples.
        for (int k = 0; k < m; ++k)
            for (int t = 0; t < 4; ++t) {
                const int i = (2 * k + t) % (2 * m);
                expected[i] += kH[t] * coefficients[k] + kG[t] * coefficients[m + k];
                magnitude[i] += std::fabs(coefficients[k]) + std::fabs(coefficients[m + k]);
            }
        for (StepFn form : forms) {
            form(coefficients.data(), m, out.data());
            for (int i = 0; i < 2 * m; ++i)
                ASSERT_NEAR(out[i], expected[i], 4e-7 * magnitude[i] + 1e-30) << "m " << m << " i " << i;
        }
    }
}

// Exact impulse responses: the taps land where the periodic windows put them.
TEST(WaveletKernels, ImpulseResponses) {
    for (StepFn form :
         {ColumnAnalysisStep_c, ColumnAnalysisStepPairwise_c, ColumnAnalysisStep_sse, ColumnAnalysisStep_sse3}) {
        for (int n : kAnalysisSizes) {
            Guarded<float> x(n), out(n);
            std::fill(x.data(), x.data() + n, 0.0f);
            // For x[0] = 1, only windows that reach index 0 respond: low k = 0 with t = 0 gives
            // kTapH0, and low k = n/2-1 with t = 2 gives kTapH2; the high half gives g0 = kTapH3
            // at n/2 and g2 = kTapH1 at n-1.
            x[0] = 1.0f;
            form(x.data(), n, out.data());
            std::vector<float> expected(n, 0.0f);
            expected[0] = kTapH0;
            expected[n / 2 - 1] = kTapH2;
            expected[n / 2] = kTapH3;
            expected[n - 1] = kTapH1;
            // Exact equality holds because each output is one tap times 1.0, with only zeros
            // added.
            for (int i = 0; i < n; ++i) ASSERT_EQ(out[i], expected[i]) << "n " << n << " at " << i;
        }
    }
    struct Case {
        int coefficient;  // in units of m: 0 = L[0], 1 = H[0], -1 = L[m-1]
        float taps[4];    // at samples 0..3, or 2m-2, 2m-1, 0, 1 for L[m-1]
    };
    const Case cases[] = {{0, {kTapH0, kTapH1, kTapH2, kTapH3}},
                          {1, {kTapH3, -kTapH2, kTapH1, -kTapH0}},
                          {-1, {kTapH0, kTapH1, kTapH2, kTapH3}}};
    for (StepFn form : {ColumnSynthesisStep_c, ColumnSynthesisStep_sse, ColumnSynthesisStep_sse3}) {
        for (int m : kSynthesisSizes) {
            for (const Case& c : cases) {
                Guarded<float> coefficients(2 * m), out(2 * m);
                std::fill(coefficients.data(), coefficients.data() + 2 * m, 0.0f);
                // Coefficient -1 sets L[m-1]; 0 and 1 set L[0] and H[0] at index 0 and m.
                coefficients[c.coefficient == -1 ? m - 1 : c.coefficient * m] = 1.0f;
                form(coefficients.data(), m, out.data());
                std::vector<float> expected(2 * m, 0.0f);
                // L[m-1]'s window starts at sample 2m-2 and wraps, so its last two taps land on
                // samples 0 and 1.
                const int start = c.coefficient == -1 ? 2 * m - 2 : 0;
                for (int t = 0; t < 4; ++t) expected[(start + t) % (2 * m)] = c.taps[t];
                for (int i = 0; i < 2 * m; ++i)
                    ASSERT_EQ(out[i], expected[i]) << "m " << m << " case " << c.coefficient << " at " << i;
            }
        }
    }
}

}  // namespace
}  // namespace quorvane
