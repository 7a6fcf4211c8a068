// What every stage of one process call needs besides its own arguments.
#ifndef QUORVANE_ENGINE_LIFECYCLE_STAGE_CONTEXT_H
#define QUORVANE_ENGINE_LIFECYCLE_STAGE_CONTEXT_H

#include "engine/lifecycle/stage_threads.h"
#include "engine/lifecycle/working_memory.h"

namespace quorvane {

// The engine's three ways through the stages. Which one runs is settled
// with the kernel tables, in one place (engine/driver/level_context.h); the
// stages ask the path, and every table entry the path calls is there.
enum class KernelPath {
    // The 32-bit builds' kernels, and the scalar twins everywhere:
    // interleaved slot images (engine/lifecycle/slot_layout.h), the column
    // transform as steps with a copy back, planes built by walking down the
    // detail image, the luma synthesis a pass of its own.
    kInterleaved32,
    // x86-64 levels 1 and 2: interleaved slot images; the band split leaves
    // the detail luma in luma blocks for the plane build, and the wavelet
    // levels write their halves in place (no copies).
    kInterleaved64,
    // x86-64 level 3 (AVX2, or AVX-512 where the mask has it): planar slot
    // images and column planes without margin columns; each luma column is
    // synthesized inside the temporal sweep as it is finished, the output
    // takes the luma detail as rows, and two consecutive frames may share
    // one chroma pass.
    kPlanarWide,
};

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
    // The path the tables are for.
    KernelPath path = KernelPath::kInterleaved32;
    // The x86-64 loads write the slot images and column planes with
    // streaming stores, past the cache (see EngineConfig::streamLoads).
    bool streamLoads = false;
    // The threads the stages may split across; none runs every stage on
    // the calling thread.
    StageThreads* threads = nullptr;

    // Where the loads keep copies of the planes' low band for the temporal
    // stage's low-band parts: on the wide path, split across threads;
    // nowhere (no floats) otherwise. The one place that decides, for the
    // loads that write them and the stage that reads them.
    LowBandRuns LowBandCopies() const {
        return path == KernelPath::kPlanarWide && threads && threads->Parts() > 1 ? threads->LowBandCopies() : LowBandRuns{};
    }
};

}  // namespace quorvane

#endif
