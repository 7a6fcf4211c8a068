// SSE forms of the column wavelet kernels (level 1: SSE only, no SSE2).
#include <xmmintrin.h>

#include "engine/luma/wavelet_kernels.h"

namespace quorvane {

namespace sse {
namespace {

#include "engine/luma/synthesis_step_sse.h"

}  // namespace
}  // namespace sse

// Four coefficients per pass from eight samples: the even and the odd samples
// of the pass are split apart, and the windows' third and fourth taps are the
// same lanes moved on by one (taken from the next eight samples, or from the
// start of the input for the last pass, which is the periodic wrap).
void ColumnAnalysisStep_sse(const float* input, int n, float* output) {
    const int half = n / 2;
    const __m128 h0 = _mm_set1_ps(kTapH0), h1 = _mm_set1_ps(kTapH1);
    const __m128 h2 = _mm_set1_ps(kTapH2), h3 = _mm_set1_ps(kTapH3);
    const __m128 minusH0 = _mm_set1_ps(-kTapH0), minusH2 = _mm_set1_ps(-kTapH2);

    __m128 a = _mm_load_ps(input), b = _mm_load_ps(input + 4);
    __m128 even = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));  // x0 x2 x4 x6
    __m128 odd = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));   // x1 x3 x5 x7
    for (int k = 0; k < half; k += 4) {
        const float* next = k + 4 < half ? input + 2 * k + 8 : input;
        _mm_prefetch(reinterpret_cast<const char*>(input + 2 * k + 64), _MM_HINT_NTA);
        a = _mm_load_ps(next);
        b = _mm_load_ps(next + 4);
        const __m128 nextEven = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 nextOdd = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
        // x2 x4 x6 x8 and x3 x5 x7 x9: rotate down one lane, then put the next
        // pass's first sample into the top lane.
        const __m128 evenOn =
            _mm_shuffle_ps(_mm_move_ss(even, nextEven), _mm_move_ss(even, nextEven), _MM_SHUFFLE(0, 3, 2, 1));
        const __m128 oddOn =
            _mm_shuffle_ps(_mm_move_ss(odd, nextOdd), _mm_move_ss(odd, nextOdd), _MM_SHUFFLE(0, 3, 2, 1));

        __m128 low = _mm_add_ps(_mm_mul_ps(h0, even), _mm_mul_ps(h1, odd));
        low = _mm_add_ps(low, _mm_mul_ps(h2, evenOn));
        low = _mm_add_ps(low, _mm_mul_ps(h3, oddOn));
        __m128 high = _mm_add_ps(_mm_mul_ps(minusH2, odd), _mm_mul_ps(h3, even));
        high = _mm_add_ps(high, _mm_mul_ps(minusH0, oddOn));
        high = _mm_add_ps(high, _mm_mul_ps(h1, evenOn));
        _mm_store_ps(output + k, low);
        _mm_store_ps(output + half + k, high);

        even = nextEven;
        odd = nextOdd;
    }
}

void ColumnSynthesisStep_sse(const float* input, int m, float* output) {
    const sse::SynthesisTaps taps{_mm_set1_ps(kTapH0),  _mm_set1_ps(kTapH1),  _mm_set1_ps(kTapH2),
                                _mm_set1_ps(kTapH3),  _mm_set1_ps(-kTapH0), _mm_set1_ps(-kTapH2)};
    sse::SynthesisStepSse(input, input + m, m, output, taps);
}

void CopyFloats_sse(float* destination, const float* source, int n) {
    for (int i = 0; i < n; i += 8) {
        _mm_prefetch(reinterpret_cast<const char*>(source + i + 64), _MM_HINT_NTA);
        const __m128 a = _mm_load_ps(source + i), b = _mm_load_ps(source + i + 4);
        _mm_store_ps(destination + i, a);
        _mm_store_ps(destination + i + 4, b);
    }
}

void FenceStores_sse() { _mm_sfence(); }

}  // namespace quorvane
