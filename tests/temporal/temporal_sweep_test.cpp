// The sweeps, which run the stage's four band calls column by column: the
// SSE and AVX2 forms give the scalar band calls' bits in the result, the line
// state and the vectors, on every column span and every alignment of planes
// and result, read no plane column they must not, and write nothing outside
// their outputs.
#include <gtest/gtest.h>

#include <algorithm>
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

// Every plane's columns [from, to) set to copies of column `source`, or to
// garbage (a NaN) where source is negative.
void SetColumns(SmallPlanes& planes, int from, int to, int source) {
    for (int e = 0; e <= 2 * planes.window.radius; ++e)
        for (int c = from; c < to; ++c) {
            float* column = const_cast<float*>(planes.window.entry[e]) + size_t(c) * kColumnFloats;
            if (source < 0)
                std::fill(column, column + kColumnFloats, testing::GuardValue());
            else
                std::memcpy(column, planes.window.entry[e] + size_t(source) * kColumnFloats,
                            kColumnFloats * sizeof(float));
        }
}

// No sweep reads the columns right of its span: they hold garbage.
// marginsUnread: neither do the AVX2 sweeps read the columns left of the
// first frame column (they read that column in their place, line state seed
// included), so those hold garbage too, and the band calls, which read them,
// get copies of the first frame column, as the loads of the other levels
// leave the margins.
void ExpectSweepMatchesBandCalls(const TemporalSweepFn (&sweeps)[kMaxTemporalRadius][2], bool marginsUnread) {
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
                SetColumns(planes, span.endColumn, kColumns, -1);
                const SweepBands bands{span.firstColumn,
                                       span.endColumn,
                                       range * random.Uniform(0.5f, 2.0f),
                                       {range * random.Uniform(0.5f, 2.0f), range, range * random.Uniform(0.5f, 2.0f)}};
                Outputs simd(SmallPlanes::Shift(shifts, 7)), twin(SmallPlanes::Shift(shifts, 7));
                if (marginsUnread) SetColumns(planes, 0, span.firstColumn, span.firstColumn);
                kTemporalSweeps_c[radius - 1][mode](bands, twin.result.data(), planes.window, twin.Scratch());
                if (marginsUnread) SetColumns(planes, 0, span.firstColumn, -1);
                sweeps[radius - 1][mode](bands, simd.result.data(), planes.window, simd.Scratch());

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
