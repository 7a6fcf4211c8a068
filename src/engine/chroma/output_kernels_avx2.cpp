// Band detail kernel for x86-64 level 3 (AVX2): sixteen columns at a time.
// Each word holds column c + k in its low half and column c + 8 + k in its
// high half, so the SSE2 form's 8 x 8 transpose, which stays within 128-bit
// halves, transposes both groups of eight columns at once, and each row gets
// the sixteen columns in one store. Every value goes through the SSE2 form's
// operations (multiply, add, the same conversion, the same saturating
// pack), so the bytes are its bytes. A run of eight columns left over at the
// end goes to the SSE2 form.
#include <immintrin.h>

#include <cstddef>

#include "engine/chroma/output_kernels.h"
#include "engine/lifecycle/working_memory.h"

namespace quorvane {
namespace {

// As in the SSE2 form: each column is fetched sixteen columns ahead (4480
// bytes apart in the plug-in, further than the prefetchers follow). A
// prefetch past the plane's end cannot fault.
constexpr int kPrefetchColumns = 16;

template <bool kTruncate>
__m256i Convert(__m256 v) {
    if constexpr (kTruncate) return _mm256_cvttps_epi32(v);
    else return _mm256_cvtps_epi32(v);
}

// Four values of column a in the low half, the same four of column b in
// the high half.
__m256 LoadTwo(const float* a, const float* b) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ps(a)), _mm_load_ps(b), 1);
}

void Fetch(const float* half, size_t column) {
    const char* ahead = reinterpret_cast<const char*>(half + kPrefetchColumns * column);
    _mm_prefetch(ahead, _MM_HINT_T0);
    _mm_prefetch(ahead + 28, _MM_HINT_T0);
}

template <bool kTruncate>
void BandDetail(const float* first, int columns, int16_t* const rows[kDetailBandRows], float scale, float offset,
                int columnFloats) {
    const size_t column = size_t(columnFloats), halfColumn = size_t(columnFloats / 2);
    const __m256 s = _mm256_set1_ps(scale);
    const __m256 o = _mm256_set1_ps(offset);
    int c = 0;
    for (; c + 16 <= columns; c += 16) {
        for (int j = 0; j < 2; ++j) {
            __m256i w[8];   // values 0-7 of columns c + k (low half) and c + 8 + k (high half)
            for (int k = 0; k < 8; ++k) {
                const float* a = first + size_t(c + k) * column + halfColumn * j;
                const float* b = a + 8 * column;
                Fetch(a, column);
                Fetch(b, column);
                const __m256i low = Convert<kTruncate>(_mm256_add_ps(_mm256_mul_ps(LoadTwo(a, b), s), o));
                const __m256i high = Convert<kTruncate>(_mm256_add_ps(_mm256_mul_ps(LoadTwo(a + 4, b + 4), s), o));
                w[k] = _mm256_packs_epi32(low, high);
            }
            // The SSE2 form's transpose in each half: after it, word i holds
            // value i of the sixteen columns, frame row 2i + j.
            const __m256i a0 = _mm256_unpacklo_epi16(w[0], w[1]), a1 = _mm256_unpackhi_epi16(w[0], w[1]);
            const __m256i a2 = _mm256_unpacklo_epi16(w[2], w[3]), a3 = _mm256_unpackhi_epi16(w[2], w[3]);
            const __m256i a4 = _mm256_unpacklo_epi16(w[4], w[5]), a5 = _mm256_unpackhi_epi16(w[4], w[5]);
            const __m256i a6 = _mm256_unpacklo_epi16(w[6], w[7]), a7 = _mm256_unpackhi_epi16(w[6], w[7]);
            const __m256i b0 = _mm256_unpacklo_epi32(a0, a2), b1 = _mm256_unpackhi_epi32(a0, a2);
            const __m256i b2 = _mm256_unpacklo_epi32(a1, a3), b3 = _mm256_unpackhi_epi32(a1, a3);
            const __m256i b4 = _mm256_unpacklo_epi32(a4, a6), b5 = _mm256_unpackhi_epi32(a4, a6);
            const __m256i b6 = _mm256_unpacklo_epi32(a5, a7), b7 = _mm256_unpackhi_epi32(a5, a7);
            const __m256i out[8] = {_mm256_unpacklo_epi64(b0, b4), _mm256_unpackhi_epi64(b0, b4),
                                    _mm256_unpacklo_epi64(b1, b5), _mm256_unpackhi_epi64(b1, b5),
                                    _mm256_unpacklo_epi64(b2, b6), _mm256_unpackhi_epi64(b2, b6),
                                    _mm256_unpacklo_epi64(b3, b7), _mm256_unpackhi_epi64(b3, b7)};
            for (int i = 0; i < 8; ++i)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(rows[2 * i + j] + c), out[i]);
        }
    }
    if (c == columns) return;
    int16_t* rest[kDetailBandRows];
    for (int r = 0; r < kDetailBandRows; ++r) rest[r] = rows[r] + c;
    const float* from = first + size_t(c) * column;
    if constexpr (kTruncate) BandDetailTruncate_sse2(from, columns - c, rest, scale, offset, columnFloats);
    else BandDetailRound_sse2(from, columns - c, rest, scale, offset, columnFloats);
}

}  // namespace

void BandDetailRound_avx2(const float* first, int columns, int16_t* const rows[kDetailBandRows], float scale,
                          float offset, int columnFloats) {
    BandDetail<false>(first, columns, rows, scale, offset, columnFloats);
}

void BandDetailTruncate_avx2(const float* first, int columns, int16_t* const rows[kDetailBandRows], float scale,
                             float offset, int columnFloats) {
    BandDetail<true>(first, columns, rows, scale, offset, columnFloats);
}

}  // namespace quorvane
