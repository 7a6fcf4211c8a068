// The body of the synthesis level shared by its SSE, SSE3 and x86-64 forms,
// four lanes wide.
//
// A kernel body shared across widths (README, "Kernel bodies shared across
// widths"): no include guard, namespace or includes of its own. Each form's
// unit includes it inside `namespace quorvane::<width> { namespace { ... } }`
// (sse, sse3, sse2, avx2), after <xmmintrin.h> (or a wider set), so each form
// has its own copy, compiled for its own instruction set and named by it.

struct SynthesisTaps {
    __m128 h0, h1, h2, h3, minusH0, minusH2;
};

// Lanes (previous[3], current[0], current[1], current[2]): coefficient k - 1
// for the four pairs k of this block.
inline __m128 ShiftInPrevious(__m128 current, __m128 previous) {
    return _mm_move_ss(_mm_shuffle_ps(current, current, _MM_SHUFFLE(2, 1, 0, 3)),
                       _mm_shuffle_ps(previous, previous, _MM_SHUFFLE(3, 3, 3, 3)));
}

// Four sample pairs k to k + 3 from coefficients k to k + 3 (l, h) and k - 1
// to k + 2 (lp, hp). Pairs 0 and 1 add their terms in another order than
// the rest (the order is part of the result), so the first block forms both
// sums and keeps lanes 0 and 1 of the first kind.
inline void SynthesisBlockSse(__m128 l, __m128 h, __m128 lp, __m128 hp, bool first, const SynthesisTaps& t,
                              float* output) {
    __m128 even = _mm_add_ps(_mm_mul_ps(t.h0, l), _mm_mul_ps(t.h3, h));
    even = _mm_add_ps(even, _mm_mul_ps(t.h2, lp));
    even = _mm_add_ps(even, _mm_mul_ps(t.h1, hp));
    __m128 odd = _mm_add_ps(_mm_mul_ps(t.h1, l), _mm_mul_ps(t.minusH2, h));
    odd = _mm_add_ps(odd, _mm_mul_ps(t.h3, lp));
    odd = _mm_add_ps(odd, _mm_mul_ps(t.minusH0, hp));
    if (first) {
        const __m128 firstPairs = _mm_cmplt_ps(_mm_set_ps(3.0f, 2.0f, 1.0f, 0.0f), _mm_set1_ps(2.0f));
        __m128 evenFirst = _mm_add_ps(_mm_mul_ps(t.h0, l), _mm_mul_ps(t.h2, lp));
        evenFirst = _mm_add_ps(evenFirst, _mm_mul_ps(t.h3, h));
        evenFirst = _mm_add_ps(evenFirst, _mm_mul_ps(t.h1, hp));
        __m128 oddFirst = _mm_add_ps(_mm_mul_ps(t.h1, l), _mm_mul_ps(t.h3, lp));
        oddFirst = _mm_add_ps(oddFirst, _mm_mul_ps(t.minusH2, h));
        oddFirst = _mm_add_ps(oddFirst, _mm_mul_ps(t.minusH0, hp));
        even = _mm_or_ps(_mm_and_ps(firstPairs, evenFirst), _mm_andnot_ps(firstPairs, even));
        odd = _mm_or_ps(_mm_and_ps(firstPairs, oddFirst), _mm_andnot_ps(firstPairs, odd));
    }
    _mm_store_ps(output, _mm_unpacklo_ps(even, odd));
    _mm_store_ps(output + 4, _mm_unpackhi_ps(even, odd));
}

// Four sample pairs per pass (m is a multiple of 4, at least 8). Block k
// reads coefficients k to k + 3 before it writes samples 2k to 2k + 7, and
// carries coefficient k - 1 from the block before, so output may lie m
// floats before high (see wavelet_kernels.h).
inline void SynthesisStepSse(const float* low, const float* high, int m, float* output, const SynthesisTaps& t) {
    __m128 previousLow = _mm_load_ps(low + m - 4);
    __m128 previousHigh = _mm_load_ps(high + m - 4);
    for (int k = 0; k < m; k += 4) {
        const __m128 l = _mm_load_ps(low + k), h = _mm_load_ps(high + k);
        SynthesisBlockSse(l, h, ShiftInPrevious(l, previousLow), ShiftInPrevious(h, previousHigh), k == 0, t,
                          output + 2 * k);
        previousLow = l;
        previousHigh = h;
    }
}
