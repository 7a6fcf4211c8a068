// Band filter for x86-64 level 3 (AVX2), on the planar slot rows of that
// level (engine/lifecycle/slot_layout.h). Sixteen pixels are a word of sixteen Y
// and two words of eight Cb, Cr pairs in the smooth row, and two pair words
// in the detail row; every lane of a word takes
// the same threshold, and gains and rotation are a per-lane product and the
// pair swap (Cb <-> Cr, a permute within each pair of floats). Each value
// goes through the same operations as in the narrower forms, so the bytes
// are theirs. The detail band has no Y word: its Y is not read (gain 0).
// The finished words are interleaved into pixels as they are stored. A row
// of width 16k pixels is read and written in whole words.
#include <immintrin.h>

#include <algorithm>
#include <cstddef>

#include "engine/chroma/band_filter_kernels.h"
#include "engine/chroma/output_kernels.h"
#include "engine/lifecycle/slot_layout.h"
#include "engine/lifecycle/slot_layout_avx2.h"

namespace quorvane {
namespace avx2 {
namespace {

// Every row fetched 1 KiB ahead: up to 14 rows are read side by side,
// more than the hardware prefetchers follow reliably. A prefetch past the
// images' end cannot fault.
constexpr ptrdiff_t kPrefetchValues = 512;

// The helpers below run several times per sixteen pixels and pass their
// results in registers only when they are inlined into the row loop.
#define QV_ROW_STEP __attribute__((always_inline)) inline

QV_ROW_STEP __m256i LoadWord(const int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

// Threshold, gains and rotation of one kind of word: Y words (every lane
// the same) or pair words (lanes alternating Cb, Cr).
struct WordConstants {
    __m256i threshold;
    __m256 gains, cosines, sines;
};

WordConstants MakeConstants(int16_t threshold, const float* gains, const float* const matrix[4], bool pairs) {
    WordConstants k;
    k.threshold = _mm256_set1_epi16(threshold);
    auto spread = [&](const float* v) {
        return pairs ? _mm256_setr_ps(v[1], v[2], v[1], v[2], v[1], v[2], v[1], v[2]) : _mm256_set1_ps(v[0]);
    };
    k.gains = spread(gains);
    k.cosines = spread(matrix[kRotationCosines]);
    k.sines = spread(matrix[kRotationSines]);
    return k;
}

// The threshold mean of sixteen lanes as two float vectors (lanes 0-7,
// 8-15), count within 2 to 8.
//
// The test lo < v < hi (lo = C - T and hi = C + T, both saturated) is one
// comparison: it holds exactly when v - (lo + 1), taken modulo 2^16, is below
// hi - lo - 1 as an unsigned number (below 0, that is never, when hi = lo).
// Adding 0x8000 to both sides turns that into a signed comparison. No v
// wraps into the range from below: that would need v < hi - 65536, below
// -32768. hi - lo is at most 65534, exact as an unsigned 16-bit number, for
// every threshold 0..32767.
template <int N>
QV_ROW_STEP void ThresholdMeanOf(__m256i c, const __m256i* neighbours, __m256i threshold, __m256& low,
                                 __m256& high) {
    const __m256i lo = _mm256_subs_epi16(c, threshold);
    const __m256i hi = _mm256_adds_epi16(c, threshold);
    const __m256i base = _mm256_add_epi16(lo, _mm256_set1_epi16(int16_t(-32767)));   // lo + 1 + 0x8000
    const __m256i limit = _mm256_xor_si256(_mm256_subs_epu16(_mm256_sub_epi16(hi, lo), _mm256_set1_epi16(1)),
                                           _mm256_set1_epi16(int16_t(-32768)));
    __m256i sum = _mm256_adds_epi16(c, c);
    __m256i count = _mm256_set1_epi16(2);
    for (int n = 0; n < N; ++n) {
        const __m256i v = neighbours[n];
        const __m256i pass = _mm256_cmpgt_epi16(limit, _mm256_sub_epi16(v, base));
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

// Each row fetched `ahead` values on (none where ahead is 0).
template <int N>
QV_ROW_STEP void ThresholdMeanWord(const int16_t* centre, const int16_t* const* neighbours, ptrdiff_t offset,
                                   __m256i threshold, ptrdiff_t ahead, __m256& low, __m256& high) {
    if (ahead) _mm_prefetch(reinterpret_cast<const char*>(centre + offset + ahead), _MM_HINT_T0);
    __m256i v[N > 0 ? N : 1];
    for (int n = 0; n < N; ++n) {
        if (ahead) _mm_prefetch(reinterpret_cast<const char*>(neighbours[n] + offset + ahead), _MM_HINT_T0);
        v[n] = LoadWord(neighbours[n] + offset);
    }
    ThresholdMeanOf<N>(LoadWord(centre + offset), v, threshold, low, high);
}

// Gained mean times the cosines plus its partner times the sines, converted
// with the rounding mode in force. A Y lane is its own partner (the swap
// leaves Y in place); a pair lane's partner is the other value of its pair.
// Without kRotate (a matrix of cosines 1 and sines 0, which the neutral hue
// gives) the gained mean is converted as it is: a x 1 is a, the partner
// times a zero sine is a zero (the gained means are finite), and a plus a
// zero is a, or a zero where a is one, which converts to 0 either way.
template <bool kRotate>
QV_ROW_STEP __m256i GainAndRotate(__m256 mean, const WordConstants& k, bool pairs) {
    const __m256 a = _mm256_mul_ps(mean, k.gains);
    if constexpr (!kRotate) return _mm256_cvtps_epi32(a);
    const __m256 partner = pairs ? _mm256_permute_ps(a, _MM_SHUFFLE(2, 3, 0, 1)) : a;
    return _mm256_cvtps_epi32(_mm256_add_ps(_mm256_mul_ps(a, k.cosines), _mm256_mul_ps(partner, k.sines)));
}

// Saturating pack of two vectors of eight int32 into sixteen int16 in value
// order (the pack works within 128-bit halves; the permute restores order).
QV_ROW_STEP __m256i PackInOrder(__m256i x, __m256i y) {
    return _mm256_permute4x64_epi64(_mm256_packs_epi32(x, y), _MM_SHUFFLE(3, 1, 2, 0));
}

// One word of a band: the threshold mean, gains and rotation, back to int16.
template <int N, bool kRotate>
QV_ROW_STEP __m256i FilterWord(const int16_t* centre, const int16_t* const* neighbours, ptrdiff_t offset,
                               const WordConstants& k, bool pairs, ptrdiff_t ahead) {
    __m256 low, high;
    ThresholdMeanWord<N>(centre, neighbours, offset, k.threshold, ahead, low, high);
    return PackInOrder(GainAndRotate<kRotate>(low, k, pairs), GainAndRotate<kRotate>(high, k, pairs));
}

// One word of both frames of a pair: the window's 2R + 2 words loaded once,
// then each frame's mean over its own centre and neighbours (in the single
// row's visiting order), gains and rotation.
template <int R, bool kRotate>
QV_ROW_STEP void FilterWordPair(const int16_t* const* rows, ptrdiff_t offset, const WordConstants& k, bool pairs,
                                ptrdiff_t ahead, __m256i (&out)[2]) {
    __m256i v[2 * R + 2];
    for (int i = 0; i < 2 * R + 2; ++i) {
        if (ahead) _mm_prefetch(reinterpret_cast<const char*>(rows[i] + offset + ahead), _MM_HINT_T0);
        v[i] = LoadWord(rows[i] + offset);
    }
    for (int o = 0; o < 2; ++o) {
        const int c = R + o;
        __m256i neighbours[2 * R];
        for (int d = 1; d <= R; ++d) {
            neighbours[2 * d - 2] = v[c - d];
            neighbours[2 * d - 1] = v[c + d];
        }
        __m256 low, high;
        ThresholdMeanOf<2 * R>(v[c], neighbours, k.threshold, low, high);
        out[o] = PackInOrder(GainAndRotate<kRotate>(low, k, pairs), GainAndRotate<kRotate>(high, k, pairs));
    }
}

struct RowConstants {
    WordConstants smoothY, smoothPairs, detailPairs;
    const Interleave& interleave;
    // Whether the matrix rotates at all (see GainAndRotate).
    bool rotate;
};

// The shuffles are the same for every row: built once.
const Interleave& Interleaving() {
    static const Interleave interleave;
    return interleave;
}

// The interleaved words of sixteen filtered pixels into the temp row.
struct StoreFiltered {
    YcPixel* out;
    void operator()(int x, __m256i y, __m256i p0, __m256i p1, const Interleave& interleave) const {
        __m256i word[3];
        interleave(y, p0, p1, word);
        for (int w = 0; w < 3; ++w) _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x) + w, word[w]);
    }
};

// Sixteen pixels finished: Y plus the luma detail (wrapping, as the output
// stage adds), and each chroma value clamped to -4094..4094 and looked up
// with gathers of 32 bits at 2-byte steps (the low half is the entry; the
// high half, the next entry, at most entry 8190 of the 8192, is dropped).
// With kLinearGamma the table is the identity clamped at its end value
// (GammaIsClampedIdentity), and clamping the chroma there gives its entry
// with no lookup.
template <bool kLinearGamma>
struct StoreOutput {
    YcPixel* out;
    const int16_t* detail;
    const int16_t* gammaZero;

    QV_ROW_STEP __m256i Gamma(__m256i chroma) const {
        if constexpr (kLinearGamma) {
            const __m256i end = _mm256_set1_epi16(gammaZero[kGammaEnd]);
            return _mm256_min_epi16(_mm256_max_epi16(chroma, _mm256_sub_epi16(_mm256_setzero_si256(), end)), end);
        }
        const __m256i c = _mm256_min_epi16(_mm256_max_epi16(chroma, _mm256_set1_epi16(-4094)), _mm256_set1_epi16(4094));
        const int* table = reinterpret_cast<const int*>(gammaZero);
        const __m256i low16 = _mm256_set1_epi32(0xFFFF);
        const __m256i first = _mm256_i32gather_epi32(table, _mm256_cvtepi16_epi32(_mm256_castsi256_si128(c)), 2);
        const __m256i second = _mm256_i32gather_epi32(table, _mm256_cvtepi16_epi32(_mm256_extracti128_si256(c, 1)), 2);
        return _mm256_permute4x64_epi64(
            _mm256_packus_epi32(_mm256_and_si256(first, low16), _mm256_and_si256(second, low16)),
            _MM_SHUFFLE(3, 1, 2, 0));
    }

    void operator()(int x, __m256i y, __m256i p0, __m256i p1, const Interleave& interleave) const {
        const __m256i luma = _mm256_add_epi16(y, LoadWord(detail + x));
        __m256i word[3];
        interleave(luma, Gamma(p0), Gamma(p1), word);
        for (int w = 0; w < 3; ++w) _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x) + w, word[w]);
    }
};

// One word of each of n frames' rows.
template <int n>
struct Words {
    __m256i of[n];
};

// Sixteen pixels are one block of each row: the smooth block's Y word and
// two pair words from value 3x, the detail block's two pair words from 2x.
// The smooth block is fetched ahead at its first and its last word (96 bytes
// per step, so every line is fetched), the detail block at its first,
// kPrefetchValues on or into the next row (RowFetch).
// word(detail, offset, constants, pairs, ahead) filters one word of the
// smooth or the detail rows for each of the kFrames frames (fetching ahead
// where ahead is not 0), and store[o] finishes frame o's sixteen pixels.
template <int kFrames, typename Word, typename Store>
QV_ROW_STEP void FilterBlocks(int width, ptrdiff_t rowValues, const RowConstants& k, Word word, const Store* store) {
    const RowFetch smoothFetch{3 * ptrdiff_t(width), rowValues, kPrefetchValues};
    const RowFetch detailFetch{2 * ptrdiff_t(width), rowValues, kPrefetchValues};
    for (int x = 0; x < width; x += kPlanarBlockCells) {
        const ptrdiff_t s = 3 * ptrdiff_t(x), d = 2 * ptrdiff_t(x);
        const Words<kFrames> y = word(false, s, k.smoothY, false, smoothFetch.At(s));
        const Words<kFrames> s0 = word(false, s + 16, k.smoothPairs, true, 0);
        const Words<kFrames> s1 = word(false, s + 32, k.smoothPairs, true, smoothFetch.At(s + 32));
        const Words<kFrames> d0 = word(true, d, k.detailPairs, true, detailFetch.At(d));
        const Words<kFrames> d1 = word(true, d + 16, k.detailPairs, true, 0);
        for (int o = 0; o < kFrames; ++o)
            store[o](x, y.of[o], _mm256_adds_epi16(s0.of[o], d0.of[o]), _mm256_adds_epi16(s1.of[o], d1.of[o]),
                     k.interleave);
    }
}

template <int N, bool kRotate, typename Store>
void FilterRow(const BandFilterRow& row, const RowConstants& k, const Store& store) {
    FilterBlocks<1>(
        row.width, row.rowValues, k,
        [&](bool detail, ptrdiff_t offset, const WordConstants& c, bool pairs, ptrdiff_t ahead)
            __attribute__((always_inline)) {
                return Words<1>{{FilterWord<N, kRotate>(detail ? row.detail : row.smooth,
                                               detail ? row.detailNeighbour : row.smoothNeighbour, offset, c, pairs,
                                               ahead)}};
            },
        &store);
}

// The pair's row: each word of the window loaded once for both frames.
template <int R, bool kRotate, typename Store>
void FilterRowPair(const BandFilterPairRow& row, const RowConstants& k, const Store (&store)[2]) {
    FilterBlocks<2>(
        row.width, row.rowValues, k,
        [&](bool detail, ptrdiff_t offset, const WordConstants& c, bool pairs, ptrdiff_t ahead)
            __attribute__((always_inline)) {
                Words<2> words;
                FilterWordPair<R, kRotate>(detail ? row.detail : row.smooth, offset, c, pairs, ahead, words.of);
                return words;
            },
        store);
}

RowConstants MakeRowConstants(BandThresholds thresholds, const float* const matrix[4]) {
    return {MakeConstants(thresholds.luma, matrix[kSmoothGains], matrix, false),
            MakeConstants(thresholds.chroma, matrix[kSmoothGains], matrix, true),
            MakeConstants(thresholds.chroma, matrix[kDetailGains], matrix, true), Interleaving(), MatrixRotates(matrix)};
}

#include "engine/chroma/band_filter_rows_wide.h"

}  // namespace
}  // namespace avx2

void TemporalBandFilterRow_avx2(const BandFilterRow& row, BandThresholds thresholds, const float* const matrix[4]) {
    avx2::FilterRowOf(row, thresholds, matrix, avx2::StoreFiltered{row.out});
}

void TemporalBandFilterOutputRow_avx2(const BandFilterRow& row, BandThresholds thresholds,
                                      const float* const matrix[4], const int16_t* detail, const int16_t* gammaZero) {
    avx2::FilterRowOf(row, thresholds, matrix, avx2::StoreOutput<false>{row.out, detail, gammaZero});
}

void TemporalBandFilterOutputRowLinearGamma_avx2(const BandFilterRow& row, BandThresholds thresholds,
                                                 const float* const matrix[4], const int16_t* detail,
                                                 const int16_t* gammaZero) {
    avx2::FilterRowOf(row, thresholds, matrix, avx2::StoreOutput<true>{row.out, detail, gammaZero});
}

void TemporalBandFilterOutputRowPair_avx2(const BandFilterPairRow& row, BandThresholds thresholds,
                                          const float* const matrix[4], const int16_t* gammaZero) {
    avx2::FilterRowPairOf<false>(row, thresholds, matrix, gammaZero);
}

void TemporalBandFilterOutputRowPairLinearGamma_avx2(const BandFilterPairRow& row, BandThresholds thresholds,
                                                     const float* const matrix[4], const int16_t* gammaZero) {
    avx2::FilterRowPairOf<true>(row, thresholds, matrix, gammaZero);
}

}  // namespace quorvane
