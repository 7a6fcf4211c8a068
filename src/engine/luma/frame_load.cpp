#include "engine/luma/frame_load.h"

#include "engine/luma/band_split.h"
#include "engine/luma/column_plane.h"

namespace quorvane {

bool LoadFrameIntoSlot(const StageContext& context, int slot, const YcPixel* pixels, int width, int height,
                       int stride) {
    // Multiples of 16 keep the field margins and sample counts whole vectors
    // of four floats and the column blocks inside the frame; the limits keep
    // rows, cells and columns inside the slot's buffers.
    const bool sizesFit = width >= 16 && width <= kMaxWidth && width % 16 == 0 && height >= 16 &&
                          height <= kMaxPaddedHeight && height % 16 == 0 && stride >= width;
    if (!pixels || !sizesFit || slot < 0 || slot >= kCacheSlots) return false;

    const WorkingMemory& memory = context.memory;
    const LumaKernels& luma = context.luma;
    // Where the table has a band split that hands the detail luma to the
    // plane build in luma blocks as it goes, the build never walks down the
    // detail image.
    if (luma.splitBandsWithLuma) {
        luma.splitBandsWithLuma(pixels, width, height, stride, memory.smoothImage[slot], memory.detailImage[slot],
                                memory.fieldRowScratch, LumaBlocksIn(memory.columnPlane[slot], width),
                                context.streamLoads);
        BuildColumnPlaneFromLumaBlocks(context, slot, width, height);
        return true;
    }
    luma.splitBands(pixels, width, height, stride, memory.smoothImage[slot], memory.detailImage[slot],
                    memory.fieldRowScratch);
    BuildColumnPlane(context, slot, width, height);
    return true;
}

}  // namespace quorvane
