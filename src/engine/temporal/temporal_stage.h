// The luma temporal stage: fills the result plane from the column planes of
// the frames around the current one.
#ifndef QUORVANE_ENGINE_TEMPORAL_TEMPORAL_STAGE_H
#define QUORVANE_ENGINE_TEMPORAL_TEMPORAL_STAGE_H

#include <cstdint>

#include "engine/lifecycle/frame_geometry.h"
#include "engine/lifecycle/stage_context.h"
#include "engine/temporal/temporal_kernels.h"

namespace quorvane {

// Filters frame `frame` (zero or more, its slot loaded) over the window of
// `radius` (clamped to 1..3). thresholds = {t1, t2, t3} for wavelet levels
// 1..3, strength for the level-3 low band. Only what the frame columns of the
// result depend on is computed: the high bands of the frame columns (the
// geometry's) and the low band of every column up to the frame's right edge;
// the other result columns keep whatever they held.
//
// The kernels are context.temporal's. With a finish, the wide path's
// finishing sweep hands each frame column's coefficients to it as soon as
// its bands are formed (see ColumnFinish), leaves the result plane as it
// was, and true is returned. Otherwise (no finish, or another path) the
// result plane holds the coefficients and false is returned.
//
// With the context's threads (more than one part) and kernels that form
// parts of a sweep, the stage runs on the threads; `finish` then points at
// one finish per part, each taking the columns its part finishes, in runs
// of finish->columnRun columns from the frame's first.
bool RunTemporalStage(const StageContext& context, const int32_t cacheTag[kCacheSlots], int radius, int frame,
                      const float thresholds[3], float strength, bool anime, const FrameGeometry& geometry,
                      const ColumnFinish* finish = nullptr);

}  // namespace quorvane

#endif
