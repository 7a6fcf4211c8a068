// Band filter for x86-64 level 3 (AVX2): the SSE2 kernel's arithmetic on
// sixteen 16-bit lanes and eight float lanes at a time. Sixteen pixels are
// three words of sixteen values; each word's float halves (eight values each)
// take the patterns
//     A: Y0 Cb0 Cr0 Y1 Cb1 Cr1 Y2 Cb2    B: Cr2 Y3 Cb3 Cr3 Y4 Cb4 Cr4 Y5
//     C: Cb5 Cr5 Y6 Cb6 Cr6 Y7 Cb7 Cr7
// in the order A B C A B C, so gains and rotation are the same operations on
// the same values as in the narrower forms. The Cb-Cr swap crosses vector
// boundaries at pixels 2 and 5, so each swapped vector is a permutation of
// its own values with one value of a neighbour blended in. A row of width
// 16k pixels is read and written in whole words, never past its last pixel.
#include <immintrin.h>

#include <cstddef>

#include "chroma/band_filter_kernels.h"

namespace quorvane {
namespace {

// As in the SSE2 form: every row fetched 1 KiB ahead.
constexpr ptrdiff_t kPrefetchValues = 512;

// The helpers below run twice per sixteen pixels and pass their results in
// registers only when they are inlined into the row loop; left to the
// compiler, the band step became a call that spilled its vectors.
#define QV_ROW_STEP __attribute__((always_inline)) inline

__m256i LoadWord(const int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

struct GroupConstants {
    __m256i threshold[3];
    __m256 gains[3];     // patterns A, B, C
    __m256 cosines[3];
    __m256 sines[3];
    // Lane orders of the Cb-Cr swap (see GainAndRotate), loaded once per row.
    __m256i swapOrder[3];
};

// The component (0 Y, 1 Cb, 2 Cr) of value i of a group is i % 3.
__m256 Spread(const float* v, int first) {
    float lanes[8];
    for (int i = 0; i < 8; ++i) lanes[i] = v[(first + i) % 3];
    return _mm256_loadu_ps(lanes);
}

GroupConstants MakeConstants(int16_t lumaThreshold, int16_t chromaThreshold, const float* gains,
                             const float* const matrix[4]) {
    GroupConstants k;
    for (int w = 0; w < 3; ++w) {
        int16_t lanes[16];
        for (int i = 0; i < 16; ++i) lanes[i] = (16 * w + i) % 3 == 0 ? lumaThreshold : chromaThreshold;
        k.threshold[w] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes));
        k.gains[w] = Spread(gains, 8 * w);
        k.cosines[w] = Spread(matrix[kRotationCosines], 8 * w);
        k.sines[w] = Spread(matrix[kRotationSines], 8 * w);
    }
    k.swapOrder[0] = _mm256_setr_epi32(0, 2, 1, 3, 5, 4, 6, 7);
    k.swapOrder[1] = _mm256_setr_epi32(0, 1, 3, 2, 4, 6, 5, 7);
    k.swapOrder[2] = _mm256_setr_epi32(1, 0, 2, 4, 3, 5, 7, 6);
    return k;
}

// Threshold means of sixteen lanes as two float vectors (lanes 0-7, 8-15),
// with the same branch-free masks as the narrower forms; the count within 2
// to 8. Words 0 and 2 of a group (bytes 0 and 64 of its 96) fetch ahead:
// consecutive fetches are at most 64 bytes apart, so every cache line of the
// row is fetched at least once (4 fetches per 3 lines, where one per word
// made 2 per line).
template <int N, bool kFetch>
QV_ROW_STEP void ThresholdMeanWord(const int16_t* centre, const int16_t* const* neighbours, ptrdiff_t offset,
                                   __m256i threshold, __m256& low, __m256& high) {
    if constexpr (kFetch) _mm_prefetch(reinterpret_cast<const char*>(centre + offset + kPrefetchValues), _MM_HINT_T0);
    const __m256i c = LoadWord(centre + offset);
    const __m256i lo = _mm256_subs_epi16(c, threshold);
    const __m256i hi = _mm256_adds_epi16(c, threshold);
    __m256i sum = _mm256_adds_epi16(c, c);
    __m256i count = _mm256_set1_epi16(2);
    for (int n = 0; n < N; ++n) {
        if constexpr (kFetch)
            _mm_prefetch(reinterpret_cast<const char*>(neighbours[n] + offset + kPrefetchValues), _MM_HINT_T0);
        const __m256i v = LoadWord(neighbours[n] + offset);
        const __m256i pass = _mm256_and_si256(_mm256_cmpgt_epi16(v, lo), _mm256_cmpgt_epi16(hi, v));
        sum = _mm256_adds_epi16(sum, _mm256_and_si256(pass, v));
        count = _mm256_sub_epi16(count, pass);
    }
    // Exact conversions: sign-extended sums, zero-extended counts.
    const __m256 sumLow = _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(_mm256_castsi256_si128(sum)));
    const __m256 sumHigh = _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(_mm256_extracti128_si256(sum, 1)));
    const __m256 countLow = _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(count)));
    const __m256 countHigh = _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm256_extracti128_si256(count, 1)));
    low = _mm256_mul_ps(sumLow, _mm256_rcp_ps(countLow));
    high = _mm256_mul_ps(sumHigh, _mm256_rcp_ps(countHigh));
}

// Gains and rotation of eight pixels held in patterns A, B, C; converted with
// the rounding mode in force. Lanes that meet a Y in the swap, or whose
// partner is taken from a neighbour only for the lane that needs it, are
// multiplied by a sine of 0 or hold the right partner.
QV_ROW_STEP void GainAndRotate(const __m256 mean[3], const GroupConstants& k, __m256i out[3]) {
    const __m256 a = _mm256_mul_ps(mean[0], k.gains[0]);
    const __m256 b = _mm256_mul_ps(mean[1], k.gains[1]);
    const __m256 c = _mm256_mul_ps(mean[2], k.gains[2]);
    // A: Cb0<->Cr0, Cb1<->Cr1, Cb2 (lane 7) <- Cr2 (b lane 0).
    const __m256 swapA = _mm256_blend_ps(_mm256_permutevar8x32_ps(a, k.swapOrder[0]),
                                         _mm256_permutevar8x32_ps(b, _mm256_set1_epi32(0)), 0x80);
    // B: Cr2 (lane 0) <- Cb2 (a lane 7), Cb3<->Cr3, Cb4<->Cr4, Y5 lane 7.
    const __m256 swapB = _mm256_blend_ps(_mm256_permutevar8x32_ps(b, k.swapOrder[1]),
                                         _mm256_permutevar8x32_ps(a, _mm256_set1_epi32(7)), 0x01);
    // C: Cb5 (lane 0) <-> Cr5 (lane 1), Cb6<->Cr6, Cb7<->Cr7.
    const __m256 swapC = _mm256_permutevar8x32_ps(c, k.swapOrder[2]);
    out[0] = _mm256_cvtps_epi32(_mm256_add_ps(_mm256_mul_ps(a, k.cosines[0]), _mm256_mul_ps(swapA, k.sines[0])));
    out[1] = _mm256_cvtps_epi32(_mm256_add_ps(_mm256_mul_ps(b, k.cosines[1]), _mm256_mul_ps(swapB, k.sines[1])));
    out[2] = _mm256_cvtps_epi32(_mm256_add_ps(_mm256_mul_ps(c, k.cosines[2]), _mm256_mul_ps(swapC, k.sines[2])));
}

// Saturating pack of two vectors of eight int32 into sixteen int16 in value
// order (the pack works within 128-bit halves; the permute restores order).
QV_ROW_STEP __m256i PackInOrder(__m256i x, __m256i y) {
    return _mm256_permute4x64_epi64(_mm256_packs_epi32(x, y), _MM_SHUFFLE(3, 1, 2, 0));
}

template <int N>
QV_ROW_STEP void FilterBand(const int16_t* centre, const int16_t* const* neighbours, ptrdiff_t offset,
                            const GroupConstants& k, __m256i out[3]) {
    __m256 mean[6];
    ThresholdMeanWord<N, true>(centre, neighbours, offset, k.threshold[0], mean[0], mean[1]);
    ThresholdMeanWord<N, false>(centre, neighbours, offset + 16, k.threshold[1], mean[2], mean[3]);
    ThresholdMeanWord<N, true>(centre, neighbours, offset + 32, k.threshold[2], mean[4], mean[5]);
    __m256i first[3], second[3];   // int32 results of pixels 0-7 and 8-15
    GainAndRotate(mean, k, first);
    GainAndRotate(mean + 3, k, second);
    out[0] = PackInOrder(first[0], first[1]);
    out[1] = PackInOrder(first[2], second[0]);
    out[2] = PackInOrder(second[1], second[2]);
}

struct StoreFiltered {
    unsigned char* out;
    void operator()(ptrdiff_t offset, const __m256i word[3]) const {
        for (int w = 0; w < 3; ++w)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * offset + 32 * w), word[w]);
    }
};

// Sixteen pixels finished in the word layout. The chroma of every lane is
// clamped to -4094..4094 and looked up with gathers of 32 bits at 2-byte
// steps (the low half is the entry; the high half, the next entry, at most
// entry 8190 of the 8192, is dropped); the Y lanes instead take the word plus
// the detail, placed by a byte shuffle, and a blend keeps the right one of
// each lane. Gathered Y lanes and shuffled chroma lanes are discarded.
struct OutputLayout {
    // Per word: detail index each 128-bit half starts from (kept inside the
    // row's 16 values) and the shuffle that places its values on the Y lanes.
    int start[3][2];
    __m256i place[3];
    __m256i lumaLanes[3];
};

OutputLayout MakeOutputLayout() {
    OutputLayout layout;
    for (int w = 0; w < 3; ++w) {
        alignas(32) int8_t place[32];
        alignas(32) int16_t luma[16];
        for (int half = 0; half < 2; ++half) {
            const int s = 16 * w + 8 * half;   // first value of the half
            const int first = (s + 2) / 3;     // first pixel whose Y lies in it
            const int start = first < 8 ? first : 8;
            layout.start[w][half] = start;
            for (int j = 0; j < 8; ++j) {
                const bool y = (s + j) % 3 == 0;
                const int index = (s + j) / 3 - start;
                place[16 * half + 2 * j] = y ? int8_t(2 * index) : int8_t(-128);
                place[16 * half + 2 * j + 1] = y ? int8_t(2 * index + 1) : int8_t(-128);
                luma[8 * half + j] = y ? int16_t(-1) : int16_t(0);
            }
        }
        layout.place[w] = _mm256_load_si256(reinterpret_cast<const __m256i*>(place));
        layout.lumaLanes[w] = _mm256_load_si256(reinterpret_cast<const __m256i*>(luma));
    }
    return layout;
}

struct StoreOutput {
    YcPixel* out;
    const int16_t* detail;
    const int16_t* gammaZero;
    OutputLayout layout = MakeOutputLayout();

    void operator()(ptrdiff_t offset, const __m256i word[3]) const {
        const ptrdiff_t x = offset / 3;
        const __m256i lo = _mm256_set1_epi16(-4094), hi = _mm256_set1_epi16(4094);
        const __m256i low16 = _mm256_set1_epi32(0xFFFF);
        const int* table = reinterpret_cast<const int*>(gammaZero);
        for (int w = 0; w < 3; ++w) {
            const __m256i c = _mm256_min_epi16(_mm256_max_epi16(word[w], lo), hi);
            const __m256i first = _mm256_i32gather_epi32(table, _mm256_cvtepi16_epi32(_mm256_castsi256_si128(c)), 2);
            const __m256i second =
                _mm256_i32gather_epi32(table, _mm256_cvtepi16_epi32(_mm256_extracti128_si256(c, 1)), 2);
            const __m256i chroma = _mm256_permute4x64_epi64(
                _mm256_packus_epi32(_mm256_and_si256(first, low16), _mm256_and_si256(second, low16)),
                _MM_SHUFFLE(3, 1, 2, 0));
            const __m256i d = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(detail + x + layout.start[w][1]),
                                                  reinterpret_cast<const __m128i*>(detail + x + layout.start[w][0]));
            const __m256i luma = _mm256_add_epi16(word[w], _mm256_shuffle_epi8(d, layout.place[w]));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x) + w,
                                _mm256_blendv_epi8(chroma, luma, layout.lumaLanes[w]));
        }
    }
};

template <int N, typename Store>
void FilterRow(const BandFilterRow& row, const GroupConstants& smooth, const GroupConstants& detail,
               const Store& store) {
    for (int x = 0; x < row.width; x += 16) {
        const ptrdiff_t offset = ptrdiff_t(3) * x;
        __m256i s[3], d[3];
        FilterBand<N>(row.smooth, row.smoothNeighbour, offset, smooth, s);
        FilterBand<N>(row.detail, row.detailNeighbour, offset, detail, d);
        const __m256i sum[3] = {_mm256_adds_epi16(s[0], d[0]), _mm256_adds_epi16(s[1], d[1]),
                                _mm256_adds_epi16(s[2], d[2])};
        store(offset, sum);
    }
}

template <typename Store>
void FilterRowOf(const BandFilterRow& row, BandThresholds thresholds, const float* const matrix[4],
                 const Store& store) {
    const GroupConstants smooth = MakeConstants(thresholds.luma, thresholds.chroma, matrix[kSmoothGains], matrix);
    const GroupConstants detail = MakeConstants(0, thresholds.chroma, matrix[kDetailGains], matrix);
    switch (row.neighbours) {
        case 0: FilterRow<0>(row, smooth, detail, store); break;
        case 1: FilterRow<1>(row, smooth, detail, store); break;
        case 2: FilterRow<2>(row, smooth, detail, store); break;
        case 3: FilterRow<3>(row, smooth, detail, store); break;
        case 4: FilterRow<4>(row, smooth, detail, store); break;
        case 5: FilterRow<5>(row, smooth, detail, store); break;
        default: FilterRow<6>(row, smooth, detail, store); break;
    }
}

}  // namespace

void TemporalBandFilterRow_avx2(const BandFilterRow& row, BandThresholds thresholds, const float* const matrix[4]) {
    FilterRowOf(row, thresholds, matrix, StoreFiltered{reinterpret_cast<unsigned char*>(row.out)});
}

void TemporalBandFilterOutputRow_avx2(const BandFilterRow& row, BandThresholds thresholds,
                                      const float* const matrix[4], const int16_t* detail,
                                      const int16_t* gammaZero) {
    FilterRowOf(row, thresholds, matrix, StoreOutput{row.out, detail, gammaZero});
}

}  // namespace quorvane
