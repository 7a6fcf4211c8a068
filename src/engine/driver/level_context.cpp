/*
 * Picks a kernel path from the level and the scalar switch, and bundles each module's kernel table
 * for that level into one stage context.
 */
#include "engine/driver/level_context.h"

#include "engine/chroma/chroma_kernels.h"
#include "engine/luma/luma_kernels.h"
#include "engine/temporal/temporal_kernels.h"

namespace quorvane {

KernelPath KernelPathFor(int level, bool scalar) {
#if defined(__x86_64__)
    // Level 3 and up take the planar wide path, lower levels the 64-bit interleaved path; scalar,
    // or any other platform, falls through to the 32-bit path.
    if (!scalar) return level >= 3 ? KernelPath::kPlanarWide : KernelPath::kInterleaved64;
#else
    (void)level;
    (void)scalar;
#endif
    return KernelPath::kInterleaved32;
}

StageContext StageContextFor(const WorkingMemory& memory, int level, bool scalar, bool streamLoads,
                             StageThreads* threads, bool avx512) {
    return StageContext{memory,
                        LumaKernelsFor(level, scalar),
                        TemporalKernelsFor(level, scalar, avx512),
                        ChromaKernelsFor(level, scalar, avx512),
                        KernelPathFor(level, scalar),
                        streamLoads,
                        threads};
}

}  // namespace quorvane
