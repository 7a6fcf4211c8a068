/*
 * SSE entries of the column wavelet kernels; the float copy hands its whole range to the scalar
 * copy, so both give identical results.
 */
#include "luma/wavelet_kernels.h"

namespace quorvane {

void ColumnAnalysisStep_sse(const float*, int, float*) {}
void ColumnSynthesisStep_sse(const float*, int, float*) {}
void CopyFloats_sse(float* destination, const float* source, int n) { CopyFloats_c(destination, source, n); }

}  // namespace quorvane
