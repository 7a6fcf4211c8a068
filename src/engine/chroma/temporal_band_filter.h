// Threshold temporal mean of the smooth luma and of both bands' chroma, with
// gains and hue rotation, written to the host's temp buffer.
#ifndef QUORVANE_ENGINE_CHROMA_TEMPORAL_BAND_FILTER_H
#define QUORVANE_ENGINE_CHROMA_TEMPORAL_BAND_FILTER_H

#include <cstdint>

#include "engine/lifecycle/frame_geometry.h"
#include "engine/lifecycle/frame_request.h"
#include "engine/lifecycle/stage_context.h"

namespace quorvane {

// Fills the geometry's padded frame in frame.temp and the colour
// matrix in the vector scratch. Only slots whose tag names a frame of the
// window are read; without the current frame in the cache, or in a temp
// picture that does not hold the padded frame, nothing is written. The row
// kernel is context.chroma's.
void TemporalBandFilter(const StageContext& context, const int32_t cacheTag[kCacheSlots], int radius,
                        const FrameRequest& frame, const FrameGeometry& geometry, uint16_t smoothLumaThreshold, uint16_t chromaThreshold,
                        float smoothLumaGain, float cbGain, float crGain, float hueSin, float hueCos);

}  // namespace quorvane

#endif
