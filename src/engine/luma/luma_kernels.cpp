/*
 * Builds one LumaKernels table per (level, scalar) pair, each in layers. The scalar twins come
 * first, then the SSE and SSE3 steps from kKernelTable's column for the level's variant. On x86-64
 * the SSE2 forms follow, and at level 3 and above the AVX2 ones. LumaKernelsFor builds every table
 * once, in a function-local static, and only hands out references to them. Entries no layer sets
 * stay null.
 */
#include "engine/luma/luma_kernels.h"

#include <algorithm>
#include <array>

#include "engine/dispatch/simd_level.h"
#include "engine/luma/band_split.h"
#include "engine/luma/column_plane.h"
#include "engine/luma/wavelet_kernels.h"

namespace quorvane {

// Column 0 is variant 0 (SSE) and column 1 is variant 1 (SSE3). Both variants share the SSE copy.
const KernelTable kKernelTable = {
    {ColumnAnalysisStep_sse, ColumnAnalysisStep_sse3},
    {ColumnSynthesisStep_sse, ColumnSynthesisStep_sse3},
    {CopyFloats_sse, CopyFloats_sse},
};

void InitLumaKernels(LumaKernels& k, int level, bool scalar) {
    const bool pairwise = KernelVariant(level) == 1;
    // Value-initialising first leaves every entry that no later line sets as null, so scalar
    // tables have no analysisLevel, gatherLumaBlock or synthesizeColumnTo.
    k = LumaKernels{};
    k.steps = {pairwise ? ColumnAnalysisStepPairwise_c : ColumnAnalysisStep_c, ColumnSynthesisStep_c, CopyFloats_c};
    // The scalar table has no streaming store, so both entries copy through the cache.
    k.storeColumn = k.streamColumn = CopyFloats_c;
    k.splitBands = SplitBands_c;
    k.loadFieldColumns = LoadFieldColumnBlock;
    if (scalar) return;

    // MMX and SSE, and at levels 2 and 3 SSE3: the kernel table's column.
    const int v = KernelVariant(level);
    k.steps = {kKernelTable.columnAnalysisStep[v], kKernelTable.columnSynthesisStep[v], kKernelTable.copyFloats[v]};
    k.storeColumn = k.streamColumn = CopyFloats_sse;
    k.splitBands = SplitBands_mmx;
#if defined(__x86_64__)
    // SSE2, which every x86-64 processor has: the levels without copies, the
    // eight-lane band split with its luma blocks, streaming stores.
    k.analysisLevel = pairwise ? AnalysisLevelPairwise_sse2 : AnalysisLevel_sse2;
    k.synthesisLevel = SynthesisLevel_sse2;
    k.streamColumn = CopyFloatsStreaming_sse2;
    k.splitBandsWithLuma = SplitBandRowsWithLuma_sse2;
    k.gatherLumaBlock = GatherLumaBlock_sse2;
    // AVX2: the wide level, with its planar slots.
    if (level >= 3) {
        k.analysisLevel = AnalysisLevelPairwise_avx2;
        k.synthesisLevel = SynthesisLevel_avx2;
        k.splitBandsWithLuma = SplitBandRowsWithLuma_avx2;
        k.gatherLumaBlock = GatherLumaBlock_avx2;
        k.synthesizeColumnTo = SynthesizeColumnTo_avx2;
    }
#endif
}

const LumaKernels& LumaKernelsFor(int level, bool scalar) {
    static const auto tables = [] {
        std::array<LumaKernels, 2 * kMaxSimdLevel> built{};
        // Table index is 2 * (level - 1) + scalar. For example, level 2 without scalar is entry 2,
        // and level 3 scalar is entry 5.
        for (int l = 1; l <= kMaxSimdLevel; ++l)
            for (int s = 0; s < 2; ++s) InitLumaKernels(built[size_t(2 * (l - 1) + s)], l, s == 1);
        return built;
    }();
    // Out-of-range levels are clamped: 0 becomes 1, and anything above kMaxSimdLevel becomes
    // kMaxSimdLevel.
    level = std::clamp(level, 1, kMaxSimdLevel);
    return tables[size_t(2 * (level - 1) + (scalar ? 1 : 0))];
}

}  // namespace quorvane
