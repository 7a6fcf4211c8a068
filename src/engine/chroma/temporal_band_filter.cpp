#include "engine/chroma/temporal_band_filter.h"

#include <cstddef>

#include "engine/chroma/band_filter_setup.h"
#include "engine/chroma/chroma_kernels.h"

namespace quorvane {

void TemporalBandFilter(const StageContext& context, const int32_t cacheTag[kCacheSlots], int radius,
                        const FrameInfo& frame, uint16_t smoothLumaThreshold, uint16_t chromaThreshold,
                        float smoothLumaGain, float cbGain, float crGain, float hueSin, float hueCos) {
    const WorkingMemory& memory = context.memory;
    WriteColourMatrix(memory.vectorScratch, smoothLumaGain, cbGain, crGain, hueSin, hueCos);

    // The driver hands over padded sizes (multiples of 16 within the slot
    // images) and pictures at least that large; anything else would read
    // outside the slot images or write outside the host's temp buffer.
    const int32_t w = frame.width, h = frame.height;
    if (w <= 0 || h <= 0 || w % 16 != 0 || w > kImageCells || h > kImageRows || !frame.tempBuffer ||
        frame.maxWidth < w || frame.maxHeight < h)
        return;
    // Without the current frame in the cache there is nothing to filter.
    BandFilterSources sources;
    if (!sources.Choose(cacheTag, radius, frame.frame, frame.frameCount)) return;

    const BandThresholds thresholds{int16_t(smoothLumaThreshold), int16_t(chromaThreshold)};
    const BandFilterRowFn kernel = context.chroma.filterRow;
    BandFilterRow row{};
    row.width = w;
    row.planar = context.chroma.planar;
    for (int32_t y = 0; y < h; ++y) {
        sources.PointAt(memory, y, row);
        row.out = frame.tempBuffer + size_t(y) * size_t(frame.maxWidth);
        kernel(row, thresholds, memory.vectorScratch);
    }
}

}  // namespace quorvane
