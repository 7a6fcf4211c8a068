// AVX2 form of the luma block gather, for x86-64 level 3: eight rows of a
// field at a time. Each word holds a row of the block in its low half and
// the row four samples further down in its high half, so the SSE2 form's
// widening and 4 x 4 transposes, which stay within 128-bit halves, give
// eight consecutive samples of a column per word. The values are the SSE2
// form's (exact conversions).
#include <immintrin.h>

#include "engine/lifecycle/working_memory.h"
#include "engine/luma/luma_blocks.h"

namespace quorvane {
namespace {

// Lanes 0-3 and 4-7 of each half's eight 16-bit values as floats, times 4
// (a shift of at most 2^15: exact, as is the conversion).
inline void Widen(__m256i v, __m256& low, __m256& high) {
    low = _mm256_cvtepi32_ps(_mm256_slli_epi32(_mm256_srai_epi32(_mm256_unpacklo_epi16(v, v), 16), 2));
    high = _mm256_cvtepi32_ps(_mm256_slli_epi32(_mm256_srai_epi32(_mm256_unpackhi_epi16(v, v), 16), 2));
}

// _MM_TRANSPOSE4_PS within each half.
inline void Transpose4(__m256& r0, __m256& r1, __m256& r2, __m256& r3) {
    const __m256 t0 = _mm256_unpacklo_ps(r0, r1), t1 = _mm256_unpackhi_ps(r0, r1);
    const __m256 t2 = _mm256_unpacklo_ps(r2, r3), t3 = _mm256_unpackhi_ps(r2, r3);
    r0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    r1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    r2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    r3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
}

// The block's rows are fetched 128 rows (2 KiB) ahead as the first field's
// pass walks down them, which keeps more of its lines coming at once than
// the processor's own prefetch does (one thread: the plane build of a
// 1440 x 1088 frame 0.95 -> 0.78 ms, medians of six alternating rounds).
// The second field's pass finds them in the cache.
constexpr int kFetchAheadRows = 128;

}  // namespace

void GatherLumaBlock_avx2(const int16_t* block, int height, int margin, float* columns, int columnFloats) {
    const int count = height / 2;
    float* column[kLumaBlockCells];
    for (int i = 0; i < kLumaBlockCells; ++i)
        column[i] = columns + std::ptrdiff_t(kLumaBlockLaneCell[i]) * columnFloats;
    // Block rows y (low half) and y + 8 (high half): samples k and k + 4 of a field.
    auto rows = [&](int y) {
        const __m128i* p = reinterpret_cast<const __m128i*>(block + y * kLumaBlockCells);
        return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_load_si128(p)), _mm_load_si128(p + 8), 1);
    };

    for (int f = 0; f < 2; ++f) {
        const int start = f * (columnFloats / 2) + margin;
        // count is a multiple of 8: whole groups of eight samples.
        for (int k = 0; k < count; k += 8) {
            // Sixteen block rows, four lines.
            if (f == 0)
                for (int line = 0; line < 4; ++line)
                    _mm_prefetch(reinterpret_cast<const char*>(block + (2 * k + kFetchAheadRows) * kLumaBlockCells +
                                                               32 * line),
                                 _MM_HINT_T0);
            __m256 low0, high0, low1, high1, low2, high2, low3, high3;
            Widen(rows(2 * k + f), low0, high0);
            Widen(rows(2 * k + 2 + f), low1, high1);
            Widen(rows(2 * k + 4 + f), low2, high2);
            Widen(rows(2 * k + 6 + f), low3, high3);
            Transpose4(low0, low1, low2, low3);
            Transpose4(high0, high1, high2, high3);
            _mm256_storeu_ps(column[0] + start + k, low0);
            _mm256_storeu_ps(column[1] + start + k, low1);
            _mm256_storeu_ps(column[2] + start + k, low2);
            _mm256_storeu_ps(column[3] + start + k, low3);
            _mm256_storeu_ps(column[4] + start + k, high0);
            _mm256_storeu_ps(column[5] + start + k, high1);
            _mm256_storeu_ps(column[6] + start + k, high2);
            _mm256_storeu_ps(column[7] + start + k, high3);
        }
    }
    FillLumaBlockMargins_sse2(block, height, margin, columns, columnFloats);
}

}  // namespace quorvane
