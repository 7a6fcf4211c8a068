#include "chroma/reconstruct_output.h"

#include <algorithm>
#include <cstddef>

namespace quorvane {
namespace {

// The plane is column-major and the host's pictures are row-major. Walking
// whole columns down a frame touches a new page of each picture in every
// row, for every column. The frame is instead done in bands of 128 rows: for
// a block of columns the kernel converts the band's 64 values of each half
// column (four cache lines of floats) into the output scratch, and the
// band's rows are then written left to right. 50 columns x 2 halves x 64
// values fill the 6400 entries, and a block's rows span 256 pages of the two
// pictures, few enough to stay in the translation caches.
constexpr int kBandRows = 128;
constexpr int kBandHalf = kBandRows / 2;
constexpr int kBlockColumns = kOutputScratchValues / kBandRows;
static_assert(kBlockColumns >= 1 && kBandHalf % 8 == 0);

// The detail and the smooth luma are added in 16 bits without saturation: a
// sum beyond the int16 range wraps around.
int16_t WrapAdd(int16_t a, int16_t b) { return int16_t(uint16_t(uint16_t(a) + uint16_t(b))); }

// The table defines entries for -4094 to 4094 around its entry 4095 (chroma
// 0) and is flat from +-2047 outward, so clamping continues the curve for the
// chroma that strong gains or rotation push beyond it.
constexpr int kGammaZero = 4095;
int16_t GammaOf(const int16_t* zero, int16_t chroma) { return zero[std::clamp<int>(chroma, -4094, 4094)]; }

}  // namespace

void ReconstructOutput(const StageContext& context, int width, const FrameInfo& frame, float lumaScale,
                       float lumaOffset) {
    const WorkingMemory& memory = context.memory;
    const int w = width, h = frame.height;
    // Padded sizes are multiples of 16 (whole kernel runs of 8 values) and
    // fit the plane and the host's pictures.
    if (w <= 0 || h <= 0 || w % 16 != 0 || h % 16 != 0 || w > kPlaneColumns || h > kMaxPaddedHeight ||
        !frame.editBuffer || !frame.tempBuffer || frame.maxWidth < w || frame.maxHeight < h)
        return;

    const ScaleToInt16Fn scaleToInt16 = context.kernels.scaleToInt16[context.variant];
    // The frame is centred in the plane, and each field in its half column.
    const int margin = (kPlaneColumns - w) >> 1;
    const int fieldMargin = (kColumnFloats - h) >> 2;
    int16_t* const scratch = memory.outputScratch;
    const int16_t* const gamma = memory.gammaTable + kGammaZero;
    const size_t stride = size_t(frame.maxWidth);

    // Heights are multiples of 16, so the last band too has a multiple of 16
    // rows and each kernel run a multiple of 8 values starting 16-byte
    // aligned; the conversion of a value does not depend on how a column is
    // divided into runs.
    for (int y0 = 0; y0 < h; y0 += kBandRows) {
        const int rows = std::min(kBandRows, h - y0);
        const int fieldRow = y0 / 2;
        for (int x0 = 0; x0 < w; x0 += kBlockColumns) {
            const int columns = std::min(kBlockColumns, w - x0);
            for (int b = 0; b < columns; ++b) {
                const float* column = memory.resultPlane + size_t(margin + x0 + b) * kColumnFloats + fieldMargin +
                                      fieldRow;
                for (int j = 0; j < 2; ++j)
                    scaleToInt16(rows / 2, scratch + (2 * b + j) * kBandHalf, column + kHalfColumnFloats * j,
                                 lumaScale, lumaOffset);
            }
            for (int r = 0; r < rows; ++r) {
                // Band row r is value r/2 of the half column of its parity.
                const int16_t* detail = scratch + (r & 1) * kBandHalf + (r >> 1);
                const size_t start = size_t(y0 + r) * stride + x0;
                const YcPixel* temp = frame.tempBuffer + start;
                YcPixel* edit = frame.editBuffer + start;
                for (int b = 0; b < columns; ++b) {
                    edit[b].y = WrapAdd(detail[2 * b * kBandHalf], temp[b].y);
                    edit[b].cb = GammaOf(gamma, temp[b].cb);
                    edit[b].cr = GammaOf(gamma, temp[b].cr);
                }
            }
        }
    }
}

}  // namespace quorvane
