// Band filter for x86-64 builds (SSE2): the MMX/SSE kernel's
// arithmetic on eight 16-bit lanes at a time. Eight pixels are three words
// of eight values,
//     word 0: Y0 Cb0 Cr0 Y1 Cb1 Cr1 Y2 Cb2
//     word 1: Cr2 Y3 Cb3 Cr3 Y4 Cb4 Cr4 Y5
//     word 2: Cb5 Cr5 Y6 Cb6 Cr6 Y7 Cb7 Cr7
// and their float halves repeat the three four-lane patterns of the MMX
// kernel twice (Y Cb Cr Y, Cb Cr Y Cb, Cr Y Cb Cr), so gains and rotation
// are the same operations on the same values. A row of width 8k pixels is
// read and written in whole words, never past its last pixel. The fused form
// finishes each group's output pixels while its values are in registers.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/chroma/band_filter_kernels.h"

namespace quorvane {
namespace sse2 {
namespace {

#include "engine/chroma/colour_lanes_sse.h"

// Up to 14 image rows are read side by side, more streams than the hardware
// prefetchers follow reliably: each row is fetched 1 KiB ahead. A prefetch
// past the images' end cannot fault.
constexpr ptrdiff_t kPrefetchValues = 512;

__m128i LoadWord(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

struct GroupConstants {
    __m128i threshold[3];
    __m128 gains[3];     // the three four-lane patterns
    __m128 cosines[3];
    __m128 sines[3];
};

GroupConstants MakeConstants(int16_t lumaThreshold, int16_t chromaThreshold, const float* gains,
                             const float* const matrix[4]) {
    GroupConstants k;
    const int16_t ty = lumaThreshold, tc = chromaThreshold;
    k.threshold[0] = _mm_setr_epi16(ty, tc, tc, ty, tc, tc, ty, tc);
    k.threshold[1] = _mm_setr_epi16(tc, ty, tc, tc, ty, tc, tc, ty);
    k.threshold[2] = _mm_setr_epi16(tc, tc, ty, tc, tc, ty, tc, tc);
    SpreadVector(gains, k.gains);
    SpreadVector(matrix[kRotationCosines], k.cosines);
    SpreadVector(matrix[kRotationSines], k.sines);
    return k;
}

// Threshold means of eight lanes as two float vectors (lanes 0-3, 4-7); the
// same branch-free masks as the MMX kernel, the count within 2 to 8.
template <int N>
void ThresholdMeanWord(const int16_t* centre, const int16_t* const* neighbours, ptrdiff_t offset,
                       __m128i threshold, __m128& low, __m128& high) {
    _mm_prefetch(reinterpret_cast<const char*>(centre + offset + kPrefetchValues), _MM_HINT_T0);
    const __m128i c = LoadWord(centre + offset);
    const __m128i lo = _mm_subs_epi16(c, threshold);
    const __m128i hi = _mm_adds_epi16(c, threshold);
    __m128i sum = _mm_adds_epi16(c, c);
    __m128i count = _mm_set1_epi16(2);
    for (int n = 0; n < N; ++n) {
        _mm_prefetch(reinterpret_cast<const char*>(neighbours[n] + offset + kPrefetchValues), _MM_HINT_T0);
        const __m128i v = LoadWord(neighbours[n] + offset);
        const __m128i pass = _mm_and_si128(_mm_cmpgt_epi16(v, lo), _mm_cmpgt_epi16(hi, v));
        sum = _mm_adds_epi16(sum, _mm_and_si128(pass, v));
        count = _mm_sub_epi16(count, pass);
    }
    // Exact conversions: sign-extended sums, zero-extended counts.
    const __m128i zero = _mm_setzero_si128();
    const __m128 sumLow = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(sum, sum), 16));
    const __m128 sumHigh = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(sum, sum), 16));
    const __m128 countLow = _mm_cvtepi32_ps(_mm_unpacklo_epi16(count, zero));
    const __m128 countHigh = _mm_cvtepi32_ps(_mm_unpackhi_epi16(count, zero));
    low = _mm_mul_ps(sumLow, _mm_rcp_ps(countLow));
    high = _mm_mul_ps(sumHigh, _mm_rcp_ps(countHigh));
}

// Gains and rotation of four pixels held in the three patterns, as in the
// MMX kernel; converted with the rounding mode in force.
void GainAndRotate(const __m128 mean[3], const GroupConstants& k, __m128i out[3]) {
    const __m128 a = _mm_mul_ps(mean[0], k.gains[0]);
    const __m128 b = _mm_mul_ps(mean[1], k.gains[1]);
    const __m128 c = _mm_mul_ps(mean[2], k.gains[2]);
    const __m128 swapA = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 1, 2, 0));
    const __m128 swapB = _mm_shuffle_ps(b, c, _MM_SHUFFLE(0, 0, 0, 1));
    const __m128 swapC = _mm_shuffle_ps(b, c, _MM_SHUFFLE(2, 3, 3, 3));
    out[0] = _mm_cvtps_epi32(_mm_add_ps(_mm_mul_ps(a, k.cosines[0]), _mm_mul_ps(swapA, k.sines[0])));
    out[1] = _mm_cvtps_epi32(_mm_add_ps(_mm_mul_ps(b, k.cosines[1]), _mm_mul_ps(swapB, k.sines[1])));
    out[2] = _mm_cvtps_epi32(_mm_add_ps(_mm_mul_ps(c, k.cosines[2]), _mm_mul_ps(swapC, k.sines[2])));
}

template <int N>
void FilterBand(const int16_t* centre, const int16_t* const* neighbours, ptrdiff_t offset,
                const GroupConstants& k, __m128i out[3]) {
    __m128 mean[6];
    for (int w = 0; w < 3; ++w)
        ThresholdMeanWord<N>(centre, neighbours, offset + 8 * w, k.threshold[w], mean[2 * w], mean[2 * w + 1]);
    __m128i first[3], second[3];   // int32 results of pixels 0-3 and 4-7
    GainAndRotate(mean, k, first);
    GainAndRotate(mean + 3, k, second);
    // Saturating packs bring the six int32 vectors back to three words in
    // value order.
    out[0] = _mm_packs_epi32(first[0], first[1]);
    out[1] = _mm_packs_epi32(first[2], second[0]);
    out[2] = _mm_packs_epi32(second[1], second[2]);
}

// Final pixels of a group of eight filtered pixels, held in the three words
// as above. The luma lanes get the detail added modulo 65536 (the detail is
// placed on them, the other lanes get 0) and the words are stored whole; the
// chroma, clamped to -4094..4094 in all lanes at once (the Y lanes' clamped
// values are not used), which keeps every lookup inside the table around
// gammaZero, then overwrites each pixel's Cb and Cr with one 4-byte store.
void StoreOutputPixels(const __m128i word[3], const int16_t* detail, const int16_t* gammaZero,
                       YcPixel* out) {
    const __m128i zero = _mm_setzero_si128();
    __m128i spread[3];
    spread[0] = _mm_insert_epi16(_mm_insert_epi16(_mm_insert_epi16(zero, detail[0], 0), detail[1], 3), detail[2], 6);
    spread[1] = _mm_insert_epi16(_mm_insert_epi16(_mm_insert_epi16(zero, detail[3], 1), detail[4], 4), detail[5], 7);
    spread[2] = _mm_insert_epi16(_mm_insert_epi16(zero, detail[6], 2), detail[7], 5);
    const __m128i lo = _mm_set1_epi16(-4094), hi = _mm_set1_epi16(4094);
    alignas(16) int16_t clamped[24];
    __m128i* o = reinterpret_cast<__m128i*>(out);
    for (int k = 0; k < 3; ++k) {
        _mm_storeu_si128(o + k, _mm_add_epi16(word[k], spread[k]));
        _mm_store_si128(reinterpret_cast<__m128i*>(clamped) + k, _mm_min_epi16(_mm_max_epi16(word[k], lo), hi));
    }
    for (int p = 0; p < 8; ++p) {
        const uint32_t chroma =
            uint32_t(uint16_t(gammaZero[clamped[3 * p + 1]])) | uint32_t(uint16_t(gammaZero[clamped[3 * p + 2]])) << 16;
        std::memcpy(&out[p].cb, &chroma, 4);
    }
}

// Stores a group's filtered values as they are (the temp buffer's pixels).
struct StoreFiltered {
    unsigned char* out;
    void operator()(ptrdiff_t offset, const __m128i word[3]) const {
        for (int w = 0; w < 3; ++w)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * offset + 16 * w), word[w]);
    }
};

// Finishes a group's pixels at once: luma detail added, chroma through the
// gamma table.
struct StoreOutput {
    YcPixel* out;
    const int16_t* detail;
    const int16_t* gammaZero;
    void operator()(ptrdiff_t offset, const __m128i word[3]) const {
        const ptrdiff_t x = offset / 3;
        StoreOutputPixels(word, detail + x, gammaZero, out + x);
    }
};

template <int N, typename Store>
void FilterRow(const BandFilterRow& row, const GroupConstants& smooth, const GroupConstants& detail,
               const Store& store) {
    for (int x = 0; x < row.width; x += 8) {
        const ptrdiff_t offset = ptrdiff_t(3) * x;
        __m128i s[3], d[3];
        FilterBand<N>(row.smooth, row.smoothNeighbour, offset, smooth, s);
        FilterBand<N>(row.detail, row.detailNeighbour, offset, detail, d);
        const __m128i sum[3] = {_mm_adds_epi16(s[0], d[0]), _mm_adds_epi16(s[1], d[1]), _mm_adds_epi16(s[2], d[2])};
        store(offset, sum);
    }
}

template <typename Store>
void FilterRowOf(const BandFilterRow& row, BandThresholds thresholds, const float* const matrix[4],
                 const Store& store) {
    const GroupConstants smooth = MakeConstants(thresholds.luma, thresholds.chroma, matrix[kSmoothGains], matrix);
    const GroupConstants detail = MakeConstants(0, thresholds.chroma, matrix[kDetailGains], matrix);
    WithNeighbourCount(row.neighbours, [&](auto n) { FilterRow<decltype(n)::value>(row, smooth, detail, store); });
}

}  // namespace
}  // namespace sse2

void TemporalBandFilterRow_sse2(const BandFilterRow& row, BandThresholds thresholds, const float* const matrix[4]) {
    sse2::FilterRowOf(row, thresholds, matrix, sse2::StoreFiltered{reinterpret_cast<unsigned char*>(row.out)});
}

void TemporalBandFilterOutputRow_sse2(const BandFilterRow& row, BandThresholds thresholds,
                                      const float* const matrix[4], const int16_t* detail,
                                      const int16_t* gammaZero) {
    sse2::FilterRowOf(row, thresholds, matrix, sse2::StoreOutput{row.out, detail, gammaZero});
}

}  // namespace quorvane
