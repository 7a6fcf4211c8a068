/*
 * SSE3 entries for the column analysis and synthesis levels of the kernel table.
 */
#include "luma/wavelet_kernels.h"

namespace quorvane {

void ColumnAnalysisStep_sse3(const float*, int, float*) {}
void ColumnSynthesisStep_sse3(const float*, int, float*) {}

}  // namespace quorvane
