/*
 * RunTemporalStage as defined here ignores every argument and returns at once.
 */
#include "temporal/temporal_stage.h"

namespace quorvane {

void RunTemporalStage(const StageContext&, const int32_t*, int, int, const float*, float, bool) {}

}  // namespace quorvane
