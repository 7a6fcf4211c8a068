#include "engine/chroma/filter_and_reconstruct.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "engine/chroma/band_filter_setup.h"
#include "engine/chroma/chroma_kernels.h"
#include "engine/chroma/output_kernels.h"
#include "engine/chroma/reconstruct_output.h"
#include "engine/chroma/temporal_band_filter.h"

namespace quorvane {
namespace {

// Rows per band. The luma detail of a band is taken from the column-major
// plane in one sweep over the frame's columns (each column's values of a
// band are 16 contiguous floats per field) and kept in row order until the
// band's rows are written. 32 rows halve the sweeps of 16, and the band's
// detail (32 x 1440 int16, 92 KB) still stays in the second-level cache.
constexpr int kBandRows = 2 * kDetailBandRows;
static_assert(kBandRows <= kPartDetailRows, "a part's scratch holds a band's detail rows");

// Rows per run where the rows split across the threads one by one.
constexpr int kRowRun = 8;

// Band detail row r lives in temp row r / 3, as the (r % 3)-th run of width
// int16 inside the row's first width pixels: a band needs at most 11 temp
// rows, never more than the frame has, and never reaches past the padded
// width.
constexpr int kScratchRows = (kBandRows + 2) / 3;
int16_t* DetailRow(const FrameRequest& frame, int width, int r) {
    return reinterpret_cast<int16_t*>(frame.temp + size_t(r / 3) * size_t(frame.stride)) +
           size_t(r % 3) * size_t(width);
}

bool Overlap(const void* a, size_t aBytes, const void* b, size_t bBytes) {
    const auto p = reinterpret_cast<uintptr_t>(a), q = reinterpret_cast<uintptr_t>(b);
    return p < q + bBytes && q < p + aBytes;
}

// Pictures that hold the padded frame.
bool PicturesHold(const FrameRequest& frame, const FrameGeometry& geometry) {
    return frame.output && frame.temp && frame.stride >= geometry.width &&
           frame.rows >= geometry.height;
}

}  // namespace

void FilterAndReconstruct(const StageContext& context, const int32_t cacheTag[kCacheSlots], int radius,
                          const FrameRequest& frame, const FrameGeometry& geometry, const DerivedParams& params,
                          const int16_t* detailRows) {
    const WorkingMemory& memory = context.memory;
    const int32_t w = geometry.width, h = geometry.height;
    // The pictures hold the padded frame, and the scratch rows must not be
    // rows of the edit buffer.
    const bool sizesFit = PicturesHold(frame, geometry);
    const size_t stride = size_t(frame.stride);
    BandFilterSources sources;
    if (!sizesFit ||
        Overlap(frame.temp, size_t(kScratchRows) * stride * sizeof(YcPixel), frame.output,
                size_t(h) * stride * sizeof(YcPixel)) ||
        !sources.Choose(cacheTag, radius, frame.frame, frame.frameCount)) {
        TemporalBandFilter(context, cacheTag, radius, frame, geometry, params.smoothLumaThreshold, params.chromaThreshold,
                           params.smoothLumaGain, params.cbGain, params.crGain, params.hueSin, params.hueCos);
        ReconstructOutput(context, geometry, frame, params.lumaScale, params.lumaOffset, detailRows);
        return;
    }

    WriteColourMatrix(memory.vectorScratch, params.smoothLumaGain, params.cbGain, params.crGain, params.hueSin,
                      params.hueCos);
    const BandThresholds thresholds{int16_t(params.smoothLumaThreshold), int16_t(params.chromaThreshold)};
    const float* const firstColumn =
        memory.resultPlane + size_t(geometry.firstColumn) * size_t(geometry.columnFloats) + geometry.fieldMargin;
    const int16_t* const gammaZero = memory.gammaTable + kGammaZero;
    const ChromaKernels& k = context.chroma;
    const BandOutputRowFn filterRow =
        memory.gammaClampedIdentity ? k.filterOutputRowLinearGamma : k.filterOutputRow;
    const BandDetailFn bandDetail = k.bandDetail;

    // With the luma stage's detail rows every row stands alone: the rows
    // split across the threads in short runs, which even out the parts
    // better than the bands would (34 bands of a 1080-row frame make 17
    // runs of two for eight threads, three rounds of runs for 2.1 rounds'
    // work).
    if (detailRows) {
        RunInRuns(context.threads, h, kRowRun, [&](int begin, int end, const PartScratch*) {
            BandFilterRow row{};
            row.width = w;
            row.planar = context.path == KernelPath::kPlanarWide;
            row.rowValues = geometry.imageRowValues;   // the run goes on to the next row
            for (int y = begin; y < end; ++y) {
                sources.PointAt(memory, y, row);
                row.out = frame.output + size_t(y) * stride;
                filterRow(row, thresholds, memory.vectorScratch, detailRows + size_t(y) * size_t(w), gammaZero);
            }
        });
        return;
    }

    // Otherwise the bands split across the threads one by one: every row's
    // detail and pixels are the same whichever part makes them. The run
    // that ends with the frame's last band keeps its detail in the temp
    // buffer's first rows and leaves them as a single pass does (with the
    // band before a short last band under it); every other run in its
    // part's scratch.
    const int bands = (h + kBandRows - 1) / kBandRows;
    RunInRuns(context.threads, bands, 1, [&](int firstBand, int endBand, const PartScratch* part) {
        const bool inTemp = endBand == bands;
        const PartScratch* own = inTemp ? nullptr : part;
        auto scratchRow = [&](int r) {
            return own ? own->detailRows + size_t(r) * size_t(own->detailStride) : DetailRow(frame, w, r);
        };
        auto takeDetail = [&](int y0, int rows) {
            for (int r0 = 0; r0 < rows; r0 += kDetailBandRows) {
                int16_t* bandRows[kDetailBandRows];
                for (int r = 0; r < kDetailBandRows; ++r) bandRows[r] = scratchRow(r0 + r);
                bandDetail(firstColumn + (y0 + r0) / 2, w, bandRows, params.lumaScale, params.lumaOffset,
                           geometry.columnFloats);
            }
        };
        if (inTemp && firstBand == bands - 1 && bands > 1 && h % kBandRows != 0)
            takeDetail((bands - 2) * kBandRows, kBandRows);

        BandFilterRow row{};
        row.width = w;
        row.planar = context.path == KernelPath::kPlanarWide;
        row.rowValues = geometry.imageRowValues;
        for (int band = firstBand; band < endBand; ++band) {
            const int y0 = band * kBandRows;
            const int rows = std::min(kBandRows, h - y0);
            // The band's detail is taken from the result plane into the
            // scratch rows. Heights are multiples of 16: a band is one or two
            // detail runs, each starting 16-byte aligned (fieldMargin and
            // y0 / 2 are multiples of 4).
            takeDetail(y0, rows);
            for (int r = 0; r < rows; ++r) {
                sources.PointAt(memory, y0 + r, row);
                row.out = frame.output + size_t(y0 + r) * stride;
                filterRow(row, thresholds, memory.vectorScratch, scratchRow(r), gammaZero);
            }
        }
    });
}

bool FilterAndReconstructPair(const StageContext& context, const int32_t cacheTag[kCacheSlots], int radius,
                              const FrameRequest& first, const FrameRequest& second, const FrameGeometry& geometry,
                              const DerivedParams& params, const int16_t* const detailRows[2]) {
    const BandOutputRowPairFn pairRow = context.chroma.filterOutputRowPair;
    const WorkingMemory& memory = context.memory;
    const int32_t w = geometry.width, h = geometry.height;
    const size_t pictureBytes = size_t(h) * size_t(first.stride) * sizeof(YcPixel);
    const bool fits = context.path == KernelPath::kPlanarWide && detailRows[0] && detailRows[1] && radius >= 1 &&
                      radius <= kMaxBandNeighbours / 2 && PicturesHold(first, geometry) &&
                      PicturesHold(second, geometry) && second.frame == first.frame + 1 &&
                      second.frameCount == first.frameCount && first.frame - radius >= 0 &&
                      second.frame + radius < first.frameCount &&
                      !Overlap(first.output, pictureBytes, second.output,
                               size_t(h) * size_t(second.stride) * sizeof(YcPixel));
    if (!fits) return false;
    // Every frame of both windows, in frame order: with all of them there,
    // each frame's neighbours are the ones its single pass would choose.
    int slots[kMaxPairRows];
    for (int i = 0; i < 2 * radius + 2; ++i) {
        const int32_t n = first.frame - radius + i;
        slots[i] = n % kCacheSlots;
        if (cacheTag[slots[i]] != n) return false;
    }

    WriteColourMatrix(memory.vectorScratch, params.smoothLumaGain, params.cbGain, params.crGain, params.hueSin,
                      params.hueCos);
    const BandThresholds thresholds{int16_t(params.smoothLumaThreshold), int16_t(params.chromaThreshold)};
    const int16_t* const gammaZero = memory.gammaTable + kGammaZero;
    const BandOutputRowPairFn linearRow = context.chroma.filterOutputRowPairLinearGamma;
    const BandOutputRowPairFn rowPair = memory.gammaClampedIdentity ? linearRow : pairRow;
    // Rows split across the threads in short runs.
    RunInRuns(context.threads, h, kRowRun, [&](int begin, int end, const PartScratch*) {
        BandFilterPairRow row{};
        row.radius = radius;
        row.width = w;
        row.rowValues = geometry.imageRowValues;
        for (int y = begin; y < end; ++y) {
            const size_t image = size_t(y) * size_t(geometry.imageRowValues);
            for (int i = 0; i < 2 * radius + 2; ++i) {
                row.smooth[i] = memory.smoothImage[slots[i]] + image;
                row.detail[i] = memory.detailImage[slots[i]] + image;
            }
            row.out[0] = first.output + size_t(y) * size_t(first.stride);
            row.out[1] = second.output + size_t(y) * size_t(second.stride);
            for (int o = 0; o < 2; ++o) row.lumaDetail[o] = detailRows[o] + size_t(y) * size_t(w);
            rowPair(row, thresholds, memory.vectorScratch, gammaZero);
        }
    });
    return true;
}

}  // namespace quorvane
