// The temporal kernels on SSE (no SSE2: they serve SIMD level 1 as well),
// four coefficients per vector: the twelve band routines and the six sweeps
// that run all four bands column by column. Every group of four is
// independent of its neighbours in the column; only the low band's line
// state links one column to the next.
#include <xmmintrin.h>

#include <cstddef>

// clang-format off
#include "temporal/temporal_vector_sse.h"
#include "temporal/temporal_blocks.h"
// clang-format on

namespace quorvane {
namespace {

// Two vectors per block. Every band (140, 280 or 560 coefficients) is a
// multiple of 4 * 35; a band that is not a multiple of the block ends in a
// single vector.
constexpr int kBlockGroups = 2;

// The band routines fetch the centre's next column while they work on this
// one; the non-temporal hint keeps the planes, read once per band, from
// pushing other data out of the caches.
inline void PrefetchNta(const float* p) { _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_NTA); }

// The sweep reads every plane of the window front to back beside the
// streamed result: more streams than the prefetchers pick up in time at
// every 4 KiB page, so each entry is fetched this far ahead of its reads,
// into every cache level (with the non-temporal hint the sweep measured
// slower than the band routines). Past a plane's end a prefetch cannot fault.
inline void PrefetchT0(const float* p) { _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_T0); }
constexpr size_t kSweepPrefetchFloats = 512;

}  // namespace

// Each routine is flattened: the block code, its lambdas included, is
// inlined whole, so the sums of a block stay in registers.
template <int radius, TemporalMode mode>
[[gnu::flatten]] void LowBandFilter_sse(int endColumn, float* result, const TemporalWindow& window,
                                        float strength, const TemporalScratch& scratch) {
    const float* centrePlane = window.entry[2 * radius];
    SeedLineState(scratch.lineState, centrePlane);
    const Ranges<4> r(strength);
    __m128 lastEstimate = _mm_setzero_ps();
    for (int c = 0; c < endColumn; ++c) {
        const size_t base = ColumnBase(c);
        const float* centre = centrePlane + base;
        const float* nextCentre = c + 1 < endColumn ? centre + kColumnFloats : centre;
        LowBandColumn<radius, mode, __m128, kBlockGroups>(r, Neighbours<radius>(window, base), centre,
                                                          scratch.lineState, result + base, 0, kLowBandFloats,
                                                          lastEstimate,
                                                          [&](size_t j) { PrefetchNta(nextCentre + j); });
    }
    _mm_sfence();
    LeaveScratch(scratch, strength, mode == TemporalMode::kAnime && endColumn > 0 ? &lastEstimate : nullptr);
}

template <int radius, TemporalMode mode>
[[gnu::flatten]] void HighBandFilter_sse(int firstColumn, int endColumn, float* result, const TemporalWindow& window,
                                         float threshold, int level, const TemporalScratch& scratch) {
    const float* centrePlane = window.entry[2 * radius];
    const Ranges<4> r(threshold);
    __m128 lastEstimate = _mm_setzero_ps();
    for (int c = firstColumn; c < endColumn; ++c) {
        const size_t base = ColumnBase(c);
        const float* centre = centrePlane + base;
        const float* nextCentre = c + 1 < endColumn ? centre + kColumnFloats : centre;
        HighBandColumn<radius, mode, __m128, kBlockGroups>(r, Neighbours<radius>(window, base), centre,
                                                           result + base, HighBandStart(level),
                                                           2 * HighBandStart(level), lastEstimate,
                                                           [&](size_t j) { PrefetchNta(nextCentre + j); });
    }
    _mm_sfence();
    LeaveScratch(scratch, threshold, firstColumn < endColumn ? &lastEstimate : nullptr);
}

template <int radius, TemporalMode mode>
[[gnu::flatten]] void TemporalSweep_sse(const SweepBands& bands, float* result, const TemporalWindow& window,
                                        const TemporalScratch& scratch) {
    SweepColumns<radius, mode, __m128, kBlockGroups, false>(bands, result, window, scratch, [&](size_t at) {
        for (int e = 0; e <= 2 * radius; ++e) PrefetchT0(window.entry[e] + at + kSweepPrefetchFloats);
    });
}

#define QUORVANE_TEMPORAL_KERNELS(radius, mode)                                                                  \
    template void LowBandFilter_sse<radius, mode>(int, float*, const TemporalWindow&, float,                      \
                                                  const TemporalScratch&);                                        \
    template void HighBandFilter_sse<radius, mode>(int, int, float*, const TemporalWindow&, float, int,           \
                                                   const TemporalScratch&);                                       \
    template void TemporalSweep_sse<radius, mode>(const SweepBands&, float*, const TemporalWindow&,               \
                                                  const TemporalScratch&);
QUORVANE_FOR_EACH_TEMPORAL_FORM(QUORVANE_TEMPORAL_KERNELS)
#undef QUORVANE_TEMPORAL_KERNELS

}  // namespace quorvane
