// Padding of the edit buffer to multiples of 16 pixels by edge copies.
#ifndef QUORVANE_ENGINE_DRIVER_FRAME_PADDING_H
#define QUORVANE_ENGINE_DRIVER_FRAME_PADDING_H

#include <cstdint>

#include "quorvane/yc_pixel.h"

namespace quorvane {

struct PaddedSize {
    int32_t width;
    int32_t height;
};

// Rounds each side (1..8192) up to a multiple of 16.
PaddedSize PaddedSizeOf(int32_t width, int32_t height);

// Copies the last row down into the added rows, then the last column right
// into the added columns (the added rows included), so the corner holds the
// bottom-right pixel. Returns the padded size.
PaddedSize PadFrame(YcPixel* pixels, int32_t stride, int32_t width, int32_t height);

}  // namespace quorvane

#endif
