// The luma module's kernel table: every kernel the frame load, the column
// planes and the luma synthesis run, chosen once per (level, scalar) by
// InitLumaKernels. The stages call through the table and never choose a form
// themselves; adding an instruction set means adding its forms here and in
// the init.
#ifndef QUORVANE_ENGINE_LUMA_LUMA_KERNELS_H
#define QUORVANE_ENGINE_LUMA_LUMA_KERNELS_H

#include <cstdint>

#include "engine/luma/finished_coefficients.h"
#include "engine/luma/luma_blocks.h"
#include "quorvane/yc_pixel.h"

namespace quorvane {

// One forward wavelet level over n floats: n/2 low then n/2 high coefficients.
using ColumnAnalysisStepFn = void (*)(const float* input, int n, float* output);
// One inverse level: m low and m high coefficients in, 2m samples out.
using ColumnSynthesisStepFn = void (*)(const float* input, int m, float* output);
// n floats (a multiple of 8), 16-byte aligned, in blocks of eight.
using CopyFloatsFn = void (*)(float* destination, const float* source, int n);
// The split-output levels (engine/luma/wavelet_kernels.h).
using AnalysisLevelFn = void (*)(const float* input, int n, float* low, float* high);
using SynthesisLevelFn = void (*)(const float* low, const float* high, int m, float* output);
// The band split (engine/luma/band_split.h), and the same with the detail luma also
// written into luma blocks.
// rowValues: int16 from one image row to the next.
using SplitBandsFn = void (*)(const YcPixel* pixels, int width, int height, int stride, int16_t* smooth,
                              int16_t* detail, uint8_t* const fieldRows[2], int rowValues);
// Rows firstRow .. endRow - 1 of the split (ranges that tile the frame may
// run at once, each with field rows of its own).
using SplitBandsWithLumaFn = void (*)(const YcPixel* pixels, int width, int height, int stride, int16_t* smooth,
                                      int16_t* detail, uint8_t* const fieldRows[2], LumaBlocks luma, bool stream,
                                      int rowValues, int firstRow, int endRow);
// kFieldColumnBlock adjacent detail-image columns' fields into plane columns
// (engine/luma/column_plane.h), columnFloats apart.
using FieldColumnBlockFn = void (*)(const int16_t* source, int count, int margin, int step, float* destination,
                                    int columnFloats);
// A luma block's eight plane columns (engine/luma/luma_blocks.h).
using GatherLumaBlockFn = void (*)(const int16_t* block, int height, int margin, float* columns, int columnFloats);
// One column's synthesis, formed only where `needed` says (column_plane.h).
using SynthesizeColumnToFn = void (*)(const float* coefficients, float* samples, const FinishedCoefficients& needed);

// The column transform's steps: one form per kernel variant (level 1 runs
// variant 0, levels 2 and 3 variant 1), the constant table the 32-bit
// levels run (a step into scratch, then a copy back). The output's
// conversion to int16 is no longer an entry of its own: the band detail
// kernels of the chroma table convert as they write.
inline constexpr int kKernelVariants = 2;
struct KernelTable {
    ColumnAnalysisStepFn columnAnalysisStep[kKernelVariants];
    ColumnSynthesisStepFn columnSynthesisStep[kKernelVariants];
    CopyFloatsFn copyFloats[kKernelVariants];
};
// SSE (with MMX) in variant 0, SSE3 in variant 1.
extern const KernelTable kKernelTable;

// The steps of one level: its variant's column of kKernelTable, or the
// scalar twins of the same arithmetic.
struct ColumnSteps {
    ColumnAnalysisStepFn columnAnalysisStep;
    ColumnSynthesisStepFn columnSynthesisStep;
    CopyFloatsFn copyFloats;
};

struct LumaKernels {
    ColumnSteps steps;
    // The split-output levels that stand in for the steps without the copies
    // (x86-64 builds: the paths other than the 32-bit one call them). Each
    // gives its step's bits.
    AnalysisLevelFn analysisLevel;
    SynthesisLevelFn synthesisLevel;
    // Puts a finished column in the plane: through the cache, or with
    // streaming stores past it (the caller fences). Either may be the other.
    CopyFloatsFn storeColumn;
    CopyFloatsFn streamColumn;

    // The band split. The 32-bit path runs splitBands and builds the plane
    // from the detail image with loadFieldColumns; the x86-64 paths run
    // splitBandsWithLuma in its place and build the plane from the luma
    // blocks it leaves with gatherLumaBlock.
    SplitBandsFn splitBands;
    FieldColumnBlockFn loadFieldColumns;
    SplitBandsWithLumaFn splitBandsWithLuma;
    GatherLumaBlockFn gatherLumaBlock;

    // The wide path's synthesis of one column as the temporal sweep hands
    // it over (elsewhere the synthesis is a pass of its own).
    SynthesizeColumnToFn synthesizeColumnTo;

};

// Fills k for a level (1, 2, on x86-64 builds 3; level 1 gives the products
// in sequence, levels 2 and 3 the pairwise sums) from the scalar twins, then
// each instruction set the level allows overrides the entries it has: MMX
// and SSE, SSE3, the x86-64 SSE2 forms, AVX2. scalar stops at the twins.
void InitLumaKernels(LumaKernels& k, int level, bool scalar);

// The tables InitLumaKernels gives, built once per process; levels outside
// 1 to kMaxSimdLevel are taken as the nearest one.
const LumaKernels& LumaKernelsFor(int level, bool scalar);

}  // namespace quorvane

#endif
