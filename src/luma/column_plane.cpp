#include "luma/column_plane.h"

#include <cstddef>

#include "lifecycle/working_memory.h"

namespace quorvane {

void AnalyzeColumn(const KernelTable& kernels, int variant, float* column, float* scratch) {
    const ColumnAnalysisStepFn analyze = kernels.columnAnalysisStep[variant];
    const CopyFloatsFn copy = kernels.copyFloats[variant];
    // Each level splits the low band the previous one left at the start.
    for (int n = kColumnFloats; n >= kColumnFloats / 4; n /= 2) {
        analyze(column, n, scratch);
        copy(column, scratch, n);
    }
}

void SynthesizeColumn(const KernelTable& kernels, int variant, float* column, float* scratch) {
    const ColumnSynthesisStepFn synthesize = kernels.columnSynthesisStep[variant];
    const CopyFloatsFn copy = kernels.copyFloats[variant];
    for (int m = kColumnFloats / 8; m <= kColumnFloats / 2; m *= 2) {
        synthesize(column, m, scratch);
        copy(column, scratch, 2 * m);
    }
}

void BuildColumnPlane(const StageContext& context, int slot, int width, int height) {
    const WorkingMemory& memory = context.memory;
    const CopyFloatsFn copy = context.kernels.copyFloats[context.variant];
    float* plane = memory.columnPlane[slot];
    const int16_t* detail = memory.detailImage[slot];
    const int margin = (kPlaneColumns - width) / 2;
    const int fieldMargin = (kColumnFloats - height) / 4;
    const int fieldStep = 2 * kImageCells;  // cells from a row to the next of its field
    auto planeColumn = [&](int c) { return plane + std::ptrdiff_t(c) * kColumnFloats; };

    // Columns are gathered a block at a time, each image row once for the
    // block, then transformed (and the frame's first column copied into the
    // margin) while the block is still in the cache. Widths are multiples of
    // 16, so blocks never straddle the frame's right edge.
    static_assert(16 % kFieldColumnBlock == 0);
    for (int j = 0; j < width; j += kFieldColumnBlock) {
        float* block = planeColumn(margin + j);
        LoadFieldColumnBlock(detail + kCellValues * j, height / 2, fieldMargin, fieldStep, block);
        LoadFieldColumnBlock(detail + kImageRowValues + kCellValues * j, height / 2, fieldMargin, fieldStep,
                             block + kHalfColumnFloats);
        for (int c = 0; c < kFieldColumnBlock; ++c)
            AnalyzeColumn(context.kernels, context.variant, block + c * kColumnFloats, memory.columnScratch);
        if (j == 0)
            for (int c = 0; c < margin; ++c) copy(planeColumn(c), block, kColumnFloats);
    }
    const float* lastColumn = planeColumn(margin + width - 1);
    for (int c = margin + width; c < kPlaneColumns; ++c) copy(planeColumn(c), lastColumn, kColumnFloats);
}

}  // namespace quorvane
