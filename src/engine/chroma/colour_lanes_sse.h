// The four-lane patterns of the interleaved band filter forms (SSE only):
// consecutive groups of four values of a row of Y, Cb, Cr cells take the
// lane orders Y Cb Cr Y, Cb Cr Y Cb and Cr Y Cb Cr.
//
// A kernel body shared across widths (README, "Kernel bodies shared across
// widths"): no include guard, namespace or includes of its own. Each form's
// unit includes it inside `namespace quorvane::<width> { namespace { ... } }`
// (sse, sse2), after <xmmintrin.h> (or a wider set).

// Spreads a Y, Cb, Cr vector (16-byte aligned) over the three patterns.
inline void SpreadVector(const float* v, __m128 out[3]) {
    const __m128 yc = _mm_load_ps(v);
    out[0] = _mm_shuffle_ps(yc, yc, _MM_SHUFFLE(0, 2, 1, 0));   // Y Cb Cr Y
    out[1] = _mm_shuffle_ps(yc, yc, _MM_SHUFFLE(1, 0, 2, 1));   // Cb Cr Y Cb
    out[2] = _mm_shuffle_ps(yc, yc, _MM_SHUFFLE(2, 1, 0, 2));   // Cr Y Cb Cr
}
