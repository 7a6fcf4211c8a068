#include "engine/chroma/neighbour_frames.h"

namespace quorvane {
namespace {

int CachedSlot(const int32_t cacheTag[kCacheSlots], int32_t frame) {
    if (frame < 0) return -1;
    const int slot = frame % kCacheSlots;
    return cacheTag[slot] == frame ? slot : -1;
}

}  // namespace

int ChooseNeighbourSlots(const int32_t cacheTag[kCacheSlots], int radius, int32_t current, int32_t frameCount,
                         int slots[kMaxBandNeighbours]) {
    if (radius > kMaxBandNeighbours / 2) radius = kMaxBandNeighbours / 2;
    int count = 0;
    for (int k = 1; k <= radius; ++k) {
        const bool before = current - k >= 0;
        const bool after = current + k < frameCount;
        // A clip shorter than 2k frames may have no frame at distance k on
        // either side: that pair is skipped, and the mean is over the frames
        // that exist.
        if (!before && !after) continue;
        const int32_t previous = before ? current - k : current + k;
        const int32_t next = after ? current + k : current - k;
        const int32_t pair[2] = {previous, next};
        for (int32_t frame : pair) {
            const int slot = CachedSlot(cacheTag, frame);
            if (slot >= 0) slots[count++] = slot;
        }
    }
    return count;
}

}  // namespace quorvane
