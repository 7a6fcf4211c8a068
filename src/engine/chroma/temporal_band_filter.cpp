/*
 * Runs the temporal band filter over one frame. It writes the colour matrix, then chooses the
 * cached sources for the window. For each padded row it points that row at the sources and passes
 * it through the row kernel into frame.temp.
 */
#include "engine/chroma/temporal_band_filter.h"

#include <cstddef>

#include "engine/chroma/band_filter_setup.h"
#include "engine/chroma/chroma_kernels.h"

namespace quorvane {

void TemporalBandFilter(const StageContext& context, const int32_t cacheTag[kCacheSlots], int radius,
                        const FrameRequest& frame, const FrameGeometry& geometry, uint16_t smoothLumaThreshold, uint16_t chromaThreshold,
                        float smoothLumaGain, float cbGain, float crGain, float hueSin, float hueCos) {
    const WorkingMemory& memory = context.memory;
    // This runs before the checks below, so the scratch holds the new matrix even when no row is
    // filtered.
    WriteColourMatrix(memory.vectorScratch, smoothLumaGain, cbGain, crGain, hueSin, hueCos);

    // A temp picture smaller than the padded frame would be written outside.
    const int32_t w = geometry.width, h = geometry.height;
    if (!frame.temp || frame.stride < w || frame.rows < h) return;
    // Without the current frame in the cache there is nothing to filter.
    BandFilterSources sources;
    if (!sources.Choose(cacheTag, radius, frame.frame, frame.frameCount)) return;

    const BandThresholds thresholds{int16_t(smoothLumaThreshold), int16_t(chromaThreshold)};
    const BandFilterRowFn kernel = context.chroma.filterRow;
    BandFilterRow row{};
    row.width = w;
    row.planar = context.path == KernelPath::kPlanarWide;
    for (int32_t y = 0; y < h; ++y) {
        sources.PointAt(memory, y, row);
        // Row y begins y * stride elements into temp, computed in size_t so the product cannot
        // overflow int32; with a stride of 1920, row 2 begins at element 3840.
        row.out = frame.temp + size_t(y) * size_t(frame.stride);
        kernel(row, thresholds, memory.vectorScratch);
    }
}

}  // namespace quorvane
