// The column wavelet kernels of the kernel table, with their scalar twins.
#ifndef QUORVANE_LUMA_WAVELET_KERNELS_H
#define QUORVANE_LUMA_WAVELET_KERNELS_H

namespace quorvane {

// Four-tap Daubechies analysis level, products added one after another.
void ColumnAnalysisStep_c(const float* input, int n, float* output);
void ColumnAnalysisStep_sse(const float* input, int n, float* output);
// The same level with the products summed pairwise (the SSE3 order).
void ColumnAnalysisStepPairwise_c(const float* input, int n, float* output);
void ColumnAnalysisStep_sse3(const float* input, int n, float* output);

// Inverse level; both SIMD variants give the scalar twin's result.
void ColumnSynthesisStep_c(const float* input, int m, float* output);
void ColumnSynthesisStep_sse(const float* input, int m, float* output);
void ColumnSynthesisStep_sse3(const float* input, int m, float* output);

void CopyFloats_c(float* destination, const float* source, int n);
void CopyFloats_sse(float* destination, const float* source, int n);

}  // namespace quorvane

#endif
