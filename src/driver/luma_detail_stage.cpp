#include "driver/luma_detail_stage.h"

#include "luma/column_plane.h"
#include "temporal/temporal_stage.h"

namespace quorvane {

void FilterLumaDetail(const StageContext& context, const int32_t cacheTag[kCacheSlots], const DerivedParams& params,
                      int32_t frame, int width) {
    // Each column's synthesis depends on that column alone, so where the
    // temporal sweep can hand over each frame column as soon as its bands are
    // formed, the column is synthesized then, while it is still in the cache;
    // elsewhere the synthesis is a pass of its own over the result plane.
#if defined(__x86_64__)
    constexpr ColumnFinishFn finish = SynthesizeColumnInto_avx2;
#else
    constexpr ColumnFinishFn finish = nullptr;
#endif
    if (!RunTemporalStage(context, cacheTag, params.radius, frame, params.lumaThresholds, params.lumaStrength,
                          params.anime, width, finish))
        SynthesizeFrameColumns(context, width);
}

}  // namespace quorvane
