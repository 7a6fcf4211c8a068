// Band detail kernel for x86-64 builds (SSE2): eight columns at a time, one
// word of eight int16 per half column, the 8 x 8 block transposed into rows.
#include <emmintrin.h>

#include <cstddef>

#include "engine/chroma/output_kernels.h"
#include "engine/lifecycle/working_memory.h"

namespace quorvane {
namespace {

// The columns are 4480 bytes apart, further than the hardware prefetchers
// follow: the band's values of the column this many places ahead are fetched
// early. A prefetch past the plane's end cannot fault.
constexpr int kPrefetchColumns = 16;

// cvtps2dq and cvttps2dq turn values beyond the int32 range into -2^31,
// which the signed pack saturates to -32768.
template <bool kTruncate>
__m128i Convert(__m128 v) {
    if constexpr (kTruncate) return _mm_cvttps_epi32(v);
    else return _mm_cvtps_epi32(v);
}

template <bool kTruncate>
void BandDetail(const float* first, int columns, int16_t* const rows[kDetailBandRows], float scale, float offset,
                int columnFloats) {
    const size_t column = size_t(columnFloats), halfColumn = size_t(columnFloats / 2);
    const __m128 s = _mm_set1_ps(scale);
    const __m128 o = _mm_set1_ps(offset);
    for (int c = 0; c < columns; c += 8) {
        for (int j = 0; j < 2; ++j) {
            __m128i w[8];   // values 0-7 of columns c to c + 7
            for (int k = 0; k < 8; ++k) {
                const float* half = first + size_t(c + k) * column + halfColumn * j;
                const char* ahead = reinterpret_cast<const char*>(half + kPrefetchColumns * column);
                _mm_prefetch(ahead, _MM_HINT_T0);
                _mm_prefetch(ahead + 28, _MM_HINT_T0);
                const __m128i low = Convert<kTruncate>(_mm_add_ps(_mm_mul_ps(_mm_load_ps(half), s), o));
                const __m128i high = Convert<kTruncate>(_mm_add_ps(_mm_mul_ps(_mm_load_ps(half + 4), s), o));
                w[k] = _mm_packs_epi32(low, high);
            }
            // 8 x 8 transpose: after it, word i holds value i of the eight
            // columns, frame row 2i + j.
            const __m128i a0 = _mm_unpacklo_epi16(w[0], w[1]), a1 = _mm_unpackhi_epi16(w[0], w[1]);
            const __m128i a2 = _mm_unpacklo_epi16(w[2], w[3]), a3 = _mm_unpackhi_epi16(w[2], w[3]);
            const __m128i a4 = _mm_unpacklo_epi16(w[4], w[5]), a5 = _mm_unpackhi_epi16(w[4], w[5]);
            const __m128i a6 = _mm_unpacklo_epi16(w[6], w[7]), a7 = _mm_unpackhi_epi16(w[6], w[7]);
            const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
            const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
            const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
            const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
            const __m128i out[8] = {_mm_unpacklo_epi64(b0, b4), _mm_unpackhi_epi64(b0, b4),
                                    _mm_unpacklo_epi64(b1, b5), _mm_unpackhi_epi64(b1, b5),
                                    _mm_unpacklo_epi64(b2, b6), _mm_unpackhi_epi64(b2, b6),
                                    _mm_unpacklo_epi64(b3, b7), _mm_unpackhi_epi64(b3, b7)};
            for (int i = 0; i < 8; ++i)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(rows[2 * i + j] + c), out[i]);
        }
    }
}

}  // namespace

void BandDetailRound_sse2(const float* first, int columns, int16_t* const rows[kDetailBandRows], float scale,
                          float offset, int columnFloats) {
    BandDetail<false>(first, columns, rows, scale, offset, columnFloats);
}

void BandDetailTruncate_sse2(const float* first, int columns, int16_t* const rows[kDetailBandRows], float scale,
                             float offset, int columnFloats) {
    BandDetail<true>(first, columns, rows, scale, offset, columnFloats);
}

}  // namespace quorvane
