// What every stage of one process call needs besides its own arguments.
#ifndef QUORVANE_ENGINE_LIFECYCLE_STAGE_CONTEXT_H
#define QUORVANE_ENGINE_LIFECYCLE_STAGE_CONTEXT_H

#include "engine/lifecycle/stage_threads.h"
#include "engine/lifecycle/working_memory.h"

namespace quorvane {

// Each stage module's kernel table, filled once per level by the module's
// init (engine/luma/luma_kernels.h, engine/temporal/temporal_kernels.h,
// engine/chroma/chroma_kernels.h); engine/driver/level_context.h picks
// the tables of a call's level.
struct LumaKernels;
struct TemporalKernels;
struct ChromaKernels;

struct StageContext {
    const WorkingMemory& memory;
    const LumaKernels& luma;
    const TemporalKernels& temporal;
    const ChromaKernels& chroma;
    // The slot images' layout that goes with the kernels: planar at the wide
    // level, interleaved otherwise (engine/lifecycle/slot_layout.h).
    bool planar = false;
    // The x86-64 loads write the slot images and column planes with
    // streaming stores, past the cache (see EngineConfig::streamLoads).
    bool streamLoads = false;
    // The threads the stages may split across; none runs every stage on
    // the calling thread.
    StageThreads* threads = nullptr;

    bool Planar() const { return planar; }
    // Where the loads keep copies of the planes' low band for the temporal
    // stage's low-band parts: at the wide level, split across threads;
    // nowhere (no floats) otherwise. The one place that decides, for the
    // loads that write them and the stage that reads them.
    LowBandRuns LowBandCopies() const {
        return planar && threads && threads->Parts() > 1 ? threads->LowBandCopies() : LowBandRuns{};
    }
};

}  // namespace quorvane

#endif
