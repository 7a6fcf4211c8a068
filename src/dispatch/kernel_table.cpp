/*
 * Fills the two kernel tables, each row giving the function for variant 0 (SSE) and variant 1
 * (SSE3). Some rows repeat a function in both slots; the scalar analysis row puts a pairwise
 * function in slot 1.
 */
#include "dispatch/kernel_table.h"

#include "chroma/scale_to_int16.h"
#include "luma/wavelet_kernels.h"

namespace quorvane {

const KernelTable kKernelTable = {
    {ColumnAnalysisStep_sse, ColumnAnalysisStep_sse3},
    {ColumnSynthesisStep_sse, ColumnSynthesisStep_sse3},
    {ScaleToInt16Round_sse, ScaleToInt16Truncate_sse},
    {CopyFloats_sse, CopyFloats_sse},
};

const KernelTable kScalarKernelTable = {
    {ColumnAnalysisStep_c, ColumnAnalysisStepPairwise_c},
    {ColumnSynthesisStep_c, ColumnSynthesisStep_c},
    {ScaleToInt16Round_c, ScaleToInt16Truncate_c},
    {CopyFloats_c, CopyFloats_c},
};

}  // namespace quorvane
