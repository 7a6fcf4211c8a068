#include "engine/chroma/reconstruct_output.h"

#include <algorithm>
#include <cstddef>

#include "engine/chroma/chroma_kernels.h"

namespace quorvane {
namespace {

// The plane is column-major and the host's pictures are row-major. The frame
// is done in bands of 16 rows: the band detail kernel takes the band's eight
// values of each half column of a block of columns into row order in the
// output scratch, and the block's rows are then finished left to right. 16
// rows of 400 columns fill the 6400 entries; 400 is a multiple of 8, as the
// kernel needs, and so is what is left of a padded width after whole blocks.
constexpr int kBlockColumns = kOutputScratchValues / kDetailBandRows;
static_assert(kBlockColumns >= 8 && kBlockColumns % 8 == 0);

}  // namespace

void ReconstructOutput(const StageContext& context, const FrameGeometry& geometry, const FrameRequest& frame,
                       float lumaScale, float lumaOffset, const int16_t* detailRows) {
    const WorkingMemory& memory = context.memory;
    const int w = geometry.width, h = geometry.height;
    if (!frame.output || !frame.temp || frame.stride < w || frame.rows < h) return;

    const BandDetailFn bandDetail = context.chroma.bandDetail;
    const OutputRowFn outputRow = context.chroma.outputRow;
    // The field margin and y0 / 2 are multiples of 4, so every run starts
    // 16-byte aligned.
    const float* const firstColumn =
        memory.resultPlane + size_t(geometry.firstColumn) * size_t(geometry.columnFloats) + geometry.fieldMargin;
    const int16_t* const gammaZero = memory.gammaTable + kGammaZero;
    const size_t stride = size_t(frame.stride);

    for (int y0 = 0; y0 < h; y0 += kDetailBandRows) {
        for (int x0 = 0; x0 < w; x0 += kBlockColumns) {
            const int columns = std::min(kBlockColumns, w - x0);
            const int16_t* rows[kDetailBandRows];
            if (detailRows) {
                for (int r = 0; r < kDetailBandRows; ++r) rows[r] = detailRows + size_t(y0 + r) * size_t(w) + x0;
            } else {
                int16_t* scratch[kDetailBandRows];
                for (int r = 0; r < kDetailBandRows; ++r)
                    rows[r] = scratch[r] = memory.outputScratch + r * kBlockColumns;
                bandDetail(firstColumn + size_t(x0) * size_t(geometry.columnFloats) + y0 / 2, columns, scratch, lumaScale,
                           lumaOffset, geometry.columnFloats);
            }
            for (int r = 0; r < kDetailBandRows; ++r) {
                const size_t start = size_t(y0 + r) * stride + x0;
                outputRow(frame.temp + start, rows[r], gammaZero, columns, frame.output + start);
            }
        }
    }
}

}  // namespace quorvane
