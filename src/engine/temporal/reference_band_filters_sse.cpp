// The twelve SSE band routines, four coefficients per vector, from the block
// code the sweeps run; and the tables of the band calls.
#include <xmmintrin.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "engine/temporal/reference_band_filters.h"
#include "engine/temporal/temporal_kernels.h"

namespace quorvane {
namespace sse {
namespace {

// clang-format off
#include "engine/temporal/temporal_vector_sse.h"
#include "engine/temporal/temporal_blocks.h"
// clang-format on

// Two vectors per block, as in the sweeps.
constexpr int kBlockGroups = 2;

// The centre's next column is fetched while the routine works on this one;
// the non-temporal hint keeps the planes, read once per band, from pushing
// other data out of the caches.
inline void PrefetchNta(const float* p) { _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_NTA); }

}  // namespace
}  // namespace sse

// Forms the low band of columns 0 to endColumn-1 one at a time, in increasing order, since each
// column blends in the line state the column before it left. Blocks of two four-lane vectors
// (eight coefficients) run first, then single vectors; with endColumn 0 no result is written, but
// the line state is still seeded and the scratch still left.
template <int radius, TemporalMode mode>
[[gnu::flatten]] void LowBandFilter_sse(int endColumn, float* result, const TemporalWindow& window,
                                        float strength, const TemporalScratch& scratch) {
    using namespace sse;   // this unit's copy of the block code
    // Neighbours takes entries 0 to 2*radius-1, so the centre is the entry after them: entry 4 at
    // radius 2.
    const float* centrePlane = window.entry[2 * radius];
    // Column 0 has no column before it, so it carries its own low band and blends with itself.
    SeedLineState(scratch.lineState, centrePlane, window.LowBandFloats());
    // Both widths of Ranges<4> are four lanes, so StepBand skips its alignment loops at the band's
    // ends.
    const Ranges<4> r(strength);
    __m128 lastEstimate = _mm_setzero_ps();
    for (int c = 0; c < endColumn; ++c) {
        const size_t base = ColumnBase(c, window.columnFloats);
        const float* centre = centrePlane + base;
        // The last column fetches its own column again rather than one past endColumn.
        const float* nextCentre = c + 1 < endColumn ? centre + window.columnFloats : centre;
        // In anime mode every block overwrites lastEstimate, so after the loop it holds the last
        // four first-pass estimates of the final block.
        LowBandColumn<radius, mode, __m128, kBlockGroups>(r, Neighbours<radius>(window, base), centre,
                                                          scratch.lineState, result + base, 0, size_t(window.LowBandFloats()),
                                                          lastEstimate,
                                                          [&](size_t j) { PrefetchNta(nextCentre + j); });
    }
    // Without the fence the streamed results could still be in flight when a later stage reads
    // them.
    _mm_sfence();
    // In plain mode, or with no column formed, there is no estimate, and scratch vector 1 is left
    // as it was.
    LeaveScratch(scratch, strength, mode == TemporalMode::kAnime && endColumn > 0 ? &lastEstimate : nullptr);
}

// Forms one level's band, [N >> level, 2 * (N >> level)), of columns firstColumn to endColumn-1.
// With N = 1120 and level 3 that is coefficients 140 to 279. No line state is carried, so each
// column stands alone.
template <int radius, TemporalMode mode>
[[gnu::flatten]] void HighBandFilter_sse(int firstColumn, int endColumn, float* result, const TemporalWindow& window,
                                         float threshold, int level, const TemporalScratch& scratch) {
    using namespace sse;   // this unit's copy of the block code
    const float* centrePlane = window.entry[2 * radius];
    const Ranges<4> r(threshold);
    __m128 lastEstimate = _mm_setzero_ps();
    for (int c = firstColumn; c < endColumn; ++c) {
        const size_t base = ColumnBase(c, window.columnFloats);
        const float* centre = centrePlane + base;
        const float* nextCentre = c + 1 < endColumn ? centre + window.columnFloats : centre;
        HighBandColumn<radius, mode, __m128, kBlockGroups>(r, Neighbours<radius>(window, base), centre,
                                                           result + base, HighBandStart(level, window.columnFloats),
                                                           2 * HighBandStart(level, window.columnFloats), lastEstimate,
                                                           [&](size_t j) { PrefetchNta(nextCentre + j); });
    }
    _mm_sfence();
    // Both modes set lastEstimate in every block, so it is passed whenever at least one column
    // ran.
    LeaveScratch(scratch, threshold, firstColumn < endColumn ? &lastEstimate : nullptr);
}

// Instantiates both routines for every radius and mode the form list names, so the tables below
// can take their addresses.
#define QUORVANE_TEMPORAL_KERNELS(radius, mode)                                                                  \
    template void LowBandFilter_sse<radius, mode>(int, float*, const TemporalWindow&, float,                      \
                                                  const TemporalScratch&);                                        \
    template void HighBandFilter_sse<radius, mode>(int, int, float*, const TemporalWindow&, float, int,           \
                                                   const TemporalScratch&);
QUORVANE_FOR_EACH_TEMPORAL_FORM(QUORVANE_TEMPORAL_KERNELS)
#undef QUORVANE_TEMPORAL_KERNELS

#define QUORVANE_KERNEL_ROW(form, radius)                                                                  \
    {{LowBandFilter_##form<radius, TemporalMode::kPlain>, HighBandFilter_##form<radius, TemporalMode::kPlain>}, \
     {LowBandFilter_##form<radius, TemporalMode::kAnime>, HighBandFilter_##form<radius, TemporalMode::kAnime>}}

const TemporalBandFilters kTemporalBandFilters_sse[kMaxTemporalRadius][2] = {
    QUORVANE_KERNEL_ROW(sse, 1), QUORVANE_KERNEL_ROW(sse, 2), QUORVANE_KERNEL_ROW(sse, 3)};
// Each row holds the plain pair, then the anime pair, for radius 1, 2 and 3 in turn.
const TemporalBandFilters kTemporalBandFilters_c[kMaxTemporalRadius][2] = {
    QUORVANE_KERNEL_ROW(c, 1), QUORVANE_KERNEL_ROW(c, 2), QUORVANE_KERNEL_ROW(c, 3)};

#undef QUORVANE_KERNEL_ROW

}  // namespace quorvane
