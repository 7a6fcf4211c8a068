// The luma detail of the current frame: the temporal stage over its window,
// then the synthesis of the frame columns. The result is either the frame's
// luma detail samples in the result plane, or, where the temporal sweep hands
// over each column as it goes, the output's int16 detail rows themselves.
#ifndef QUORVANE_ENGINE_DRIVER_LUMA_DETAIL_STAGE_H
#define QUORVANE_ENGINE_DRIVER_LUMA_DETAIL_STAGE_H

#include <cstdint>

#include "engine/lifecycle/frame_geometry.h"
#include "engine/lifecycle/stage_context.h"
#include "engine/lifecycle/derived_params.h"

namespace quorvane {

// For the geometry's padded frame; the current frame's slot is loaded. Returns the frame's detail rows (row y at y * width, the values
// the band detail kernel of the stage's variant makes of the synthesized
// samples with params.lumaScale and params.lumaOffset), written over the
// start of the result plane; or null, and the result plane holds the
// synthesized samples of the frame columns.
//
// The result plane has room for two frames' detail rows: rowSet 1 puts them
// after set 0's place, so two consecutive frames' rows can wait side by side
// for one chroma pass. The synthesized samples (the null case) always take
// the whole plane.
inline constexpr int kDetailRowSets = 2;
const int16_t* FilterLumaDetail(const StageContext& context, const int32_t cacheTag[kCacheSlots],
                                const DerivedParams& params, int32_t frame, const FrameGeometry& geometry,
                                int rowSet = 0);

}  // namespace quorvane

#endif
