// Luma forms that only tests and benchmarks run (quorvane_reference): the
// whole-frame band splits over the engine's row splits, and the plain load
// of one field column that the engine's block load is checked against.
#ifndef QUORVANE_ENGINE_LUMA_REFERENCE_LUMA_H
#define QUORVANE_ENGINE_LUMA_REFERENCE_LUMA_H

#include <cstdint>

#include "engine/lifecycle/working_memory.h"
#include "engine/luma/luma_blocks.h"
#include "quorvane/yc_pixel.h"

namespace quorvane {

// The whole frame through SplitBandRowsWithLuma_sse2 / _avx2 (band_split.h),
// rows 0 to height - 1 in one range. The SplitBands forms write no luma
// blocks and stream the images.
void SplitBandsWithLuma_sse2(const YcPixel* pixels, int width, int height, int stride, int16_t* smooth,
                             int16_t* detail, uint8_t* const fieldRows[2], LumaBlocks luma, bool stream,
                             int rowValues = kImageRowValues);
void SplitBandsWithLuma_avx2(const YcPixel* pixels, int width, int height, int stride, int16_t* smooth,
                             int16_t* detail, uint8_t* const fieldRows[2], LumaBlocks luma, bool stream,
                             int rowValues = kImageRowValues);
void SplitBands_sse2(const YcPixel* pixels, int width, int height, int stride, int16_t* smooth, int16_t* detail,
                     uint8_t* const fieldRows[2], int rowValues = kImageRowValues);
void SplitBands_avx2(const YcPixel* pixels, int width, int height, int stride, int16_t* smooth, int16_t* detail,
                     uint8_t* const fieldRows[2], int rowValues = kImageRowValues);

// One field of one detail-image column into margin + count + margin floats:
// what LoadFieldColumnBlock (column_plane.h) makes of each of its columns.
// source is the field's first cell, step the distance between its samples
// in cells (two image rows); only the Y of each cell is read.
void LoadFieldColumn(const int16_t* source, int count, int margin, int step, float* destination);

}  // namespace quorvane

#endif
