/*
 * Scalar forms of the column wavelet kernels; the float copy moves n values one at a time in
 * ascending order and copies nothing when n is zero or negative.
 */
#include "luma/wavelet_kernels.h"

namespace quorvane {

void ColumnAnalysisStep_c(const float*, int, float*) {}
void ColumnAnalysisStepPairwise_c(const float*, int, float*) {}
void ColumnSynthesisStep_c(const float*, int, float*) {}
void CopyFloats_c(float* destination, const float* source, int n) {
    for (int i = 0; i < n; ++i) destination[i] = source[i];
}

}  // namespace quorvane
