/*
 * Whole-frame wrappers and a one-column loader. Each SplitBandsWithLuma form runs its row-range
 * split once over rows 0 to height on the calling thread. The SplitBands forms call those with an
 * empty LumaBlocks {nullptr, 0} and streaming on. LoadFieldColumn lays out one plane column the
 * way GatherFields does for a block.
 */
#include "engine/luma/reference_luma.h"

#include <cstddef>

#include "engine/luma/band_split.h"

namespace quorvane {

void SplitBandsWithLuma_sse2(const YcPixel* pixels, int width, int height, int stride, int16_t* smooth,
                             int16_t* detail, uint8_t* const fieldRows[2], LumaBlocks luma, bool stream,
                             int rowValues) {
    SplitBandRowsWithLuma_sse2(pixels, width, height, stride, smooth, detail, fieldRows, luma, stream, rowValues, 0,
                               height);
}

void SplitBandsWithLuma_avx2(const YcPixel* pixels, int width, int height, int stride, int16_t* smooth,
                             int16_t* detail, uint8_t* const fieldRows[2], LumaBlocks luma, bool stream,
                             int rowValues) {
    SplitBandRowsWithLuma_avx2(pixels, width, height, stride, smooth, detail, fieldRows, luma, stream, rowValues, 0,
                               height);
}

void SplitBands_sse2(const YcPixel* pixels, int width, int height, int stride, int16_t* smooth, int16_t* detail,
                     uint8_t* const fieldRows[2], int rowValues) {
    // The blocks are empty, {nullptr, 0}, and stream is true. The AVX2 form below passes the same.
    SplitBandsWithLuma_sse2(pixels, width, height, stride, smooth, detail, fieldRows, LumaBlocks{nullptr, 0}, true,
                            rowValues);
}

void SplitBands_avx2(const YcPixel* pixels, int width, int height, int stride, int16_t* smooth, int16_t* detail,
                     uint8_t* const fieldRows[2], int rowValues) {
    SplitBandsWithLuma_avx2(pixels, width, height, stride, smooth, detail, fieldRows, LumaBlocks{nullptr, 0}, true,
                            rowValues);
}

void LoadFieldColumn(const int16_t* source, int count, int margin, int step, float* destination) {
    // Samples are step cells apart, so with step 2, sample k is read at k * 2 * kCellValues.
    const std::ptrdiff_t stepValues = std::ptrdiff_t(step) * kCellValues;
    // Each sample is stored as four times its int16 value, which is at most 131072 in magnitude
    // and so exact in float.
    for (int k = 0; k < count; ++k) destination[margin + k] = float(4 * int(source[k * stepValues]));
    // The margins repeat the field's edge rows unscaled.
    const float top = float(source[0]), bottom = float(source[(count - 1) * stepValues]);
    // Both margins are margin floats long: the first sample before the samples, and the last one
    // after them at margin + count.
    for (int i = 0; i < margin; ++i) {
        destination[i] = top;
        destination[margin + count + i] = bottom;
    }
}

}  // namespace quorvane
