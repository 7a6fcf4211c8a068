// Band filter for x86-64 level 3 on processors with AVX-512 (F, BW and VL:
// Avx512Usable()), on the planar slot rows of that level
// (engine/lifecycle/slot_layout.h). Sixteen pixels are one block: the
// smooth row's sixteen Y (a 256-bit word) and sixteen Cb, Cr pairs (one
// 512-bit word), and the detail row's sixteen pairs (one 512-bit word).
//
// The comparisons go to mask registers, so a neighbour costs a
// subtraction, a comparison and two masked adds for up to 32 values, where
// the AVX2 form spends five operations on 16. The means, gains and rotation
// are the same operations on the same values as in the AVX2 form, sixteen
// floats at a time: the reciprocal of a count comes from a table of the
// counts' reciprocal estimates that each row builds with the same
// instruction (rcpps), so the bytes are the AVX2 form's.

// GCC 12's AVX-512 intrinsics start many results from an undefined register
// written as a variable initialized from itself, which its uninitialized-use
// warnings then report wherever they are inlined: off for this unit.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

#include <algorithm>
#include <cstddef>

#include "engine/chroma/band_filter_kernels.h"
#include "engine/chroma/output_kernels.h"
#include "engine/lifecycle/slot_layout.h"

namespace quorvane {
namespace avx512 {
namespace {

// Every row fetched 1 KiB ahead, as in the AVX2 form.
constexpr ptrdiff_t kPrefetchValues = 512;

// The helpers below run several times per block and pass their results in
// registers only when they are inlined into the row loop.
#define QV_ROW_STEP __attribute__((always_inline)) inline

// The two word widths: sixteen lanes (the Y word) and 32 (the pair words),
// with the same operations under the same names.
struct Word16 {
    using Word = __m256i;
    using Mask = __mmask16;
    static QV_ROW_STEP Word Load(const int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static QV_ROW_STEP Word Set(int16_t v) { return _mm256_set1_epi16(v); }
    static QV_ROW_STEP Word Add(Word a, Word b) { return _mm256_add_epi16(a, b); }
    static QV_ROW_STEP Word Sub(Word a, Word b) { return _mm256_sub_epi16(a, b); }
    static QV_ROW_STEP Word AddSat(Word a, Word b) { return _mm256_adds_epi16(a, b); }
    static QV_ROW_STEP Word SubSat(Word a, Word b) { return _mm256_subs_epi16(a, b); }
    static QV_ROW_STEP Word SubSatUnsigned(Word a, Word b) { return _mm256_subs_epu16(a, b); }
    static QV_ROW_STEP Mask BelowUnsigned(Word a, Word b) { return _mm256_cmplt_epu16_mask(a, b); }
    static QV_ROW_STEP Word MaskAddSat(Word a, Mask k, Word b) { return _mm256_mask_adds_epi16(a, k, a, b); }
    static QV_ROW_STEP Word MaskAdd(Word a, Mask k, Word b) { return _mm256_mask_add_epi16(a, k, a, b); }
};

struct Word32 {
    using Word = __m512i;
    using Mask = __mmask32;
    static QV_ROW_STEP Word Load(const int16_t* p) { return _mm512_loadu_si512(p); }
    static QV_ROW_STEP Word Set(int16_t v) { return _mm512_set1_epi16(v); }
    static QV_ROW_STEP Word Add(Word a, Word b) { return _mm512_add_epi16(a, b); }
    static QV_ROW_STEP Word Sub(Word a, Word b) { return _mm512_sub_epi16(a, b); }
    static QV_ROW_STEP Word AddSat(Word a, Word b) { return _mm512_adds_epi16(a, b); }
    static QV_ROW_STEP Word SubSat(Word a, Word b) { return _mm512_subs_epi16(a, b); }
    static QV_ROW_STEP Word SubSatUnsigned(Word a, Word b) { return _mm512_subs_epu16(a, b); }
    static QV_ROW_STEP Mask BelowUnsigned(Word a, Word b) { return _mm512_cmplt_epu16_mask(a, b); }
    static QV_ROW_STEP Word MaskAddSat(Word a, Mask k, Word b) { return _mm512_mask_adds_epi16(a, k, a, b); }
    static QV_ROW_STEP Word MaskAdd(Word a, Mask k, Word b) { return _mm512_mask_add_epi16(a, k, a, b); }
};

// Threshold, gains and rotation of one kind of word: Y words (every lane
// the same) or pair words (lanes alternating Cb, Cr); the float vectors
// cover sixteen lanes, the same for every sixteen of a word.
template <class W>
struct WordConstants {
    typename W::Word threshold;
    __m512 gains, cosines, sines;
};

template <class W>
WordConstants<W> MakeConstants(int16_t threshold, const float* gains, const float* const matrix[4], bool pairs) {
    WordConstants<W> k;
    k.threshold = W::Set(threshold);
    auto spread = [&](const float* v) {
        return pairs ? _mm512_setr_ps(v[1], v[2], v[1], v[2], v[1], v[2], v[1], v[2], v[1], v[2], v[1], v[2], v[1],
                                      v[2], v[1], v[2])
                     : _mm512_set1_ps(v[0]);
    };
    k.gains = spread(gains);
    k.cosines = spread(matrix[kRotationCosines]);
    k.sines = spread(matrix[kRotationSines]);
    return k;
}

// The reciprocal estimates of the counts 2 to 8 at their own indices, as
// rcpps gives them for the counts' floats.
QV_ROW_STEP __m512 CountReciprocals() {
    const __m256 low = _mm256_rcp_ps(_mm256_setr_ps(1, 1, 2, 3, 4, 5, 6, 7));
    const __m256 high = _mm256_rcp_ps(_mm256_setr_ps(8, 9, 10, 11, 12, 13, 14, 15));
    return _mm512_castpd_ps(_mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_castps_pd(low)), _mm256_castps_pd(high), 1));
}

// The sums and counts of a word's threshold means (count within 2 to 8).
// The test lo < v < hi (lo = C - T and hi = C + T, both saturated) is one
// unsigned comparison: v - (lo + 1), taken modulo 2^16, below hi - lo - 1
// (below 0, that is never, when hi = lo), as in the AVX2 form.
template <class W, int N>
QV_ROW_STEP void ThresholdSums(typename W::Word c, const typename W::Word* neighbours, typename W::Word threshold,
                               typename W::Word& sum, typename W::Word& count) {
    const auto lo = W::SubSat(c, threshold);
    const auto hi = W::AddSat(c, threshold);
    const auto base = W::Add(lo, W::Set(1));
    const auto limit = W::SubSatUnsigned(W::Sub(hi, lo), W::Set(1));
    const auto one = W::Set(1);
    sum = W::AddSat(c, c);
    count = W::Set(2);
    for (int n = 0; n < N; ++n) {
        const auto pass = W::BelowUnsigned(W::Sub(neighbours[n], base), limit);
        sum = W::MaskAddSat(sum, pass, neighbours[n]);
        count = W::MaskAdd(count, pass, one);
    }
}

// Sixteen means: the sums (sign-extended) and counts (zero-extended)
// converted exactly, the count's reciprocal estimate from the table.
QV_ROW_STEP __m512 MeanOf(__m256i sum, __m256i count, __m512 reciprocals) {
    return _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_cvtepi16_epi32(sum)),
                         _mm512_permutexvar_ps(_mm512_cvtepu16_epi32(count), reciprocals));
}

// Gained mean times the cosines plus its partner times the sines, converted
// with the rounding mode in force and saturated to int16, as in the AVX2
// form (which also says why kRotate may be dropped for the neutral matrix).
template <bool kRotate>
QV_ROW_STEP __m256i GainAndRotate(__m512 mean, __m512 gains, __m512 cosines, __m512 sines, bool pairs) {
    const __m512 a = _mm512_mul_ps(mean, gains);
    if constexpr (!kRotate) return _mm512_cvtsepi32_epi16(_mm512_cvtps_epi32(a));
    const __m512 partner = pairs ? _mm512_permute_ps(a, _MM_SHUFFLE(2, 3, 0, 1)) : a;
    return _mm512_cvtsepi32_epi16(_mm512_cvtps_epi32(_mm512_add_ps(_mm512_mul_ps(a, cosines), _mm512_mul_ps(partner, sines))));
}

// A word's finished values from its sums and counts.
template <bool kRotate>
QV_ROW_STEP __m256i Finish(__m256i sum, __m256i count, const WordConstants<Word16>& k, __m512 reciprocals) {
    return GainAndRotate<kRotate>(MeanOf(sum, count, reciprocals), k.gains, k.cosines, k.sines, false);
}

template <bool kRotate>
QV_ROW_STEP __m512i Finish(__m512i sum, __m512i count, const WordConstants<Word32>& k, __m512 reciprocals) {
    const __m256i low = GainAndRotate<kRotate>(
        MeanOf(_mm512_castsi512_si256(sum), _mm512_castsi512_si256(count), reciprocals), k.gains, k.cosines, k.sines,
        true);
    const __m256i high = GainAndRotate<kRotate>(
        MeanOf(_mm512_extracti64x4_epi64(sum, 1), _mm512_extracti64x4_epi64(count, 1), reciprocals), k.gains,
        k.cosines, k.sines, true);
    return _mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1);
}

QV_ROW_STEP void Fetch(const int16_t* p) { _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_T0); }

// One word of a band for one frame: its centre and N neighbours, each
// fetched `ahead` values on.
template <class W, int N, bool kRotate>
QV_ROW_STEP typename W::Word FilterWord(const int16_t* centre, const int16_t* const* neighbours, ptrdiff_t offset,
                                        const WordConstants<W>& k, __m512 reciprocals, ptrdiff_t ahead) {
    Fetch(centre + offset + ahead);
    typename W::Word v[N > 0 ? N : 1];
    for (int n = 0; n < N; ++n) {
        Fetch(neighbours[n] + offset + ahead);
        v[n] = W::Load(neighbours[n] + offset);
    }
    typename W::Word sum, count;
    ThresholdSums<W, N>(W::Load(centre + offset), v, k.threshold, sum, count);
    return Finish<kRotate>(sum, count, k, reciprocals);
}

// One word of both frames of a pair: the window's 2R + 2 words loaded once,
// then each frame's mean over its own centre and neighbours (in the single
// row's visiting order).
template <class W, int R, bool kRotate>
QV_ROW_STEP void FilterWordPair(const int16_t* const* rows, ptrdiff_t offset, const WordConstants<W>& k,
                                __m512 reciprocals, ptrdiff_t ahead, typename W::Word (&out)[2]) {
    typename W::Word v[2 * R + 2];
    for (int i = 0; i < 2 * R + 2; ++i) {
        Fetch(rows[i] + offset + ahead);
        v[i] = W::Load(rows[i] + offset);
    }
    for (int o = 0; o < 2; ++o) {
        const int c = R + o;
        typename W::Word neighbours[2 * R];
        for (int d = 1; d <= R; ++d) {
            neighbours[2 * d - 2] = v[c - d];
            neighbours[2 * d - 1] = v[c + d];
        }
        typename W::Word sum, count;
        ThresholdSums<W, 2 * R>(v[c], neighbours, k.threshold, sum, count);
        out[o] = Finish<kRotate>(sum, count, k, reciprocals);
    }
}

struct RowConstants {
    WordConstants<Word16> smoothY;
    WordConstants<Word32> smoothPairs, detailPairs;
    __m512 reciprocals;
    bool rotate;   // whether the matrix rotates at all
    // The word permutes that put sixteen pixels' Y (first source) and
    // Cb, Cr pairs (second source, from index 32) in pixel order: values
    // 0-31 and 32-47.
    __m512i interleave[2];
};

// The interleave's word indices (see RowConstants), fixed at compile time.
struct InterleaveIndices {
    alignas(64) int16_t of[2][32] = {};
    constexpr InterleaveIndices() {
        for (int v = 0; v < 48; ++v) {
            const int pixel = v / 3, component = v % 3;
            of[v / 32][v % 32] = int16_t(component == 0 ? pixel : 32 + 2 * pixel + component - 1);
        }
    }
};
constexpr InterleaveIndices kInterleaveIndices;

RowConstants MakeRowConstants(BandThresholds thresholds, const float* const matrix[4]) {
    return {MakeConstants<Word16>(thresholds.luma, matrix[kSmoothGains], matrix, false),
            MakeConstants<Word32>(thresholds.chroma, matrix[kSmoothGains], matrix, true),
            MakeConstants<Word32>(thresholds.chroma, matrix[kDetailGains], matrix, true),
            CountReciprocals(),
            MatrixRotates(matrix),
            {_mm512_load_si512(kInterleaveIndices.of[0]), _mm512_load_si512(kInterleaveIndices.of[1])}};
}

// Sixteen pixels' Y and chroma words interleaved into pixels and stored.
QV_ROW_STEP void StorePixels(YcPixel* out, __m256i y, __m512i chroma, const RowConstants& k) {
    const __m512i ys = _mm512_castsi256_si512(y);   // upper lanes never selected
    _mm512_storeu_si512(out, _mm512_permutex2var_epi16(ys, k.interleave[0], chroma));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(reinterpret_cast<int16_t*>(out) + 32),
                        _mm512_castsi512_si256(_mm512_permutex2var_epi16(ys, k.interleave[1], chroma)));
}

// The filtered pixels themselves.
struct StoreFiltered {
    YcPixel* out;
    QV_ROW_STEP void operator()(int x, __m256i y, __m512i chroma, const RowConstants& k) const {
        StorePixels(out + x, y, chroma, k);
    }
};

// Sixteen pixels finished: Y plus the luma detail (wrapping, as the output
// stage adds), and each chroma value clamped to -4094..4094 and looked up
// with gathers of 32 bits at 2-byte steps whose low half is the entry (the
// high half, the next entry, at most entry 8190 of the 8192, is dropped).
// With kLinearGamma the table is the identity clamped at its end value
// (GammaIsClampedIdentity), and clamping the chroma there gives its entry
// with no lookup.
template <bool kLinearGamma>
struct StoreOutput {
    YcPixel* out;
    const int16_t* detail;
    const int16_t* gammaZero;

    QV_ROW_STEP __m256i Lookup(__m256i chroma) const {
        return _mm512_cvtepi32_epi16(_mm512_i32gather_epi32(_mm512_cvtepi16_epi32(chroma), gammaZero, 2));
    }

    QV_ROW_STEP __m512i Gamma(__m512i chroma) const {
        if constexpr (kLinearGamma) {
            const __m512i end = _mm512_set1_epi16(gammaZero[kGammaEnd]);
            return _mm512_min_epi16(_mm512_max_epi16(chroma, _mm512_sub_epi16(_mm512_setzero_si512(), end)), end);
        }
        const __m512i c =
            _mm512_min_epi16(_mm512_max_epi16(chroma, _mm512_set1_epi16(-4094)), _mm512_set1_epi16(4094));
        return _mm512_inserti64x4(_mm512_castsi256_si512(Lookup(_mm512_castsi512_si256(c))),
                                  Lookup(_mm512_extracti64x4_epi64(c, 1)), 1);
    }

    QV_ROW_STEP void operator()(int x, __m256i y, __m512i chroma, const RowConstants& k) const {
        const __m256i luma = _mm256_add_epi16(y, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(detail + x)));
        StorePixels(out + x, luma, Gamma(chroma), k);
    }
};

// One word of each of n frames' rows.
template <class W, int n>
struct Words {
    typename W::Word of[n];
};

// Sixteen pixels are one block of each row: the smooth block's Y word from
// value 3x and its pair word after it, the detail block's pair word from
// 2x. The smooth block is fetched ahead at its first and its last 64 bytes
// (96 bytes per step, so every line is fetched), the detail block at its
// first (64 bytes per step), kPrefetchValues on or into the next row
// (RowFetch). yWord(offset, ahead) and pairWord(detail, offset, constants,
// ahead) filter one word of the smooth or the detail rows for each of the
// kFrames frames, and store[o] finishes frame o's sixteen pixels.
template <int kFrames, typename YWord, typename PairWord, typename Store>
QV_ROW_STEP void FilterBlocks(int width, ptrdiff_t rowValues, const RowConstants& k, YWord yWord, PairWord pairWord,
                              const Store* store) {
    const RowFetch smoothFetch{3 * ptrdiff_t(width), rowValues, kPrefetchValues};
    const RowFetch detailFetch{2 * ptrdiff_t(width), rowValues, kPrefetchValues};
    for (int x = 0; x < width; x += kPlanarBlockCells) {
        const ptrdiff_t s = 3 * ptrdiff_t(x), d = 2 * ptrdiff_t(x);
        const Words<Word16, kFrames> y = yWord(s, smoothFetch.At(s));
        const Words<Word32, kFrames> smooth = pairWord(false, s + 16, k.smoothPairs, smoothFetch.At(s + 16));
        const Words<Word32, kFrames> detail = pairWord(true, d, k.detailPairs, detailFetch.At(d));
        for (int o = 0; o < kFrames; ++o)
            store[o](x, y.of[o], _mm512_adds_epi16(smooth.of[o], detail.of[o]), k);
    }
}

template <int N, bool kRotate, typename Store>
void FilterRow(const BandFilterRow& row, const RowConstants& k, const Store& store) {
    FilterBlocks<1>(
        row.width, row.rowValues, k,
        [&](ptrdiff_t offset, ptrdiff_t ahead) __attribute__((always_inline)) {
            return Words<Word16, 1>{{FilterWord<Word16, N, kRotate>(row.smooth, row.smoothNeighbour, offset,
                                                                   k.smoothY, k.reciprocals, ahead)}};
        },
        [&](bool detail, ptrdiff_t offset, const WordConstants<Word32>& c, ptrdiff_t ahead)
            __attribute__((always_inline)) {
                return Words<Word32, 1>{{FilterWord<Word32, N, kRotate>(
                    detail ? row.detail : row.smooth, detail ? row.detailNeighbour : row.smoothNeighbour, offset, c,
                    k.reciprocals, ahead)}};
            },
        &store);
}

// The pair's row: each word of the window loaded once for both frames.
template <int R, bool kRotate, typename Store>
void FilterRowPair(const BandFilterPairRow& row, const RowConstants& k, const Store (&store)[2]) {
    FilterBlocks<2>(
        row.width, row.rowValues, k,
        [&](ptrdiff_t offset, ptrdiff_t ahead) __attribute__((always_inline)) {
            Words<Word16, 2> words;
            FilterWordPair<Word16, R, kRotate>(row.smooth, offset, k.smoothY, k.reciprocals, ahead, words.of);
            return words;
        },
        [&](bool detail, ptrdiff_t offset, const WordConstants<Word32>& c, ptrdiff_t ahead)
            __attribute__((always_inline)) {
                Words<Word32, 2> words;
                FilterWordPair<Word32, R, kRotate>(detail ? row.detail : row.smooth, offset, c, k.reciprocals, ahead,
                                                   words.of);
                return words;
            },
        store);
}

#include "engine/chroma/band_filter_rows_wide.h"

}  // namespace
}  // namespace avx512

void TemporalBandFilterRow_avx512(const BandFilterRow& row, BandThresholds thresholds, const float* const matrix[4]) {
    avx512::FilterRowOf(row, thresholds, matrix, avx512::StoreFiltered{row.out});
}

void TemporalBandFilterOutputRow_avx512(const BandFilterRow& row, BandThresholds thresholds,
                                        const float* const matrix[4], const int16_t* detail, const int16_t* gammaZero) {
    avx512::FilterRowOf(row, thresholds, matrix, avx512::StoreOutput<false>{row.out, detail, gammaZero});
}

void TemporalBandFilterOutputRowLinearGamma_avx512(const BandFilterRow& row, BandThresholds thresholds,
                                                   const float* const matrix[4], const int16_t* detail,
                                                   const int16_t* gammaZero) {
    avx512::FilterRowOf(row, thresholds, matrix, avx512::StoreOutput<true>{row.out, detail, gammaZero});
}

void TemporalBandFilterOutputRowPair_avx512(const BandFilterPairRow& row, BandThresholds thresholds,
                                            const float* const matrix[4], const int16_t* gammaZero) {
    avx512::FilterRowPairOf<false>(row, thresholds, matrix, gammaZero);
}

void TemporalBandFilterOutputRowPairLinearGamma_avx512(const BandFilterPairRow& row, BandThresholds thresholds,
                                                       const float* const matrix[4], const int16_t* gammaZero) {
    avx512::FilterRowPairOf<true>(row, thresholds, matrix, gammaZero);
}

}  // namespace quorvane
