// Threshold temporal mean of the smooth luma and of both bands' chroma, with
// gains and hue rotation, written to the host's temp buffer.
#ifndef QUORVANE_CHROMA_TEMPORAL_BAND_FILTER_H
#define QUORVANE_CHROMA_TEMPORAL_BAND_FILTER_H

#include <cstdint>

#include "driver/stage_context.h"
#include "quorvane/host_abi.h"

namespace quorvane {

void TemporalBandFilter(const StageContext& context, const int32_t cacheTag[kCacheSlots], int radius,
                        const FrameInfo& frame, uint16_t smoothLumaThreshold, uint16_t chromaThreshold,
                        float smoothLumaGain, float cbGain, float crGain, float hueSin, float hueCos);

}  // namespace quorvane

#endif
