// The stages' context at a kernel level: each module's table for the level,
// as its init filled it. Where a kernel form is chosen is the module's init
// (InitLumaKernels, InitTemporalKernels, InitChromaKernels); this is where a
// call's level picks the tables.
#ifndef QUORVANE_ENGINE_DRIVER_LEVEL_CONTEXT_H
#define QUORVANE_ENGINE_DRIVER_LEVEL_CONTEXT_H

#include "engine/lifecycle/stage_context.h"

namespace quorvane {

// The path of a level (1, 2 or on x86-64 3; 0 is taken as 1) and its
// tables: with scalar, the plain scalar twins of the level's arithmetic,
// which take the 32-bit path.
KernelPath KernelPathFor(int level, bool scalar);

// The context of KernelPathFor(level, scalar), with each module's table for
// the level. avx512: level 3 takes its AVX-512 forms where the processor
// has them (Avx512Usable); otherwise its AVX2 forms.
StageContext StageContextFor(const WorkingMemory& memory, int level, bool scalar, bool streamLoads = false,
                             StageThreads* threads = nullptr, bool avx512 = true);

}  // namespace quorvane

#endif
