// Band detail kernel with SSE arithmetic and MMX conversion, packing and
// transposition, so that it needs no SSE2. Four columns at a time: each
// half column's eight values become two words of four int16 (values 0-3 and
// 4-7), and four columns' words are transposed into rows.
#include <mmintrin.h>
#include <xmmintrin.h>

#include <cstddef>
#include <cstring>

#include "engine/chroma/output_kernels.h"
#include "engine/lifecycle/working_memory.h"

namespace quorvane {
namespace {

// The columns are 4480 bytes apart, further than the hardware prefetchers
// follow: the band's values of the column this many places ahead are fetched
// early. A prefetch past the plane's end cannot fault.
constexpr int kPrefetchColumns = 16;

void StoreWord(int16_t* out, __m64 v) { std::memcpy(out, &v, sizeof v); }

// cvtps2pi and cvttps2pi turn values beyond the int32 range into -2^31, which
// the signed pack saturates to -32768.
template <bool kTruncate>
__m64 Pack(__m128 v) {
    const __m128 high = _mm_movehl_ps(v, v);
    if constexpr (kTruncate) return _mm_packs_pi32(_mm_cvttps_pi32(v), _mm_cvttps_pi32(high));
    else return _mm_packs_pi32(_mm_cvtps_pi32(v), _mm_cvtps_pi32(high));
}

// Rows r, r + 2, r + 4, r + 6 of four columns from one word of each column.
void TransposeStore(const __m64 word[4], int16_t* const* rows, int c) {
    const __m64 a = _mm_unpacklo_pi16(word[0], word[1]);   // c0v0 c1v0 c0v1 c1v1
    const __m64 b = _mm_unpackhi_pi16(word[0], word[1]);   // c0v2 c1v2 c0v3 c1v3
    const __m64 e = _mm_unpacklo_pi16(word[2], word[3]);
    const __m64 f = _mm_unpackhi_pi16(word[2], word[3]);
    StoreWord(rows[0] + c, _mm_unpacklo_pi32(a, e));
    StoreWord(rows[2] + c, _mm_unpackhi_pi32(a, e));
    StoreWord(rows[4] + c, _mm_unpacklo_pi32(b, f));
    StoreWord(rows[6] + c, _mm_unpackhi_pi32(b, f));
}

template <bool kTruncate>
void BandDetail(const float* first, int columns, int16_t* const rows[kDetailBandRows], float scale, float offset,
                int columnFloats) {
    const size_t column = size_t(columnFloats), halfColumn = size_t(columnFloats / 2);
    const __m128 s = _mm_set1_ps(scale);
    const __m128 o = _mm_set1_ps(offset);
    for (int c = 0; c < columns; c += 4) {
        for (int j = 0; j < 2; ++j) {
            __m64 low[4], high[4];   // values 0-3 and 4-7 of each column
            for (int k = 0; k < 4; ++k) {
                const float* half = first + size_t(c + k) * column + halfColumn * j;
                const char* ahead = reinterpret_cast<const char*>(half + kPrefetchColumns * column);
                _mm_prefetch(ahead, _MM_HINT_T0);
                _mm_prefetch(ahead + 28, _MM_HINT_T0);
                low[k] = Pack<kTruncate>(_mm_add_ps(_mm_mul_ps(_mm_load_ps(half), s), o));
                high[k] = Pack<kTruncate>(_mm_add_ps(_mm_mul_ps(_mm_load_ps(half + 4), s), o));
            }
            TransposeStore(low, rows + j, c);
            TransposeStore(high, rows + 8 + j, c);
        }
    }
    _mm_empty();
}

}  // namespace

void BandDetailRound_sse(const float* first, int columns, int16_t* const rows[kDetailBandRows], float scale,
                         float offset, int columnFloats) {
    BandDetail<false>(first, columns, rows, scale, offset, columnFloats);
}

void BandDetailTruncate_sse(const float* first, int columns, int16_t* const rows[kDetailBandRows], float scale,
                            float offset, int columnFloats) {
    BandDetail<true>(first, columns, rows, scale, offset, columnFloats);
}

}  // namespace quorvane
