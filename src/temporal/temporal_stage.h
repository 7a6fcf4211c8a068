// The luma temporal stage: fills the result plane from the column planes of
// the frames around the current one.
#ifndef QUORVANE_TEMPORAL_TEMPORAL_STAGE_H
#define QUORVANE_TEMPORAL_TEMPORAL_STAGE_H

#include <cstdint>

#include "driver/stage_context.h"

namespace quorvane {

void RunTemporalStage(const StageContext& context, const int32_t cacheTag[kCacheSlots], int radius, int frame,
                      const float thresholds[3], float strength, bool anime);

}  // namespace quorvane

#endif
