// The kernel operations that exist in one variant per SIMD level, reached
// through one table indexed by the variant (SimdLevel - 1).
#ifndef QUORVANE_DISPATCH_KERNEL_TABLE_H
#define QUORVANE_DISPATCH_KERNEL_TABLE_H

#include <cstdint>

namespace quorvane {

// One forward wavelet level over n floats: n/2 low then n/2 high coefficients.
using ColumnAnalysisStepFn = void (*)(const float* input, int n, float* output);
// One inverse level: m low and m high coefficients in, 2m samples out.
using ColumnSynthesisStepFn = void (*)(const float* input, int m, float* output);
// count floats (a multiple of 8) scaled, offset and converted to saturated int16.
using ScaleToInt16Fn = void (*)(int count, int16_t* out, const float* in, float scale, float offset);
// n floats (a multiple of 8), 16-byte aligned, in blocks of eight.
using CopyFloatsFn = void (*)(float* destination, const float* source, int n);

inline constexpr int kKernelVariants = 2;

struct KernelTable {
    ColumnAnalysisStepFn columnAnalysisStep[kKernelVariants];
    ColumnSynthesisStepFn columnSynthesisStep[kKernelVariants];
    ScaleToInt16Fn scaleToInt16[kKernelVariants];
    CopyFloatsFn copyFloats[kKernelVariants];
};

// The SIMD kernels the filter runs.
extern const KernelTable kKernelTable;
// Their plain scalar twins, entry for entry the same results; tests and
// benchmarks run the whole pipeline on them.
extern const KernelTable kScalarKernelTable;

}  // namespace quorvane

#endif
