// The temporal sweeps on AVX2 for x86-64's SIMD level 3: the block code of
// the SSE forms on eight coefficients per vector. The eight-lane reciprocal
// estimate gives each lane the bits of the four-lane one (the same table in
// the processor), and no operation mixes lanes, so level 3 gives level 2's
// bytes. Groups of four at a band's ends, where the result is not 32-byte
// aligned for the streaming store, run the four-lane code.
#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "engine/temporal/temporal_kernels.h"

namespace quorvane {
namespace avx2 {
namespace {

inline __m256 Broadcast(__m256, float value) { return _mm256_set1_ps(value); }
inline __m256 Add(__m256 a, __m256 b) { return _mm256_add_ps(a, b); }
inline __m256 Sub(__m256 a, __m256 b) { return _mm256_sub_ps(a, b); }
inline __m256 Mul(__m256 a, __m256 b) { return _mm256_mul_ps(a, b); }
inline __m256 And(__m256 a, __m256 b) { return _mm256_and_ps(a, b); }
inline __m256 Magnitude(__m256 v) {
    return _mm256_and_ps(v, _mm256_set1_ps(std::bit_cast<float>(0x7FFFFFFFu)));
}
// vmaxps hands back its second operand on equal zeros or NaN, as maxps does.
inline __m256 PositivePart(__m256 v) { return _mm256_max_ps(v, _mm256_setzero_ps()); }
// An ordered comparison: false where either side is NaN, as cmpgeps gives.
inline __m256 AtLeast(__m256 a, __m256 b) { return _mm256_cmp_ps(a, b, _CMP_GE_OS); }
inline __m256 Reciprocal(__m256 v) { return _mm256_rcp_ps(v); }

// Planes are 16-byte aligned only: the loads take any address, the streaming
// stores get 32-byte aligned ones (the band stepping sees to it).
inline __m256 LoadPlane(__m256, const float* p) { return _mm256_loadu_ps(p); }
inline void StreamResult(float* p, __m256 v) { _mm256_stream_ps(p, v); }
inline __m256 LoadState(__m256, const float* p) { return _mm256_loadu_ps(p); }
inline void StoreState(float* p, __m256 v) { _mm256_storeu_ps(p, v); }

inline __m128 LastFour(__m256 v) { return _mm256_extractf128_ps(v, 1); }

// clang-format off
#include "engine/temporal/temporal_vector_sse.h"
#include "engine/temporal/temporal_blocks.h"
// clang-format on

// Two vectors of eight per block: one 64-byte line of each plane.
constexpr int kBlockGroups = 2;

}  // namespace
}  // namespace avx2

// Flattened: the block code, its lambdas included, is inlined whole, so the
// sums of a block stay in registers.
template <int radius, TemporalMode mode>
[[gnu::flatten]] void TemporalSweep_avx2(const SweepBands& bands, float* result, const TemporalWindow& window,
                                         const TemporalScratch& scratch) {
    avx2::SweepColumns<radius, mode, __m256, avx2::kBlockGroups, true>(bands, result, window, scratch,
                       avx2::FetchAhead<radius>(window));
}

template <int radius, TemporalMode mode>
void TemporalSweepFinishing_avx2(const SweepBands& bands, float* result, const TemporalWindow& window,
                                 const TemporalScratch& scratch, const ColumnFinish& finish) {
    if (window.columnFloats <= kColumnFloats)
        avx2::SweepFinishingWith<radius, mode, __m256, avx2::kBlockGroups, kColumnFloats>(bands, result, window,
                                 scratch, finish);
    else
        avx2::SweepFinishingWith<radius, mode, __m256, avx2::kBlockGroups, kMaxColumnFloats>(bands, result, window,
                                 scratch, finish);
}

#define QUORVANE_TEMPORAL_SWEEP(radius, mode)                                                                    \
    template void TemporalSweep_avx2<radius, mode>(const SweepBands&, float*, const TemporalWindow&,              \
                                                   const TemporalScratch&);                                       \
    template void TemporalSweepFinishing_avx2<radius, mode>(const SweepBands&, float*, const TemporalWindow&,     \
                                                            const TemporalScratch&, const ColumnFinish&);
QUORVANE_FOR_EACH_TEMPORAL_FORM(QUORVANE_TEMPORAL_SWEEP)
#undef QUORVANE_TEMPORAL_SWEEP

}  // namespace quorvane
