// The temporal sweeps on SSE (no SSE2: they serve SIMD level 1 as well),
// four coefficients per vector, running all four bands column by column.
// Every group of four is independent of its neighbours in the column; only
// the low band's line state links one column to the next.
#include <xmmintrin.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "engine/temporal/temporal_kernels.h"

namespace quorvane {
namespace sse {
namespace {

// clang-format off
#include "engine/temporal/temporal_vector_sse.h"
#include "engine/temporal/temporal_blocks.h"
// clang-format on

// Two vectors per block. Every band (140, 280 or 560 coefficients) is a
// multiple of 4 * 35; a band that is not a multiple of the block ends in a
// single vector.
constexpr int kBlockGroups = 2;

// The sweep reads every plane of the window front to back beside the
// streamed result: more streams than the prefetchers pick up in time at
// every 4 KiB page, so each entry is fetched ahead of its reads (SweepColumns
// chooses how far), into every cache level (with the non-temporal hint the
// sweep measured slower than the band routines).
inline void PrefetchT0(const float* p) { _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_T0); }

}  // namespace
}  // namespace sse

// Flattened: the block code, its lambdas included, is inlined whole, so the
// sums of a block stay in registers.
template <int radius, TemporalMode mode>
[[gnu::flatten]] void TemporalSweep_sse(const SweepBands& bands, float* result, const TemporalWindow& window,
                                        const TemporalScratch& scratch) {
    sse::SweepColumns<radius, mode, __m128, sse::kBlockGroups, false>(bands, result, window, scratch, [&](size_t at) {
        for (int e = 0; e <= 2 * radius; ++e) sse::PrefetchT0(window.entry[e] + at);
    });
}

#define QUORVANE_TEMPORAL_KERNELS(radius, mode)                                                                  \
    template void TemporalSweep_sse<radius, mode>(const SweepBands&, float*, const TemporalWindow&,               \
                                                  const TemporalScratch&);
QUORVANE_FOR_EACH_TEMPORAL_FORM(QUORVANE_TEMPORAL_KERNELS)
#undef QUORVANE_TEMPORAL_KERNELS

}  // namespace quorvane
