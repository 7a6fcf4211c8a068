// The temporal sweeps on AVX-512 (F, BW and VL: Avx512Usable()) for x86-64's
// SIMD level 3: the block code of the SSE and AVX2 forms on sixteen
// coefficients per vector. The reciprocal estimate is taken on the two
// eight-lane halves (AVX-512 has no estimate with rcpps's bits), so each
// lane gets the bits of the four-lane one; no operation mixes lanes, so the
// bytes are level 3's AVX2 ones. Groups of four at a band's ends, where the
// result is not 64-byte aligned for the streaming store, run the four-lane
// code.

// GCC 12's AVX-512 intrinsics start many results from an undefined register
// written as a variable initialized from itself, which its uninitialized-use
// warnings then report wherever they are inlined: off for this unit.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "engine/temporal/temporal_kernels.h"

namespace quorvane {
namespace avx512 {
namespace {

inline __m512 Broadcast(__m512, float value) { return _mm512_set1_ps(value); }
inline __m512 Add(__m512 a, __m512 b) { return _mm512_add_ps(a, b); }
inline __m512 Sub(__m512 a, __m512 b) { return _mm512_sub_ps(a, b); }
inline __m512 Mul(__m512 a, __m512 b) { return _mm512_mul_ps(a, b); }
// Bitwise on the integer unit (the float forms need AVX-512 DQ).
inline __m512 And(__m512 a, __m512 b) {
    return _mm512_castsi512_ps(_mm512_and_si512(_mm512_castps_si512(a), _mm512_castps_si512(b)));
}
inline __m512 Magnitude(__m512 v) {
    return _mm512_castsi512_ps(_mm512_and_si512(_mm512_castps_si512(v), _mm512_set1_epi32(0x7FFFFFFF)));
}
// vmaxps hands back its second operand on equal zeros or NaN, as maxps does.
inline __m512 PositivePart(__m512 v) { return _mm512_max_ps(v, _mm512_setzero_ps()); }
// An ordered comparison (false where either side is NaN, as cmpgeps gives),
// as a vector of all-ones and zero lanes.
inline __m512 AtLeast(__m512 a, __m512 b) {
    return _mm512_castsi512_ps(_mm512_maskz_set1_epi32(_mm512_cmp_ps_mask(a, b, _CMP_GE_OS), -1));
}
inline __m512 Reciprocal(__m512 v) {
    const __m256 low = _mm256_rcp_ps(_mm512_castps512_ps256(v));
    const __m256 high = _mm256_rcp_ps(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(v), 1)));
    return _mm512_castpd_ps(_mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_castps_pd(low)), _mm256_castps_pd(high), 1));
}

// Planes are 16-byte aligned only: the loads take any address, the streaming
// stores get 64-byte aligned ones (the band stepping sees to it).
inline __m512 LoadPlane(__m512, const float* p) { return _mm512_loadu_ps(p); }
inline void StreamResult(float* p, __m512 v) { _mm512_stream_ps(p, v); }
inline __m512 LoadState(__m512, const float* p) { return _mm512_loadu_ps(p); }
inline void StoreState(float* p, __m512 v) { _mm512_storeu_ps(p, v); }

inline __m128 LastFour(__m512 v) { return _mm512_extractf32x4_ps(v, 3); }

// clang-format off
#include "engine/temporal/temporal_vector_sse.h"
#include "engine/temporal/temporal_blocks.h"
// clang-format on

// One vector of sixteen per block: one 64-byte line of each plane, fetched
// once per block.
constexpr int kBlockGroups = 1;

}  // namespace
}  // namespace avx512

// Flattened: the block code, its lambdas included, is inlined whole, so the
// sums of a block stay in registers.
template <int radius, TemporalMode mode>
[[gnu::flatten]] void TemporalSweep_avx512(const SweepBands& bands, float* result, const TemporalWindow& window,
                                           const TemporalScratch& scratch) {
    avx512::SweepColumns<radius, mode, __m512, avx512::kBlockGroups, true>(bands, result, window, scratch,
                         avx512::FetchAhead<radius>(window));
}

template <int radius, TemporalMode mode>
void TemporalSweepFinishing_avx512(const SweepBands& bands, float* result, const TemporalWindow& window,
                                   const TemporalScratch& scratch, const ColumnFinish& finish) {
    if (window.columnFloats <= kColumnFloats)
        avx512::SweepFinishingWith<radius, mode, __m512, avx512::kBlockGroups, kColumnFloats>(bands, result, window,
                                   scratch, finish);
    else
        avx512::SweepFinishingWith<radius, mode, __m512, avx512::kBlockGroups, kMaxColumnFloats>(bands, result, window,
                                   scratch, finish);
}

#define QUORVANE_TEMPORAL_SWEEP(radius, mode)                                                                    \
    template void TemporalSweep_avx512<radius, mode>(const SweepBands&, float*, const TemporalWindow&,            \
                                                     const TemporalScratch&);                                     \
    template void TemporalSweepFinishing_avx512<radius, mode>(const SweepBands&, float*, const TemporalWindow&,   \
                                                              const TemporalScratch&, const ColumnFinish&);
QUORVANE_FOR_EACH_TEMPORAL_FORM(QUORVANE_TEMPORAL_SWEEP)
#undef QUORVANE_TEMPORAL_SWEEP

}  // namespace quorvane
