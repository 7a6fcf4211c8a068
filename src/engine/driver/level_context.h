// The stages' context at a kernel level: each module's table for the level,
// as its init filled it. Where a kernel form is chosen is the module's init
// (InitLumaKernels, InitTemporalKernels, InitChromaKernels); this is where a
// call's level picks the tables.
#ifndef QUORVANE_ENGINE_DRIVER_LEVEL_CONTEXT_H
#define QUORVANE_ENGINE_DRIVER_LEVEL_CONTEXT_H

#include "engine/lifecycle/stage_context.h"

namespace quorvane {

// level 1, 2 or (x86-64) 3; 0 is taken as 1. scalar: the plain scalar twins
// of the level's arithmetic.
StageContext StageContextFor(const WorkingMemory& memory, int level, bool scalar, bool streamLoads = false,
                             StageThreads* threads = nullptr);

}  // namespace quorvane

#endif
