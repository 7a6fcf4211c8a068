// The split-output wavelet levels eight lanes wide, for the wide level of
// x86-64 builds, where they stand in for level 2's kernels: the analysis in
// the pairwise order of level 2, the synthesis in its one order. Blocks of
// eight where they fit, the rest (and the synthesis's first block, whose
// first pairs have an order of their own) in four lanes with the same sums.
#include <immintrin.h>

#include "engine/luma/wavelet_kernels.h"

namespace quorvane {
namespace avx2 {
namespace {

#include "engine/luma/analysis_level_sse.h"
#include "engine/luma/synthesis_step_sse.h"

}  // namespace
}  // namespace avx2

namespace {

// The eight-lane lane shuffle works within each half of the register: a
// block's coefficients come out in the order 0 1 4 5 2 3 6 7; swapping the
// middle two pairs puts them back.
inline __m256 InOrder(__m256 v) {
    return _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(v), _MM_SHUFFLE(3, 1, 2, 0)));
}

}  // namespace

void AnalysisLevelPairwise_avx2(const float* input, int n, float* low, float* high) {
    const int half = n / 2;
    const __m256 h0 = _mm256_set1_ps(kTapH0), h1 = _mm256_set1_ps(kTapH1);
    const __m256 h2 = _mm256_set1_ps(kTapH2), h3 = _mm256_set1_ps(kTapH3);
    const __m256 minusH0 = _mm256_set1_ps(-kTapH0), minusH2 = _mm256_set1_ps(-kTapH2);
    int k = 0;
    // k + 8 < half: the block reads samples 2k to 2k + 17 < n, never the wrap.
    for (; k + 8 < half; k += 8) {
        const float* x = input + 2 * k;
        const __m256 a = _mm256_loadu_ps(x), b = _mm256_loadu_ps(x + 8);
        const __m256 c = _mm256_loadu_ps(x + 2), d = _mm256_loadu_ps(x + 10);
        const __m256 even = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
        const __m256 odd = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
        const __m256 evenOn = _mm256_shuffle_ps(c, d, _MM_SHUFFLE(2, 0, 2, 0));
        const __m256 oddOn = _mm256_shuffle_ps(c, d, _MM_SHUFFLE(3, 1, 3, 1));
        const __m256 lowSum = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(h0, even), _mm256_mul_ps(h1, odd)),
                                            _mm256_add_ps(_mm256_mul_ps(h2, evenOn), _mm256_mul_ps(h3, oddOn)));
        const __m256 highSum =
            _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(h3, even), _mm256_mul_ps(minusH2, odd)),
                          _mm256_add_ps(_mm256_mul_ps(h1, evenOn), _mm256_mul_ps(minusH0, oddOn)));
        _mm256_storeu_ps(low + k, InOrder(lowSum));
        _mm256_storeu_ps(high + k, InOrder(highSum));
    }
    avx2::AnalysisBlocksSse<true>(input, n, low, high, k);
}

void SynthesisLevel_avx2(const float* low, const float* high, int m, float* output) {
    SynthesisLevelPairs_avx2(low, high, m, 0, m, output);
}

// Every pair is formed by the same operations whichever block it falls in,
// so a range gives exactly the whole level's samples there.
void SynthesisLevelPairs_avx2(const float* low, const float* high, int m, int begin, int end, float* output) {
    const avx2::SynthesisTaps t{_mm_set1_ps(kTapH0), _mm_set1_ps(kTapH1),  _mm_set1_ps(kTapH2),
                                _mm_set1_ps(kTapH3), _mm_set1_ps(-kTapH0), _mm_set1_ps(-kTapH2)};
    // Pairs 0 to 3: coefficient k - 1 of pair 0 is the last one (the wrap).
    if (begin == 0 && end > 0) {
        const __m128 l = _mm_load_ps(low), h = _mm_load_ps(high);
        avx2::SynthesisBlockSse(l, h, avx2::ShiftInPrevious(l, _mm_load_ps(low + m - 4)),
                                avx2::ShiftInPrevious(h, _mm_load_ps(high + m - 4)), true, t, output);
    }
    const __m256 h0 = _mm256_set1_ps(kTapH0), h1 = _mm256_set1_ps(kTapH1);
    const __m256 h2 = _mm256_set1_ps(kTapH2), h3 = _mm256_set1_ps(kTapH3);
    const __m256 minusH0 = _mm256_set1_ps(-kTapH0), minusH2 = _mm256_set1_ps(-kTapH2);
    int k = begin > 4 ? begin : 4;
    // Every block reads its coefficients (k - 1 to k + 7) before it writes
    // samples 2k to 2k + 15, as the in-place use of the first level needs.
    for (; k + 8 <= end; k += 8) {
        const __m256 l = _mm256_loadu_ps(low + k), h = _mm256_loadu_ps(high + k);
        const __m256 lp = _mm256_loadu_ps(low + k - 1), hp = _mm256_loadu_ps(high + k - 1);
        __m256 even = _mm256_add_ps(_mm256_mul_ps(h0, l), _mm256_mul_ps(h3, h));
        even = _mm256_add_ps(even, _mm256_mul_ps(h2, lp));
        even = _mm256_add_ps(even, _mm256_mul_ps(h1, hp));
        __m256 odd = _mm256_add_ps(_mm256_mul_ps(h1, l), _mm256_mul_ps(minusH2, h));
        odd = _mm256_add_ps(odd, _mm256_mul_ps(h3, lp));
        odd = _mm256_add_ps(odd, _mm256_mul_ps(minusH0, hp));
        // Pairs k..k+1, k+4..k+5 in the low unpack; k+2..k+3, k+6..k+7 in the high.
        const __m256 lo = _mm256_unpacklo_ps(even, odd), hi = _mm256_unpackhi_ps(even, odd);
        _mm256_storeu_ps(output + 2 * k, _mm256_permute2f128_ps(lo, hi, 0x20));
        _mm256_storeu_ps(output + 2 * k + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
    }
    for (; k < end; k += 4) {
        const __m128 l = _mm_loadu_ps(low + k), h = _mm_loadu_ps(high + k);
        avx2::SynthesisBlockSse(l, h, _mm_loadu_ps(low + k - 1), _mm_loadu_ps(high + k - 1), false, t,
                                output + 2 * k);
    }
}

}  // namespace quorvane
