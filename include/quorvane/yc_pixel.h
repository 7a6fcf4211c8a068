// The pixel the engine works in, which is also the host's: Y, Cb, Cr as
// signed 16-bit values, 6 bytes, no padding (not installed).
#ifndef QUORVANE_YC_PIXEL_H
#define QUORVANE_YC_PIXEL_H

#include <cstddef>
#include <cstdint>

namespace quorvane {

struct YcPixel {
    int16_t y;
    int16_t cb;
    int16_t cr;
};
static_assert(sizeof(YcPixel) == 6);

}  // namespace quorvane

#endif  // QUORVANE_YC_PIXEL_H
