// Which cached frames the chroma stage averages with the current frame.
#ifndef QUORVANE_ENGINE_CHROMA_NEIGHBOUR_FRAMES_H
#define QUORVANE_ENGINE_CHROMA_NEIGHBOUR_FRAMES_H

#include <cstdint>

#include "engine/lifecycle/working_memory.h"

namespace quorvane {

// Up to three frames on either side of the current one.
inline constexpr int kMaxBandNeighbours = 6;

// Fills slots with the cache slots of the neighbour frames in visiting order
// (previous and next of distance 1, then of distance 2, then 3) and returns
// how many there are. Near a clip end the window is reflected about the
// current frame, so one frame may be listed twice. A neighbour whose frame is
// not in the cache (the host could not supply it, or the clip is too short to
// have a frame at that distance on either side) is left out: its slot holds
// nothing of this clip.
int ChooseNeighbourSlots(const int32_t cacheTag[kCacheSlots], int radius, int32_t current, int32_t frameCount,
                         int slots[kMaxBandNeighbours]);

}  // namespace quorvane

#endif
