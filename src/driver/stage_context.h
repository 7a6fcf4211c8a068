// What every stage of one process call needs besides its own arguments.
#ifndef QUORVANE_DRIVER_STAGE_CONTEXT_H
#define QUORVANE_DRIVER_STAGE_CONTEXT_H

#include "dispatch/kernel_table.h"
#include "lifecycle/working_memory.h"

namespace quorvane {

struct TemporalKernels;
struct ChromaKernels;

struct StageContext {
    const WorkingMemory& memory;
    int variant;                  // SimdLevel - 1: the kernel-table column
    const KernelTable& kernels;   // the SIMD kernels, or their scalar twins
    // The temporal and chroma stages' kernels of the level (TemporalKernelsFor,
    // ChromaKernelsFor).
    const TemporalKernels& temporal;
    const ChromaKernels& chroma;
    bool scalar;                  // stages outside the table run their scalar twins too
    // x86-64 level 3: stages may run AVX2 forms that give level 2's bytes.
    bool wide = false;
    // The x86-64 loads write the slot images and column planes with
    // streaming stores, past the cache (see Engine::streamLoads).
    bool streamLoads = false;

    // The slot images' layout that goes with the kernels: planar at the wide
    // level, interleaved otherwise (lifecycle/slot_layout.h).
    bool Planar() const { return wide && !scalar; }
};

// The context of a level and the scalar switch, on the tables built once for
// them: the engine's for its level, and the one tests and benchmarks run a
// stage on.
StageContext StageContextFor(const WorkingMemory& memory, int level, bool scalar, bool streamLoads = false);

}  // namespace quorvane

#endif
