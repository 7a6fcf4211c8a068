#include "chroma/temporal_band_filter.h"

#include <cstddef>

#include "chroma/band_filter_kernels.h"
#include "chroma/neighbour_frames.h"

namespace quorvane {
namespace {

void WriteColourMatrix(float* const vectors[4], float smoothLumaGain, float cbGain, float crGain, float hueSin,
                       float hueCos) {
    const float values[4][4] = {
        {smoothLumaGain, cbGain, crGain, 0.0f},   // kSmoothGains
        {0.0f, cbGain, crGain, 0.0f},             // kDetailGains
        {0.0f, -hueSin, hueSin, 0.0f},            // kRotationSines
        {1.0f, hueCos, hueCos, 1.0f},             // kRotationCosines
    };
    for (int v = 0; v < 4; ++v)
        for (int lane = 0; lane < 4; ++lane) vectors[v][lane] = values[v][lane];
}

}  // namespace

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
    // Every value comes from a slot that holds a frame of this clip: without
    // the current frame there is nothing to filter.
    const int32_t current = frame.frame;
    if (current < 0 || cacheTag[current % kCacheSlots] != current) return;

    int neighbourSlots[kMaxBandNeighbours];
    const int neighbours = ChooseNeighbourSlots(cacheTag, radius, current, frame.frameCount, neighbourSlots);
    const int centreSlot = current % kCacheSlots;

    const BandThresholds thresholds{int16_t(smoothLumaThreshold), int16_t(chromaThreshold)};
    // The 32-bit plug-in runs the MMX/SSE form at both levels; x86-64 always
    // has SSE2, whose eight-lane form gives the same values faster.
#if defined(__x86_64__)
    const auto kernel = context.scalar ? TemporalBandFilterRow_c : TemporalBandFilterRow_sse2;
#else
    const auto kernel = context.scalar ? TemporalBandFilterRow_c : TemporalBandFilterRow_sse;
#endif
    BandFilterRow row{};
    row.neighbours = neighbours;
    row.width = w;
    for (int32_t y = 0; y < h; ++y) {
        const size_t image = size_t(y) * kImageRowValues;
        row.smooth = memory.smoothImage[centreSlot] + image;
        row.detail = memory.detailImage[centreSlot] + image;
        for (int n = 0; n < neighbours; ++n) {
            row.smoothNeighbour[n] = memory.smoothImage[neighbourSlots[n]] + image;
            row.detailNeighbour[n] = memory.detailImage[neighbourSlots[n]] + image;
        }
        row.out = frame.tempBuffer + size_t(y) * size_t(frame.maxWidth);
        kernel(row, thresholds, memory.vectorScratch);
    }
}

}  // namespace quorvane
