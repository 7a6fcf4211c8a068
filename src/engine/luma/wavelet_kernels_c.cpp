// Scalar twins of the column wavelet kernels. Compiled with the kernel flags,
// so that on 32-bit x86 every product and sum is rounded to single precision
// exactly where the SIMD forms round.
#include "engine/luma/wavelet_kernels.h"

namespace quorvane {

void AnalysisLevel_c(const float* input, int n, float* low, float* high) {
    const int half = n / 2;
    for (int k = 0; k < half; ++k) {
        const int i = 2 * k;
        // Only the last window wraps: it reads input[0] and input[1].
        const float x0 = input[i], x1 = input[i + 1];
        const float x2 = input[k + 1 < half ? i + 2 : 0];
        const float x3 = input[k + 1 < half ? i + 3 : 1];
        low[k] = ((kTapH0 * x0 + kTapH1 * x1) + kTapH2 * x2) + kTapH3 * x3;
        high[k] = (((-kTapH2) * x1 + kTapH3 * x0) + (-kTapH0) * x3) + kTapH1 * x2;
    }
}

void AnalysisLevelPairwise_c(const float* input, int n, float* low, float* high) {
    const int half = n / 2;
    for (int k = 0; k < half; ++k) {
        const int i = 2 * k;
        const float x0 = input[i], x1 = input[i + 1];
        const float x2 = input[k + 1 < half ? i + 2 : 0];
        const float x3 = input[k + 1 < half ? i + 3 : 1];
        low[k] = (kTapH0 * x0 + kTapH1 * x1) + (kTapH2 * x2 + kTapH3 * x3);
        high[k] = (kTapH3 * x0 + (-kTapH2) * x1) + (kTapH1 * x2 + (-kTapH0) * x3);
    }
}

void SynthesisLevel_c(const float* low, const float* high, int m, float* output) {
    for (int k = 0; k < m; ++k) {
        // Sample pair k draws on coefficients k and k - 1; pair 0 wraps to m - 1.
        const int p = k > 0 ? k - 1 : m - 1;
        float even, odd;
        if (k < 2) {
            // Pairs 0 and 1 add their terms in another order than the rest.
            // The order can change the last bit, and every form keeps it.
            even = ((kTapH0 * low[k] + kTapH2 * low[p]) + kTapH3 * high[k]) + kTapH1 * high[p];
            odd = ((kTapH1 * low[k] + kTapH3 * low[p]) + (-kTapH2) * high[k]) + (-kTapH0) * high[p];
        } else {
            even = ((kTapH0 * low[k] + kTapH3 * high[k]) + kTapH2 * low[p]) + kTapH1 * high[p];
            odd = ((kTapH1 * low[k] + (-kTapH2) * high[k]) + kTapH3 * low[p]) + (-kTapH0) * high[p];
        }
        output[2 * k] = even;
        output[2 * k + 1] = odd;
    }
}

void ColumnAnalysisStep_c(const float* input, int n, float* output) {
    AnalysisLevel_c(input, n, output, output + n / 2);
}

void ColumnAnalysisStepPairwise_c(const float* input, int n, float* output) {
    AnalysisLevelPairwise_c(input, n, output, output + n / 2);
}

void ColumnSynthesisStep_c(const float* input, int m, float* output) { SynthesisLevel_c(input, input + m, m, output); }

void CopyFloats_c(float* destination, const float* source, int n) {
    for (int i = 0; i < n; ++i) destination[i] = source[i];
}

}  // namespace quorvane
