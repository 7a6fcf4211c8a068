// One frame to filter and the pictures it is written into, as the driver
// hands it to the stages.
#ifndef QUORVANE_ENGINE_LIFECYCLE_FRAME_REQUEST_H
#define QUORVANE_ENGINE_LIFECYCLE_FRAME_REQUEST_H

#include <cstdint>

#include "quorvane/yc_pixel.h"

namespace quorvane {

// Clip frame `frame` of `frameCount`, width x height pixels, written into
// `output`, a picture of stride x rows pixels (stride and rows at least the
// frame's sizes); `temp`, a picture of the same shape, is the stages'
// scratch. Where the pictures hold the frame padded to multiples of 16 the
// stages work in them; otherwise in pictures of the engine's own. The
// stages see the padded sizes in width and height.
struct FrameRequest {
    int32_t frame = 0;
    int32_t frameCount = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    int32_t rows = 0;
    YcPixel* output = nullptr;
    YcPixel* temp = nullptr;
};

}  // namespace quorvane

#endif
