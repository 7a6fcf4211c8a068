#include "luma/frame_load.h"

#include "luma/band_split.h"
#include "luma/column_plane.h"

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
    // The 32-bit plug-in runs the MMX form at every level. x86-64 always has
    // SSE2, whose eight-lane form (sixteen lanes at the wide level) writes
    // the same images and hands the detail luma to the plane build in luma
    // blocks as it goes.
#if defined(__x86_64__)
    if (!context.scalar) {
        const auto split = context.wide ? SplitBandsWithLuma_avx2 : SplitBandsWithLuma_sse2;
        split(pixels, width, height, stride, memory.smoothImage[slot], memory.detailImage[slot],
              memory.fieldRowScratch, LumaBlocksIn(memory.columnPlane[slot], width), context.streamLoads);
        BuildColumnPlaneFromLumaBlocks(context, slot, width, height);
        return true;
    }
#endif
    const auto split = context.scalar ? SplitBands_c : SplitBands_mmx;
    split(pixels, width, height, stride, memory.smoothImage[slot], memory.detailImage[slot], memory.fieldRowScratch);
    BuildColumnPlane(context, slot, width, height);
    return true;
}

}  // namespace quorvane
