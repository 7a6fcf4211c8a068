#include "engine/luma/frame_load.h"

#include "engine/luma/band_split.h"
#include "engine/luma/column_plane.h"

namespace quorvane {

bool LoadFrameIntoSlot(const StageContext& context, int slot, const YcPixel* pixels, const FrameGeometry& geometry,
                       int stride, Meanwhile meanwhile) {
    const int width = geometry.width, height = geometry.height;
    if (!pixels || stride < width || slot < 0 || slot >= kCacheSlots) {
        meanwhile();
        return false;
    }

    const WorkingMemory& memory = context.memory;
    const LumaKernels& luma = context.luma;
    // The x86-64 paths' band split hands the detail luma to the plane build
    // in luma blocks as it goes: the build never walks down the detail
    // image.
    if (context.path != KernelPath::kInterleaved32) {
        // The rows split across the threads in runs, each part with field
        // rows of its own.
        const LumaBlocks blocks = LumaBlocksIn(memory.columnPlane[slot], geometry);
        RunInRuns(context.threads, height, RunLength(context.threads, height, 16),
                  [&](int begin, int end, const PartScratch* own) {
                      luma.splitBandsWithLuma(pixels, width, height, stride, memory.smoothImage[slot],
                                              memory.detailImage[slot], own ? own->fieldRows : memory.fieldRowScratch,
                                              blocks, context.streamLoads, geometry.imageRowValues, begin, end);
                  });
        BuildColumnPlaneFromLumaBlocks(context, slot, geometry, meanwhile);
        return true;
    }
    luma.splitBands(pixels, width, height, stride, memory.smoothImage[slot], memory.detailImage[slot],
                    memory.fieldRowScratch, geometry.imageRowValues);
    BuildColumnPlane(context, slot, geometry, meanwhile);
    return true;
}

}  // namespace quorvane
