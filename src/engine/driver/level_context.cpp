#include "engine/driver/level_context.h"

#include "engine/chroma/chroma_kernels.h"
#include "engine/luma/luma_kernels.h"
#include "engine/temporal/temporal_kernels.h"

namespace quorvane {

StageContext StageContextFor(const WorkingMemory& memory, int level, bool scalar, bool streamLoads,
                             StageThreads* threads) {
    const LumaKernels& luma = LumaKernelsFor(level, scalar);
    // The luma and chroma inits give the same layout for a level (the twin
    // test holds them to it): the luma table's is the slots'.
    return StageContext{memory, luma, TemporalKernelsFor(level, scalar), ChromaKernelsFor(level, scalar), luma.planar,
                        streamLoads, threads};
}

}  // namespace quorvane
