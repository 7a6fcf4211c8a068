#include "engine/luma/column_plane.h"

#include <cstddef>
#include <cstring>

#include "engine/lifecycle/working_memory.h"
#include "engine/luma/wavelet_kernels.h"

namespace quorvane {

void AnalyzeColumn(const ColumnSteps& steps, float* column, float* scratch, int columnFloats) {
    const ColumnAnalysisStepFn analyze = steps.columnAnalysisStep;
    const CopyFloatsFn copy = steps.copyFloats;
    // Each level splits the low band the previous one left at the start.
    for (int n = columnFloats; n >= columnFloats / 4; n /= 2) {
        analyze(column, n, scratch);
        copy(column, scratch, n);
    }
}

void SynthesizeColumn(const LumaKernels& luma, KernelPath path, float* column, float* scratch, int columnFloats) {
    if (path != KernelPath::kInterleaved32)
        return SynthesizeColumnDirect(luma.synthesisLevel, column, scratch, columnFloats);
    const ColumnSynthesisStepFn synthesize = luma.steps.columnSynthesisStep;
    const CopyFloatsFn copy = luma.steps.copyFloats;
    for (int m = columnFloats / 8; m <= columnFloats / 2; m *= 2) {
        synthesize(column, m, scratch);
        copy(column, scratch, 2 * m);
    }
}

// (Plug-in figures, N = 1120.)
// Level 1: samples -> low in scratch 0-559, high in column 560-1119.
// Level 2: scratch 0-559 -> low in scratch 560-839, high in column 280-559.
// Level 3: scratch 560-839 -> low in column 0-139, high in column 140-279.
void AnalyzeColumnDirect(AnalysisLevelFn analyze, const float* samples, float* column, float* scratch,
                         int columnFloats) {
    const int n = columnFloats;
    analyze(samples, n, scratch, column + n / 2);
    analyze(scratch, n / 2, scratch + n / 2, column + n / 4);
    analyze(scratch + n / 2, n / 4, column, column + n / 8);
}

// Level 3: column 0-279 -> samples in scratch 0-279.
// Level 2: scratch 0-279 and column 280-559 -> scratch 280-839.
// Level 1: scratch 280-839 and column 560-1119 -> column 0-1119, written over
// the high band it reads (the level kernels allow exactly that).
void SynthesizeColumnDirect(SynthesisLevelFn synthesize, float* column, float* scratch, int columnFloats) {
    const int m = columnFloats / 8;
    synthesize(column, column + m, m, scratch);
    synthesize(scratch, column + 2 * m, 2 * m, scratch + 2 * m);
    synthesize(scratch + 2 * m, column + 4 * m, 4 * m, column);
}

void SynthesizeFrameColumns(const StageContext& context, const FrameGeometry& geometry) {
    float* plane = context.memory.resultPlane;
    const int n = geometry.columnFloats;
    // Each column is its own: the columns split across the threads in runs.
    RunInRuns(context.threads, geometry.width, RunLength(context.threads, geometry.width, 8),
              [&](int begin, int end, const PartScratch* own) {
                  float* scratch = own ? own->columnScratch : context.memory.columnScratch;
                  for (int c = geometry.firstColumn + begin; c < geometry.firstColumn + end; ++c)
                      SynthesizeColumn(context.luma, context.path, plane + std::ptrdiff_t(c) * n, scratch, n);
              });
}

#if defined(__x86_64__)
namespace {

// The three levels into a scratch of its own on the stack: as large as the
// plug-in's columns need where that is enough, so that the plug-in's calls
// keep their small frame.
template <int kScratchFloats>
void SynthesizeColumnToWith(const float* coefficients, float* samples, const FinishedCoefficients& needed) {
    const int m = needed.columnFloats / 8;
    alignas(32) float scratch[kScratchFloats];
    auto level = [](const CoefficientSpans& pairs, const float* low, const float* high, int pairCount, float* out) {
        for (int i = 0; i < pairs.count; ++i)
            SynthesisLevelPairs_avx2(low, high, pairCount, pairs.begin[i], pairs.end[i], out);
    };
    level(needed.pairs[3], coefficients, coefficients + m, m, scratch);
    level(needed.pairs[2], scratch, coefficients + 2 * m, 2 * m, scratch + 2 * m);
    level(needed.pairs[1], scratch + 2 * m, coefficients + 4 * m, 4 * m, samples);
}

}  // namespace

// SynthesizeColumnDirect's three levels, the last one writing to samples,
// each on its needed pairs only.
void SynthesizeColumnTo_avx2(const float* coefficients, float* samples, const FinishedCoefficients& needed) {
    if (needed.columnFloats <= kColumnFloats)
        SynthesizeColumnToWith<kColumnFloats * 3 / 4>(coefficients, samples, needed);
    else
        SynthesizeColumnToWith<kMaxColumnFloats * 3 / 4>(coefficients, samples, needed);
}
#endif

namespace {

// Fills the plane a block of eight frame columns at a time: gather puts the
// block's samples into eight columns at the place it is given, the block is
// transformed (and the frame's first column copied into the left margin)
// while it is still in the cache, and the right margin is filled last.
// Widths are multiples of 16, so blocks never straddle the frame's edge.
// Each block depends on its own columns alone: the blocks split across the
// threads in runs, each part with its own scratch.
// The calling thread does `meanwhile` while the other parts fill the plane
// (see Meanwhile).
template <class Gather>
void FillPlane(const StageContext& context, int slot, const FrameGeometry& geometry, Gather gather,
               Meanwhile meanwhile) {
    const WorkingMemory& memory = context.memory;
    const LumaKernels& luma = context.luma;
    float* plane = memory.columnPlane[slot];
    const int width = geometry.width, margin = geometry.firstColumn;
    const int n = geometry.columnFloats, planeColumns = geometry.planeColumns;
    auto planeColumn = [&](int c) { return plane + std::ptrdiff_t(c) * n; };
    const int blocks = width / kFieldColumnBlock;

    if (context.path == KernelPath::kInterleaved32) {
        const CopyFloatsFn copy = luma.steps.copyFloats;
        RunInRuns(context.threads, blocks, RunLength(context.threads, blocks), [&](int begin, int end, const PartScratch* own) {
            float* scratch = own ? own->columnScratch : memory.columnScratch;
            for (int b = begin; b < end; ++b) {
                const int j = b * kFieldColumnBlock;
                float* block = planeColumn(margin + j);
                gather(j, block);
                for (int c = 0; c < kFieldColumnBlock; ++c) AnalyzeColumn(luma.steps, block + c * n, scratch, n);
                if (j == 0)
                    for (int c = 0; c < margin; ++c) copy(planeColumn(c), block, n);
            }
        }, meanwhile);
        const float* lastColumn = planeColumn(margin + width - 1);
        for (int c = margin + width; c < planeColumns; ++c) copy(planeColumn(c), lastColumn, n);
        return;
    }

    // The direct levels read the samples from a place of their own, and
    // work in another: on the host's thread alone, the last nine columns of
    // the plane, right of the frame for every width (at least 80 margin
    // columns), which the margin copies at the end overwrite; each part of
    // a split its own. A column is finished in the column scratch and
    // stored to the plane, streamed or through the cache as the engine has
    // it: nothing reads the plane again until the temporal stage, after the
    // whole window is loaded. (EngineGeometry::Valid keeps nine margin
    // columns at the least.)
    static_assert(16 % kFieldColumnBlock == 0 && kFieldColumnBlock == kLumaBlockCells);
    const bool margins = PlaneHasMarginColumns(context.path);
    const CopyFloatsFn store = context.streamLoads ? luma.streamColumn : luma.storeColumn;
    // The low band's runs of each frame column, copied while the column is
    // in the cache (see LowBandRuns; none where the context keeps none).
    const LowBandRuns copies = context.LowBandCopies();
    const auto copyLowBand = [&](const float* finished, int c) {
        for (int r = 0; r < copies.runs; ++r)
            std::memcpy(copies.Run(slot, r) + std::ptrdiff_t(c) * copies.runFloats, finished + r * copies.runFloats,
                        size_t(copies.runFloats) * sizeof(float));
    };
    RunInRuns(context.threads, blocks, RunLength(context.threads, blocks), [&](int begin, int end, const PartScratch* own) {
        float* samples = planeColumn(planeColumns - kFieldColumnBlock);
        float* work = planeColumn(planeColumns - kFieldColumnBlock - 1);
        float* finished = memory.columnScratch;
        if (own) {
            samples = own->blockSamples;
            work = own->blockWork;
            finished = own->columnScratch;
        }
        for (int b = begin; b < end; ++b) {
            const int j = b * kFieldColumnBlock;
            gather(j, samples);
            for (int c = 0; c < kFieldColumnBlock; ++c) {
                AnalyzeColumnDirect(luma.analysisLevel, samples + c * n, finished, work, n);
                store(planeColumn(margin + j + c), finished, n);
                if (copies.floats) copyLowBand(finished, margin + j + c);
                if (j + c == 0 && margins)
                    for (int m = 0; m < margin; ++m) store(planeColumn(m), finished, n);
            }
        }
        // Streamed columns are visible to every later load (and to the
        // thread that joins this one) once fenced.
        FenceStores_sse();
    }, meanwhile);
    // The right margin: copies of the last frame column.
    const float* lastColumn = planeColumn(margin + width - 1);
    for (int c = margin + width; margins && c < planeColumns; ++c) store(planeColumn(c), lastColumn, n);
    FenceStores_sse();
}

}  // namespace

void BuildColumnPlane(const StageContext& context, int slot, const FrameGeometry& geometry, Meanwhile meanwhile) {
    const int16_t* detail = context.memory.detailImage[slot];
    const int fieldMargin = geometry.fieldMargin, samples = geometry.FieldSamples();
    const int fieldStep = 2 * (geometry.imageRowValues / kCellValues);  // cells from a row to the next of its field
    // Each image row is read once for the block.
    const FieldColumnBlockFn load = context.luma.loadFieldColumns;
    FillPlane(context, slot, geometry, [&](int j, float* columns) {
        load(detail + kCellValues * j, samples, fieldMargin, fieldStep, columns, geometry.columnFloats);
        load(detail + geometry.imageRowValues + kCellValues * j, samples, fieldMargin, fieldStep,
             columns + geometry.HalfColumnFloats(), geometry.columnFloats);
    }, meanwhile);
}

LumaBlocks LumaBlocksIn(float* plane, const FrameGeometry& geometry) {
    // Block b at the start of plane column M + 8b: 16-byte aligned, and its
    // rows x 16 bytes fit in the block's eight columns (the height is at most
    // twice the column length: EngineGeometry::Valid).
    const std::ptrdiff_t n = geometry.columnFloats;
    return LumaBlocks{reinterpret_cast<int16_t*>(plane + std::ptrdiff_t(geometry.firstColumn) * n),
                      std::ptrdiff_t(kLumaBlockCells) * n * 2};
}

void BuildColumnPlaneFromLumaBlocks(const StageContext& context, int slot, const FrameGeometry& geometry,
                                    Meanwhile meanwhile) {
    const LumaBlocks blocks = LumaBlocksIn(context.memory.columnPlane[slot], geometry);
    const int height = geometry.height, fieldMargin = geometry.fieldMargin;
    // The blocks lie where the block's columns go: the table's levels gather
    // them elsewhere first (every table with luma blocks has levels).
    const GatherLumaBlockFn gather = context.luma.gatherLumaBlock;
    FillPlane(context, slot, geometry, [&](int j, float* columns) {
        gather(blocks.first + (j / kLumaBlockCells) * blocks.stride, height, fieldMargin, columns,
               geometry.columnFloats);
    }, meanwhile);
}

}  // namespace quorvane
