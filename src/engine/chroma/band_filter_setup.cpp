/*
 * Prepares what the chroma filter reads: WriteColourMatrix copies four four-lane float vectors
 * into the caller's scratch, and BandFilterSources picks the centre slot and neighbour slots once
 * per frame. PointAt then aims a row's smooth and detail pointers at image row y of those slots.
 * Choose must return true before PointAt is used, since PointAt reads the slots Choose stored.
 */
#include "engine/chroma/band_filter_setup.h"

#include <cstddef>

namespace quorvane {

void WriteColourMatrix(float* const vectors[4], float smoothLumaGain, float cbGain, float crGain, float hueSin,
                       float hueCos) {
    // Lane 3 pads each row to four floats. The opposite-signed sines on Cb and Cr combine with the
    // cosines to rotate the (Cb, Cr) pair.
    const float values[4][4] = {
        {smoothLumaGain, cbGain, crGain, 0.0f},   // kSmoothGains
        {0.0f, cbGain, crGain, 0.0f},             // kDetailGains
        {0.0f, -hueSin, hueSin, 0.0f},            // kRotationSines
        {1.0f, hueCos, hueCos, 1.0f},             // kRotationCosines
    };
    for (int v = 0; v < 4; ++v)
        for (int lane = 0; lane < 4; ++lane) vectors[v][lane] = values[v][lane];
}

bool BandFilterSources::Choose(const int32_t cacheTag[kCacheSlots], int radius, int32_t current,
                               int32_t frameCount) {
    // Every value comes from a slot that holds a frame of this clip.
    if (current < 0 || cacheTag[current % kCacheSlots] != current) return false;
    centreSlot_ = current % kCacheSlots;
    neighbours = ChooseNeighbourSlots(cacheTag, radius, current, frameCount, neighbourSlots_);
    return true;
}

void BandFilterSources::PointAt(const WorkingMemory& memory, int32_t y, BandFilterRow& row) const {
    const size_t image = size_t(y) * size_t(memory.geometry.ImageRowValues());
    row.smooth = memory.smoothImage[centreSlot_] + image;
    row.detail = memory.detailImage[centreSlot_] + image;
    row.neighbours = neighbours;
    for (int n = 0; n < neighbours; ++n) {
        row.smoothNeighbour[n] = memory.smoothImage[neighbourSlots_[n]] + image;
        row.detailNeighbour[n] = memory.detailImage[neighbourSlots_[n]] + image;
    }
}

}  // namespace quorvane
