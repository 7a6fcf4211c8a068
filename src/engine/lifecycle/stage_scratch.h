// The scratch the parts of a split stage work in: what each part of every
// stage needs of its own, and the low band the temporal stage's parts hand
// on, laid out in one block for the threads that run them.
#ifndef QUORVANE_ENGINE_LIFECYCLE_STAGE_SCRATCH_H
#define QUORVANE_ENGINE_LIFECYCLE_STAGE_SCRATCH_H

#include <cstddef>

#include "engine/lifecycle/stage_threads.h"
#include "engine/lifecycle/working_memory.h"

namespace quorvane {

struct StageScratch {
    PartScratch part[kMaxEngineThreads] = {};
    LowBandPlane lowBand;
    LowBandRuns lowBandCopies;
};

// The pieces of the scratch for `parts` parts, carved in order from one
// block starting at `base` (32-byte aligned): each part's own, then the
// shared low band and its copies, every piece a multiple of 32 bytes. With a
// null base only the size is formed. Returns the bytes the pieces take.
size_t LayOutStageScratch(unsigned char* base, int parts, const EngineGeometry& geometry, StageScratch& pieces);

}  // namespace quorvane

#endif
