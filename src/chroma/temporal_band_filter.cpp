#include "chroma/temporal_band_filter.h"

namespace quorvane {

void TemporalBandFilter(const StageContext&, const int32_t*, int, const FrameInfo&, uint16_t, uint16_t, float, float,
                        float, float, float) {}

}  // namespace quorvane
