// The body of the split-output analysis level shared by its x86-64 forms,
// four lanes wide.
//
// A kernel body shared across widths (README, "Kernel bodies shared across
// widths"): no include guard, namespace or includes of its own. Each form's
// unit includes it inside `namespace quorvane::<width> { namespace { ... } }`
// (sse2, avx2), after <xmmintrin.h> (or a wider set) and
// engine/luma/wavelet_kernels.h.

// Four coefficients k to k + 3 from samples 2k to 2k + 9: the even and the
// odd samples of the block (x0 x2 x4 x6, x1 x3 x5 x7) and the same moved on
// by one (x2 x4 x6 x8, x3 x5 x7 x9), read unaligned from two floats further
// on. The last block's x8 and x9 are the input's first two samples (the
// periodic wrap). The sums follow the order of the twin the form stands in
// for: one after another, or in pairs; a + b and b + a are the same float.
template <bool pairwise>
inline void AnalysisBlocksSse(const float* input, int n, float* low, float* high, int firstBlock) {
    const int half = n / 2;
    const __m128 h0 = _mm_set1_ps(kTapH0), h1 = _mm_set1_ps(kTapH1);
    const __m128 h2 = _mm_set1_ps(kTapH2), h3 = _mm_set1_ps(kTapH3);
    const __m128 minusH0 = _mm_set1_ps(-kTapH0), minusH2 = _mm_set1_ps(-kTapH2);
    for (int k = firstBlock; k < half; k += 4) {
        const float* x = input + 2 * k;
        const __m128 a = _mm_load_ps(x), b = _mm_load_ps(x + 4);
        const __m128 c = _mm_loadu_ps(x + 2);
        // k + 4 < half: the read ends at 2k + 9 < n.
        const __m128 d =
            k + 4 < half ? _mm_loadu_ps(x + 6) : _mm_shuffle_ps(b, _mm_load_ps(input), _MM_SHUFFLE(1, 0, 3, 2));
        const __m128 even = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 odd = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
        const __m128 evenOn = _mm_shuffle_ps(c, d, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 oddOn = _mm_shuffle_ps(c, d, _MM_SHUFFLE(3, 1, 3, 1));
        __m128 lowSum, highSum;
        if (pairwise) {
            lowSum = _mm_add_ps(_mm_add_ps(_mm_mul_ps(h0, even), _mm_mul_ps(h1, odd)),
                                _mm_add_ps(_mm_mul_ps(h2, evenOn), _mm_mul_ps(h3, oddOn)));
            highSum = _mm_add_ps(_mm_add_ps(_mm_mul_ps(h3, even), _mm_mul_ps(minusH2, odd)),
                                 _mm_add_ps(_mm_mul_ps(h1, evenOn), _mm_mul_ps(minusH0, oddOn)));
        } else {
            lowSum = _mm_add_ps(_mm_mul_ps(h0, even), _mm_mul_ps(h1, odd));
            lowSum = _mm_add_ps(lowSum, _mm_mul_ps(h2, evenOn));
            lowSum = _mm_add_ps(lowSum, _mm_mul_ps(h3, oddOn));
            highSum = _mm_add_ps(_mm_mul_ps(minusH2, odd), _mm_mul_ps(h3, even));
            highSum = _mm_add_ps(highSum, _mm_mul_ps(minusH0, oddOn));
            highSum = _mm_add_ps(highSum, _mm_mul_ps(h1, evenOn));
        }
        _mm_store_ps(low + k, lowSum);
        _mm_store_ps(high + k, highSum);
    }
}
