// SSE3 forms of the column wavelet kernels (level 2). The tap vectors are
// read with LDDQU, which takes any alignment.
#include <pmmintrin.h>

#include "engine/luma/wavelet_kernels.h"

namespace quorvane {
namespace sse3 {
namespace {

#include "engine/luma/synthesis_step_sse.h"

}  // namespace
}  // namespace sse3

namespace {

alignas(16) const float kLowTaps[4] = {kTapH0, kTapH1, kTapH2, kTapH3};
alignas(16) const float kHighTaps[4] = {kTapH3, -kTapH2, kTapH1, -kTapH0};

inline __m128 LoadTaps(const float* taps) {
    return _mm_castsi128_ps(_mm_lddqu_si128(reinterpret_cast<const __m128i*>(taps)));
}

// h0, h1, h2, h3, -h0, -h2, each in all four lanes.
alignas(16) const float kSynthesisTaps[6][4] = {
    {kTapH0, kTapH0, kTapH0, kTapH0}, {kTapH1, kTapH1, kTapH1, kTapH1},     {kTapH2, kTapH2, kTapH2, kTapH2},
    {kTapH3, kTapH3, kTapH3, kTapH3}, {-kTapH0, -kTapH0, -kTapH0, -kTapH0}, {-kTapH2, -kTapH2, -kTapH2, -kTapH2},
};

}  // namespace

// Each coefficient is one window of four samples times the taps, summed by
// two horizontal additions: (p0 + p1) + (p2 + p3). Windows start at even
// samples, so every second one straddles two aligned vectors and is put
// together by a shuffle; the last pass wraps to the start of the input.
void ColumnAnalysisStep_sse3(const float* input, int n, float* output) {
    const int half = n / 2;
    const __m128 lowTaps = LoadTaps(kLowTaps), highTaps = LoadTaps(kHighTaps);
    __m128 a = _mm_load_ps(input);
    for (int k = 0; k < half; k += 4) {
        const __m128 b = _mm_load_ps(input + 2 * k + 4);
        const __m128 c = _mm_load_ps(k + 4 < half ? input + 2 * k + 8 : input);
        const __m128 w0 = a;                                              // x0 x1 x2 x3
        const __m128 w1 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 0, 3, 2));  // x2 x3 x4 x5
        const __m128 w2 = b;                                              // x4 x5 x6 x7
        const __m128 w3 = _mm_shuffle_ps(b, c, _MM_SHUFFLE(1, 0, 3, 2));  // x6 x7 x8 x9

        const __m128 low = _mm_hadd_ps(_mm_hadd_ps(_mm_mul_ps(w0, lowTaps), _mm_mul_ps(w1, lowTaps)),
                                       _mm_hadd_ps(_mm_mul_ps(w2, lowTaps), _mm_mul_ps(w3, lowTaps)));
        const __m128 high = _mm_hadd_ps(_mm_hadd_ps(_mm_mul_ps(w0, highTaps), _mm_mul_ps(w1, highTaps)),
                                        _mm_hadd_ps(_mm_mul_ps(w2, highTaps), _mm_mul_ps(w3, highTaps)));
        _mm_store_ps(output + k, low);
        _mm_store_ps(output + half + k, high);
        a = c;
    }
}

void ColumnSynthesisStep_sse3(const float* input, int m, float* output) {
    const sse3::SynthesisTaps taps{LoadTaps(kSynthesisTaps[0]), LoadTaps(kSynthesisTaps[1]),
                                   LoadTaps(kSynthesisTaps[2]), LoadTaps(kSynthesisTaps[3]),
                                   LoadTaps(kSynthesisTaps[4]), LoadTaps(kSynthesisTaps[5])};
    sse3::SynthesisStepSse(input, input + m, m, output, taps);
}

}  // namespace quorvane
