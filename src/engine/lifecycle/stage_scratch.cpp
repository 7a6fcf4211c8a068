/*
 * Carves each part's scratch, then the shared low band and, on x86-64 builds, its per-slot copies,
 * from one block in that order; a call with a null base only sizes it.
 */
#include "engine/lifecycle/stage_scratch.h"

#include <algorithm>

namespace quorvane {

size_t LayOutStageScratch(unsigned char* base, int parts, const EngineGeometry& geometry, StageScratch& pieces) {
    // A stride that is a multiple of 16 int16 keeps every detail row 32-byte aligned; a 1440 width
    // gives 1440.
    const int stride = (std::max(geometry.MaxPaddedWidth(), 16) + 15) & ~15;
    // Rounds up to whole groups of 8 floats, so each piece is a multiple of 32 bytes: floats(140)
    // is 576 bytes.
    const auto floats = [](size_t n) { return ((n + 7) & ~size_t(7)) * sizeof(float); };
    const size_t columnBytes = floats(size_t(geometry.columnFloats));
    const size_t fieldBytes = (size_t(geometry.FieldRowBytes()) + 31) & ~size_t(31);
    // The low band: each column's first columnFloats / 8 coefficients.
    const int lowFloats = geometry.columnFloats / 8;
    // A 1120-float column gives 140 low-band floats and a stride of 144.
    const int lowStride = int(floats(size_t(lowFloats)) / sizeof(float));
    // Its copies, one run per part, for the x86-64 wide level that reads them
    // (none in 32-bit builds, whose address space is short).
    const int runFloats = ((lowFloats + parts - 1) / parts + 3) & ~3;
    const int lowRuns = (lowFloats + runFloats - 1) / runFloats;
#if defined(__x86_64__)
    const size_t copyBytes = size_t(kCacheSlots) * size_t(lowRuns) * size_t(geometry.planeColumns) *
                             size_t(runFloats) * sizeof(float);
#else
    const size_t copyBytes = 0;
#endif
    size_t used = 0;
    const auto take = [&](size_t bytes) {
        // With a null base every piece is null and only the offset grows.
        unsigned char* piece = base ? base + used : nullptr;
        used += bytes;
        return piece;
    };
    for (int i = 0; i < parts; ++i) {
        PartScratch& scratch = pieces.part[i];
        scratch.part = i;
        scratch.detailRows = reinterpret_cast<int16_t*>(take(size_t(kPartDetailRows) * size_t(stride) * sizeof(int16_t)));
        scratch.detailStride = stride;
        scratch.columnScratch = reinterpret_cast<float*>(take(floats(size_t(geometry.ColumnScratchFloats()))));
        scratch.blockSamples = reinterpret_cast<float*>(take(8 * columnBytes));
        scratch.blockWork = reinterpret_cast<float*>(take(columnBytes));
        scratch.fieldRows[0] = take(fieldBytes);
        scratch.fieldRows[1] = take(fieldBytes);
        scratch.vectors = reinterpret_cast<float*>(take(floats(16)));
        scratch.columnBlock = reinterpret_cast<float*>(take(size_t(kPartColumnBlock) * columnBytes));
    }
    pieces.lowBand = {reinterpret_cast<float*>(take(size_t(geometry.planeColumns) * size_t(lowStride) * sizeof(float))),
                      lowStride};
    // 32-bit builds size no copies, so lowBandCopies stays empty there.
    if (copyBytes)
        pieces.lowBandCopies = {reinterpret_cast<float*>(take(copyBytes)), geometry.planeColumns, lowRuns, runFloats};
    return used;
}

}  // namespace quorvane
