// The sweeps, which run the stage's four band calls column by column: the
// SSE and AVX2 forms give the scalar band calls' bits in the result, the line
// state and the vectors, on every column span and every alignment of planes
// and result, and write nothing outside them.
#include <gtest/gtest.h>

#include <cstring>

#include <iterator>

#include "dispatch/simd_level.h"
#include "random_window.h"
#include "small_planes.h"
#include "temporal/temporal_kernels.h"
#include "test_host.h"

namespace quorvane {
namespace {

using testing::GuardedFloats;
using testing::RandomWindow;
using testing::SmallPlanes;

constexpr int kColumns = 5;

struct Span {
    int firstColumn, endColumn;
};
// Frame columns from the left edge, inside a margin, a single column, and
// none (only the low band runs).
constexpr Span kSpans[] = {{0, kColumns}, {1, kColumns}, {2, 4}, {3, 4}, {2, 2}};

struct Outputs {
    explicit Outputs(int resultShift)
        : result(size_t(kColumns) * kColumnFloats, resultShift), lineState(kColumnScratchFloats), vectors(16) {}
    TemporalScratch Scratch() { return {lineState.data(), vectors.data()}; }
    GuardedFloats result, lineState, vectors;
};

// marginCopies: the planes' columns left of the first frame column are made
// copies of it, as the loads of the other levels leave them (the AVX2 sweeps
// read that column in their place).
void ExpectSweepMatchesBandCalls(const TemporalSweepFn (&sweeps)[kMaxTemporalRadius][2], bool marginCopies) {
    const int trials = testing::kEmulated ? 2 : 12;
    const uint32_t seed = testing::TestSeed();
    SCOPED_TRACE(::testing::Message() << "QUORVANE_TEST_SEED=" << seed);
    RandomWindow random(seed);
    for (int trial = 0; trial < trials; ++trial)
        for (int radius = 1; radius <= 3; ++radius)
            for (int mode = 0; mode <= 1; ++mode) {
                const Span span = kSpans[random.Pick(std::size(kSpans))];
                // Planes and result each on or off a 32-byte boundary.
                const unsigned shifts = unsigned(random.Pick(256));
                SCOPED_TRACE(::testing::Message() << "radius " << radius << " mode " << mode << " trial " << trial
                                                  << " columns " << span.firstColumn << ".." << span.endColumn
                                                  << " shifts " << shifts);
                SmallPlanes planes(kColumns, radius, shifts);
                const float range = random.Range();
                random.Fill(planes, range);
                for (int e = 0; marginCopies && e <= 2 * radius; ++e)
                    for (int c = 0; c < span.firstColumn; ++c)
                        std::memcpy(const_cast<float*>(planes.window.entry[e]) + size_t(c) * kColumnFloats,
                                    planes.window.entry[e] + size_t(span.firstColumn) * kColumnFloats,
                                    kColumnFloats * sizeof(float));
                const SweepBands bands{span.firstColumn,
                                       span.endColumn,
                                       range * random.Uniform(0.5f, 2.0f),
                                       {range * random.Uniform(0.5f, 2.0f), range, range * random.Uniform(0.5f, 2.0f)}};
                Outputs simd(SmallPlanes::Shift(shifts, 7)), twin(SmallPlanes::Shift(shifts, 7));
                sweeps[radius - 1][mode](bands, simd.result.data(), planes.window, simd.Scratch());
                kTemporalSweeps_c[radius - 1][mode](bands, twin.result.data(), planes.window, twin.Scratch());

                // Bit equality over the guards too: a stray write in either shows.
                ASSERT_TRUE(simd.result.BitsEqual(twin.result));
                ASSERT_TRUE(simd.lineState.BitsEqual(twin.lineState));
                ASSERT_TRUE(simd.vectors.BitsEqual(twin.vectors));
                ASSERT_TRUE(simd.result.GuardsIntact() && simd.lineState.GuardsIntact() &&
                            simd.vectors.GuardsIntact());
            }
}

TEST(TemporalSweeps, SseMatchesBandCallsBitForBit) { ExpectSweepMatchesBandCalls(kTemporalSweeps_sse, false); }

#if defined(__x86_64__)
TEST(TemporalSweeps, Avx2MatchesBandCallsBitForBit) {
    if (DetectSimdLevel() < 3) GTEST_SKIP() << "no AVX2 here";
    ExpectSweepMatchesBandCalls(kTemporalSweeps_avx2, true);
}
#endif

}  // namespace
}  // namespace quorvane
