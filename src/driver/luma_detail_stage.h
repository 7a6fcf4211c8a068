// The luma detail of the current frame: the temporal stage over its window,
// then the synthesis of the frame columns, leaving the frame's luma detail
// samples in the result plane.
#ifndef QUORVANE_DRIVER_LUMA_DETAIL_STAGE_H
#define QUORVANE_DRIVER_LUMA_DETAIL_STAGE_H

#include <cstdint>

#include "driver/stage_context.h"
#include "lifecycle/derived_params.h"

namespace quorvane {

// width is the padded frame width; the current frame's slot is loaded.
void FilterLumaDetail(const StageContext& context, const int32_t cacheTag[kCacheSlots], const DerivedParams& params,
                      int32_t frame, int width);

}  // namespace quorvane

#endif
