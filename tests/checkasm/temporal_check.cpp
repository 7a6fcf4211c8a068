// The temporal kernels of every level against the scalar table's: each sweep
// gives the scalar sweep's bits in the result, the line state and the
// vectors, on every column span and every alignment of planes and result,
// reads no plane column it must not, and writes nothing outside its outputs.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "../temporal/random_window.h"
#include "../temporal/small_planes.h"
#include "checkasm.h"
#include "test_clip.h"
#include "engine/temporal/temporal_kernels.h"

namespace quorvane {
namespace {

using testing::RandomWindow;
using testing::SmallPlanes;

constexpr int kColumns = 5;

struct Span {
    int firstColumn, endColumn;
};
// Frame columns from the left edge, inside a margin, a single column, and
// none (only the low band runs).
constexpr Span kSpans[] = {{0, kColumns}, {1, kColumns}, {2, 4}, {3, 4}, {2, 2}};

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

struct Outputs {
    explicit Outputs(int resultShift)
        : result(size_t(kColumns) * kColumnFloats, resultShift), lineState(kColumnScratchFloats), vectors(16) {}
    TemporalScratch Scratch() { return {lineState.data(), vectors.data()}; }
    testing::GuardedFloats result, lineState, vectors;
};

// Each mask's table.
template <class Check>
void ForEachTable(Check check) {
    checkasm::ForEachTable<TemporalKernels>(TemporalKernelsFor, check);
}

// A finishing sweep's columns copied into a result plane.
struct CopyColumns {
    float* result;
    static void Take(void* state, float* coefficients, int c) {
        std::memcpy(static_cast<CopyColumns*>(state)->result + size_t(c) * kColumnFloats, coefficients,
                    kColumnFloats * sizeof(float));
    }
};

TEST(TemporalCheck, SweepsMatchTheScalarSweeps) {
    checkasm::Rng rng("temporal sweeps");
    const int trials = testing::kEmulated ? 2 : 8;
    const FinishedCoefficients every = EveryCoefficient(kColumnFloats);
    ForEachTable([&](const TemporalKernels& k, const TemporalKernels& twin, KernelPath path) {
        // No sweep reads the columns right of its span: they hold garbage.
        // The planar level's sweeps read the first frame column in place of
        // every column left of it (the line state's seed included): there
        // those columns hold garbage too, while the scalar sweep, which reads
        // them, gets copies of the first frame column, as the loads of the
        // other levels leave the margins.
        const bool marginsUnread = path == KernelPath::kPlanarWide;
        RandomWindow random(uint32_t(rng.Int(0, 0x7FFFFFFF)));
        for (int trial = 0; trial < trials; ++trial)
            for (int radius = 1; radius <= kMaxTemporalRadius; ++radius)
                for (int mode = 0; mode <= 1; ++mode) {
                    const Span span = kSpans[random.Pick(int(std::size(kSpans)))];
                    // Planes and result each on or off a 32-byte boundary.
                    const unsigned shifts = unsigned(random.Pick(256));
                    const std::string what = "radius " + std::to_string(radius) + " mode " + std::to_string(mode) +
                                             " columns " + std::to_string(span.firstColumn) + ".." +
                                             std::to_string(span.endColumn) + " shifts " + std::to_string(shifts);
                    SmallPlanes planes(kColumns, radius, shifts);
                    const float range = random.Range();
                    random.Fill(planes, range);
                    SetColumns(planes, span.endColumn, kColumns, -1);
                    const SweepBands bands{span.firstColumn,
                                           span.endColumn,
                                           range * random.Uniform(0.5f, 2.0f),
                                           {range * random.Uniform(0.5f, 2.0f), range,
                                            range * random.Uniform(0.5f, 2.0f)}};
                    Outputs simd(SmallPlanes::Shift(shifts, 7)), scalar(SmallPlanes::Shift(shifts, 7));
                    if (marginsUnread) SetColumns(planes, 0, span.firstColumn, span.firstColumn);
                    twin.sweep[radius - 1][mode](bands, scalar.result.data(), planes.window, scalar.Scratch());
                    if (marginsUnread) SetColumns(planes, 0, span.firstColumn, -1);
                    k.sweep[radius - 1][mode](bands, simd.result.data(), planes.window, simd.Scratch());
                    // Bit equality over the guards too: a stray write in either shows.
                    ASSERT_TRUE(simd.result.GuardsIntact() && simd.lineState.GuardsIntact() &&
                                simd.vectors.GuardsIntact())
                        << "sweep wrote outside its outputs, " << what;
                    ASSERT_TRUE(simd.result.BitsEqual(scalar.result)) << "sweep result, " << what;
                    ASSERT_TRUE(simd.lineState.BitsEqual(scalar.lineState)) << "sweep line state, " << what;
                    ASSERT_TRUE(simd.vectors.BitsEqual(scalar.vectors)) << "sweep vectors, " << what;

                    // The finishing sweep hands over the frame columns of
                    // the same result, and leaves the same scratch.
                    if (path != KernelPath::kPlanarWide) continue;
                    Outputs finished(SmallPlanes::Shift(shifts, 7));
                    CopyColumns copy{finished.result.data()};
                    k.sweepFinishing[radius - 1][mode](bands, nullptr, planes.window, finished.Scratch(),
                                                       ColumnFinish{CopyColumns::Take, &copy, &every});
                    const size_t from = size_t(span.firstColumn) * kColumnFloats;
                    const size_t to = size_t(span.endColumn) * kColumnFloats;
                    for (size_t i = from; i < to; ++i)
                        ASSERT_EQ(std::bit_cast<uint32_t>(finished.result[i]), std::bit_cast<uint32_t>(scalar.result[i]))
                            << "finishing sweep, coefficient " << i << ", " << what;
                    ASSERT_TRUE(finished.lineState.BitsEqual(scalar.lineState)) << "finishing line state, " << what;
                    ASSERT_TRUE(finished.vectors.BitsEqual(scalar.vectors)) << "finishing vectors, " << what;
                }
    });
}

// Each level takes its own sweeps: the SSE ones at levels 1 and 2, the AVX2
// ones, or the AVX-512 ones where the processor has them (and the finishing
// sweeps, the only level with them) at x86-64's level 3; the scalar table
// holds the twins at every level.
TEST(TemporalCheck, EachLevelSelectsItsOwnForms) {
    for (int level = 0; level <= kMaxSimdLevel; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        const TemporalKernels& k = TemporalKernelsFor(level, false);
        const TemporalKernels& twin = TemporalKernelsFor(level, true);
        for (int r = 0; r < kMaxTemporalRadius; ++r)
            for (int m = 0; m < 2; ++m) {
                EXPECT_EQ(twin.sweep[r][m], TemporalKernelsFor(0, true).sweep[r][m]);
                EXPECT_EQ(twin.sweepFinishing[r][m], nullptr);
                EXPECT_EQ(k.sweep[r][m] == twin.sweep[r][m], level == 0);
                EXPECT_EQ(k.sweep[r][m] == TemporalKernelsFor(1, false).sweep[r][m], level == 1 || level == 2);
                EXPECT_EQ(k.sweepFinishing[r][m] != nullptr, level == 3);
                if (level == 3) {
                    const TemporalKernels& avx2 = TemporalKernelsFor(level, false, false);
                    EXPECT_EQ(k.sweep[r][m] != avx2.sweep[r][m], Avx512Usable());
                    EXPECT_EQ(k.sweepFinishing[r][m] != avx2.sweepFinishing[r][m], Avx512Usable());
                }
                // Every radius and mode has a sweep of its own.
                for (int r2 = 0; r2 < kMaxTemporalRadius; ++r2)
                    for (int m2 = 0; m2 < 2; ++m2)
                        if (r2 != r || m2 != m) {
                            EXPECT_NE(k.sweep[r][m], k.sweep[r2][m2]);
                        }
            }
    }
}

}  // namespace
}  // namespace quorvane
