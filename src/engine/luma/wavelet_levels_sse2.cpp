// The split-output wavelet levels for x86-64 builds, four lanes wide. Only
// SSE arithmetic is needed; the file is built for SSE2, which every x86-64
// processor has, and the 32-bit plug-in never runs it.
#include <emmintrin.h>

#include "engine/luma/wavelet_kernels.h"

namespace quorvane {

namespace sse2 {
namespace {

#include "engine/luma/analysis_level_sse.h"
#include "engine/luma/synthesis_step_sse.h"

}  // namespace
}  // namespace sse2

void AnalysisLevel_sse2(const float* input, int n, float* low, float* high) {
    sse2::AnalysisBlocksSse<false>(input, n, low, high, 0);
}

void AnalysisLevelPairwise_sse2(const float* input, int n, float* low, float* high) {
    sse2::AnalysisBlocksSse<true>(input, n, low, high, 0);
}

void SynthesisLevel_sse2(const float* low, const float* high, int m, float* output) {
    const sse2::SynthesisTaps taps{_mm_set1_ps(kTapH0),  _mm_set1_ps(kTapH1),  _mm_set1_ps(kTapH2),
                                 _mm_set1_ps(kTapH3),  _mm_set1_ps(-kTapH0), _mm_set1_ps(-kTapH2)};
    sse2::SynthesisStepSse(low, high, m, output, taps);
}

void CopyFloatsStreaming_sse2(float* destination, const float* source, int n) {
    for (int i = 0; i < n; i += 8) {
        _mm_stream_ps(destination + i, _mm_load_ps(source + i));
        _mm_stream_ps(destination + i + 4, _mm_load_ps(source + i + 4));
    }
}

}  // namespace quorvane
