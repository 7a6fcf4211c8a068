// The integer band split of one frame into a smooth image and a detail image,
// both at a quarter of the input amplitude, with its scalar twin.
//
// Every component (Y, Cb, Cr) is filtered on its own in saturating 16-bit
// arithmetic with arithmetic shifts. Horizontally 1/4, 1/2, 1/4 (two-pixel
// form at the edge columns); vertically the same over rows two apart, so the
// two fields of an interlaced frame never mix. Rows 0 to 3 are filtered
// horizontally in the pre-shifted form (each pixel shifted before the sum),
// rows 4 and below in the full form (summed, then shifted), which saturates
// for pixels above 8191. Detail = (source >> 2) - smooth, saturated.
//
// The source is read once from top to bottom: each row's horizontal result is
// made once and carried to the next row of its field in fieldRows[y & 1]
// (an entry of 16 bytes per cell: the filtered cells of rows y and y + 2).
#ifndef QUORVANE_ENGINE_LUMA_BAND_SPLIT_H
#define QUORVANE_ENGINE_LUMA_BAND_SPLIT_H

#include <cstdint>

#include "engine/lifecycle/working_memory.h"
#include "engine/luma/luma_blocks.h"
#include "quorvane/yc_pixel.h"

namespace quorvane {

// width, height: positive multiples of 16, within the images' cells and rows;
// stride >= width pixels. Reads only pixels 0 to width - 1 of rows 0 to
// height - 1 of the source; writes only cells 0 to width - 1 of rows 0 to
// height - 1 of smooth and detail (rows of rowValues int16, 4800 in the
// plug-in's images; fieldRows hold one entry per cell).
void SplitBands_c(const YcPixel* pixels, int width, int height, int stride, int16_t* smooth, int16_t* detail,
                  uint8_t* const fieldRows[2], int rowValues = kImageRowValues);
void SplitBands_mmx(const YcPixel* pixels, int width, int height, int stride, int16_t* smooth, int16_t* detail,
                    uint8_t* const fieldRows[2], int rowValues = kImageRowValues);
// Rows firstRow .. endRow - 1 of the split, eight values at a time (x86-64
// builds; SSE2), also writing the detail's Y values into luma blocks (see
// luma_blocks.h; WriteLumaBlocks_c is the reference for them). Keeps the
// filtered rows in fieldRows packed, 3 x width values per row, so it writes
// only their first 12 x width bytes; the images' contents are the same. With
// stream, the images are written with streaming stores, otherwise through
// the cache; the values are the same. The _avx2 form takes sixteen values at
// a time, for the wide path: the same values, in the planar layout
// (engine/lifecycle/slot_layout.h); the detail image gets only its Cb, Cr
// pairs.
//
// Each row gets the bytes the whole split (firstRow 0, endRow height) gives
// it; ranges that tile the frame may run on several threads at once, each
// with field rows of its own.
void SplitBandRowsWithLuma_sse2(const YcPixel* pixels, int width, int height, int stride, int16_t* smooth,
                                int16_t* detail, uint8_t* const fieldRows[2], LumaBlocks luma, bool stream,
                                int rowValues, int firstRow, int endRow);
void SplitBandRowsWithLuma_avx2(const YcPixel* pixels, int width, int height, int stride, int16_t* smooth,
                                int16_t* detail, uint8_t* const fieldRows[2], LumaBlocks luma, bool stream,
                                int rowValues, int firstRow, int endRow);

}  // namespace quorvane

#endif
