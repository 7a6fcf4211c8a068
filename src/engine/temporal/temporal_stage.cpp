#include "engine/temporal/temporal_stage.h"

#include <algorithm>

#include "engine/temporal/temporal_kernels.h"
#include "engine/temporal/temporal_window.h"

namespace quorvane {

namespace {

// The output stage and the inverse transform read the frame columns only.
// A high-band coefficient depends on its own column alone, so the margin
// columns' high bands are skipped. The low band's line state runs from
// column 0 rightwards, so every column left of the frame's right edge (the
// left margin included) is filtered for the state it passes on, and only the
// columns right of the frame are skipped.
SweepBands BandsOf(const float thresholds[3], float strength, const FrameGeometry& geometry) {
    return {geometry.firstColumn, geometry.EndColumn(), strength, {thresholds[0], thresholds[1], thresholds[2]}};
}

}  // namespace

bool RunTemporalStage(const StageContext& context, const int32_t cacheTag[kCacheSlots], int radius, int frame,
                      const float thresholds[3], float strength, bool anime, const FrameGeometry& geometry,
                      const ColumnFinish* finish) {
    const WorkingMemory& memory = context.memory;
    radius = std::clamp(radius, kMinTemporalRadius, kMaxTemporalRadius);
    const TemporalWindow window = BuildTemporalWindow(memory.columnPlane, cacheTag, radius, frame, geometry.columnFloats);
    const int mode = anime ? 1 : 0;
    const TemporalScratch scratch{memory.columnScratch, memory.vectorScratch[0]};
    const SweepBands bands = BandsOf(thresholds, strength, geometry);
    if (const TemporalSweepFinishingFn finishing = context.temporal.sweepFinishing[radius - 1][mode];
        finish && finishing) {
        finishing(bands, memory.resultPlane, window, scratch, *finish);
        return true;
    }
    context.temporal.sweep[radius - 1][mode](bands, memory.resultPlane, window, scratch);
    return false;
}

}  // namespace quorvane
