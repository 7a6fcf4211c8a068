// What every stage of one process call needs besides its own arguments.
#ifndef QUORVANE_DRIVER_STAGE_CONTEXT_H
#define QUORVANE_DRIVER_STAGE_CONTEXT_H

#include "lifecycle/working_memory.h"
#include "luma/luma_kernels.h"

namespace quorvane {

struct TemporalKernels;
struct ChromaKernels;

struct StageContext {
    const WorkingMemory& memory;
    const LumaKernels& luma;      // the luma module's kernels (luma/luma_kernels.h)
    // The temporal and chroma stages' kernels (temporal/temporal_kernels.h,
    // chroma/chroma_kernels.h).
    const TemporalKernels& temporal;
    const ChromaKernels& chroma;
    int variant;                  // the level's arithmetic: 0 for level 1, 1 above
    bool scalar;                  // stages outside the tables run their scalar twins too
    // x86-64 level 3: stages may run AVX2 forms that give level 2's bytes.
    bool wide = false;
    // The x86-64 loads write the slot images and column planes with
    // streaming stores, past the cache (see EngineConfig::streamLoads).
    bool streamLoads = false;

    // The slot images' layout that goes with the kernels: planar at the wide
    // level, interleaved otherwise (lifecycle/slot_layout.h).
    bool Planar() const { return luma.planar; }
};

// The context of a level (0 is taken as 1) and the scalar switch, on the
// tables built once for them.
StageContext StageContextFor(const WorkingMemory& memory, int level, bool scalar, bool streamLoads = false);

}  // namespace quorvane

#endif
