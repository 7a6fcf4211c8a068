// What the chroma filter needs before its first row: the colour matrix and
// the slot-image rows of the current frame and its neighbours.
#ifndef QUORVANE_ENGINE_CHROMA_BAND_FILTER_SETUP_H
#define QUORVANE_ENGINE_CHROMA_BAND_FILTER_SETUP_H

#include <cstdint>

#include "engine/chroma/band_filter_kernels.h"
#include "engine/lifecycle/stage_context.h"

namespace quorvane {

// Writes the four colour vectors (smooth gains, detail gains, rotation sines
// and cosines) into the vector scratch.
void WriteColourMatrix(float* const vectors[4], float smoothLumaGain, float cbGain, float crGain, float hueSin,
                       float hueCos);

// The slots the filter reads, chosen once per frame.
class BandFilterSources {
public:
    // False when the current frame is not in the cache: nothing to filter.
    bool Choose(const int32_t cacheTag[kCacheSlots], int radius, int32_t current, int32_t frameCount);

    // Points row at image row y of every slot read (out is left to the caller).
    void PointAt(const WorkingMemory& memory, int32_t y, BandFilterRow& row) const;

    int neighbours = 0;

private:
    int centreSlot_ = 0;
    int neighbourSlots_[kMaxBandNeighbours] = {};
};

}  // namespace quorvane

#endif
