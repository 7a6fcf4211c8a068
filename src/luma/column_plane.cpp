#include "luma/column_plane.h"

#include <cstddef>
#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "lifecycle/working_memory.h"

namespace quorvane {
namespace {

// The level kernels that stand in for a stage's kernel-table entries without
// the copies, or null where the table's own kernels run: the scalar twins
// (the reference the other paths are held to) and the 32-bit plug-in, which
// keeps its MMX/SSE and SSE3 forms.
struct DirectLevels {
    AnalysisLevelFn analyze = nullptr;
    SynthesisLevelFn synthesize = nullptr;
    CopyFloatsFn store = nullptr;   // puts a finished column in the plane
};

// stream: the columns go to the plane with streaming stores, past the cache
// (see EngineConfig::streamLoads).
DirectLevels DirectLevelsFor(bool scalar, int variant, bool wide, bool stream = true) {
#if defined(__x86_64__)
    if (scalar) return {};
    const CopyFloatsFn store = stream ? CopyFloatsStreaming_sse2 : CopyFloats_sse;
    // Variant 1 is the pairwise order; the wide level stands in for it.
    if (wide) return {AnalysisLevelPairwise_avx2, SynthesisLevel_avx2, store};
    return {variant == 0 ? AnalysisLevel_sse2 : AnalysisLevelPairwise_sse2, SynthesisLevel_sse2, store};
#else
    (void)scalar, (void)variant, (void)wide, (void)stream;
    return {};
#endif
}

}  // namespace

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
    // Only the table of SIMD kernels has a direct stand-in; any other table
    // (the scalar twins) runs as it is.
    const DirectLevels direct = DirectLevelsFor(&kernels != &kKernelTable, variant, false);
    if (direct.synthesize) return SynthesizeColumnDirect(direct.synthesize, column, scratch);
    const ColumnSynthesisStepFn synthesize = kernels.columnSynthesisStep[variant];
    const CopyFloatsFn copy = kernels.copyFloats[variant];
    for (int m = kColumnFloats / 8; m <= kColumnFloats / 2; m *= 2) {
        synthesize(column, m, scratch);
        copy(column, scratch, 2 * m);
    }
}

// Level 1: samples -> low in scratch 0-559, high in column 560-1119.
// Level 2: scratch 0-559 -> low in scratch 560-839, high in column 280-559.
// Level 3: scratch 560-839 -> low in column 0-139, high in column 140-279.
void AnalyzeColumnDirect(AnalysisLevelFn analyze, const float* samples, float* column, float* scratch) {
    constexpr int n = kColumnFloats;
    analyze(samples, n, scratch, column + n / 2);
    analyze(scratch, n / 2, scratch + n / 2, column + n / 4);
    analyze(scratch + n / 2, n / 4, column, column + n / 8);
}

// Level 3: column 0-279 -> samples in scratch 0-279.
// Level 2: scratch 0-279 and column 280-559 -> scratch 280-839.
// Level 1: scratch 280-839 and column 560-1119 -> column 0-1119, written over
// the high band it reads (the level kernels allow exactly that).
void SynthesizeColumnDirect(SynthesisLevelFn synthesize, float* column, float* scratch) {
    constexpr int m = kColumnFloats / 8;
    synthesize(column, column + m, m, scratch);
    synthesize(scratch, column + 2 * m, 2 * m, scratch + 2 * m);
    synthesize(scratch + 2 * m, column + 4 * m, 4 * m, column);
}

void SynthesizeFrameColumns(const StageContext& context, int width) {
    const DirectLevels direct = DirectLevelsFor(context.scalar, context.variant, context.wide);
    float* plane = context.memory.resultPlane;
    const int margin = (kPlaneColumns - width) / 2;
    for (int c = margin; c < margin + width; ++c) {
        float* column = plane + std::ptrdiff_t(c) * kColumnFloats;
        if (direct.synthesize)
            SynthesizeColumnDirect(direct.synthesize, column, context.memory.columnScratch);
        else
            SynthesizeColumn(context.kernels, context.variant, column, context.memory.columnScratch);
    }
}

#if defined(__x86_64__)
// SynthesizeColumnDirect's three levels, the last one writing to samples,
// each on its needed pairs only.
void SynthesizeColumnTo_avx2(const float* coefficients, float* samples, const FinishedCoefficients& needed) {
    constexpr int m = kColumnFloats / 8;
    alignas(32) float scratch[kColumnFloats * 3 / 4];
    auto level = [](const CoefficientSpans& pairs, const float* low, const float* high, int pairCount, float* out) {
        for (int i = 0; i < pairs.count; ++i)
            SynthesisLevelPairs_avx2(low, high, pairCount, pairs.begin[i], pairs.end[i], out);
    };
    level(needed.pairs[3], coefficients, coefficients + m, m, scratch);
    level(needed.pairs[2], scratch, coefficients + 2 * m, 2 * m, scratch + 2 * m);
    level(needed.pairs[1], scratch + 2 * m, coefficients + 4 * m, 4 * m, samples);
}
#endif

namespace {

// Fills the plane a block of eight frame columns at a time: gather puts the
// block's samples into eight columns at the place it is given, the block is
// transformed (and the frame's first column copied into the left margin)
// while it is still in the cache, and the right margin is filled last.
// Widths are multiples of 16, so blocks never straddle the frame's edge.
template <class Gather>
void FillPlane(const StageContext& context, const DirectLevels& direct, int slot, int width, Gather gather) {
    const WorkingMemory& memory = context.memory;
    float* plane = memory.columnPlane[slot];
    const int margin = (kPlaneColumns - width) / 2;
    auto planeColumn = [&](int c) { return plane + std::ptrdiff_t(c) * kColumnFloats; };

    if (!direct.analyze) {
        const CopyFloatsFn copy = context.kernels.copyFloats[context.variant];
        for (int j = 0; j < width; j += kFieldColumnBlock) {
            float* block = planeColumn(margin + j);
            gather(j, block);
            for (int c = 0; c < kFieldColumnBlock; ++c)
                AnalyzeColumn(context.kernels, context.variant, block + c * kColumnFloats, memory.columnScratch);
            if (j == 0)
                for (int c = 0; c < margin; ++c) copy(planeColumn(c), block, kColumnFloats);
        }
        const float* lastColumn = planeColumn(margin + width - 1);
        for (int c = margin + width; c < kPlaneColumns; ++c) copy(planeColumn(c), lastColumn, kColumnFloats);
        return;
    }

    // The direct levels read the samples from a place of their own, and
    // work in another: the last nine columns of the plane, right of the frame
    // for every width (at least 80 margin columns), which the margin copies
    // at the end overwrite. A column is finished in the column scratch and
    // stored to the plane, streamed or through the cache as the engine has
    // it: nothing reads the plane again until the temporal stage, after the
    // whole window is loaded.
    static_assert((kPlaneColumns - kMaxWidth) / 2 >= kFieldColumnBlock + 1);
    static_assert(16 % kFieldColumnBlock == 0 && kFieldColumnBlock == kLumaBlockCells);
    float* samples = planeColumn(kPlaneColumns - kFieldColumnBlock);
    float* work = planeColumn(kPlaneColumns - kFieldColumnBlock - 1);
    float* finished = memory.columnScratch;
    const bool margins = PlaneHasMarginColumns(context);
    for (int j = 0; j < width; j += kFieldColumnBlock) {
        gather(j, samples);
        for (int c = 0; c < kFieldColumnBlock; ++c) {
            AnalyzeColumnDirect(direct.analyze, samples + c * kColumnFloats, finished, work);
            direct.store(planeColumn(margin + j + c), finished, kColumnFloats);
            if (j + c == 0 && margins)
                for (int m = 0; m < margin; ++m) direct.store(planeColumn(m), finished, kColumnFloats);
        }
    }
    // The last frame column is the one just finished.
    for (int c = margin + width; margins && c < kPlaneColumns; ++c)
        direct.store(planeColumn(c), finished, kColumnFloats);
    // Streamed columns are visible to every later load once fenced
    // (direct levels exist on x86-64 only).
#if defined(__x86_64__)
    _mm_sfence();
#endif
}

}  // namespace

void BuildColumnPlane(const StageContext& context, int slot, int width, int height) {
    const int16_t* detail = context.memory.detailImage[slot];
    const int fieldMargin = (kColumnFloats - height) / 4;
    const int fieldStep = 2 * kImageCells;  // cells from a row to the next of its field
    // Each image row is read once for the block.
    FillPlane(context, DirectLevelsFor(context.scalar, context.variant, context.wide, context.streamLoads), slot, width,
              [&](int j, float* columns) {
                  LoadFieldColumnBlock(detail + kCellValues * j, height / 2, fieldMargin, fieldStep, columns);
                  LoadFieldColumnBlock(detail + kImageRowValues + kCellValues * j, height / 2, fieldMargin,
                                       fieldStep, columns + kHalfColumnFloats);
              });
}

LumaBlocks LumaBlocksIn(float* plane, int width) {
    // Block b at the start of plane column M + 8b: 16-byte aligned, and its
    // at most 1088 rows x 16 bytes fit in the block's eight columns.
    static_assert(kMaxPaddedHeight * kLumaBlockCells * 2 <= kLumaBlockCells * kColumnFloats * 4);
    const int margin = (kPlaneColumns - width) / 2;
    return LumaBlocks{reinterpret_cast<int16_t*>(plane + std::ptrdiff_t(margin) * kColumnFloats),
                      std::ptrdiff_t(kLumaBlockCells) * kColumnFloats * 2};
}

void BuildColumnPlaneFromLumaBlocks(const StageContext& context, int slot, int width, int height) {
    const LumaBlocks blocks = LumaBlocksIn(context.memory.columnPlane[slot], width);
    const int fieldMargin = (kColumnFloats - height) / 4;
    DirectLevels direct = DirectLevelsFor(context.scalar, context.variant, context.wide, context.streamLoads);
    // The blocks lie where the block's columns go: gathered elsewhere first.
    if (!direct.analyze) direct = DirectLevelsFor(false, context.variant, false, context.streamLoads);
    FillPlane(context, direct, slot, width, [&](int j, float* columns) {
        GatherLumaBlock_sse2(blocks.first + (j / kLumaBlockCells) * blocks.stride, height, fieldMargin, columns);
    });
}

}  // namespace quorvane
