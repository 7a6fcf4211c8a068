// Pictures of the engine's own, standing in for a caller's pictures that have
// no room for the padded frame.
#ifndef QUORVANE_ENGINE_DRIVER_STAGING_PICTURES_H
#define QUORVANE_ENGINE_DRIVER_STAGING_PICTURES_H

#include <cstddef>
#include <cstdint>

#include "quorvane/yc_pixel.h"

namespace quorvane {

// The driver pads a frame to multiples of 16 and the stages work on the
// padded area of the output, temp and source pictures. A caller whose pictures
// are smaller than that (a 1440x1080 picture holding a 1080-line frame, say)
// gets its frame copied into these pictures instead, so nothing is read or
// written beyond the pictures it described.
struct StagingPictures {
    YcPixel* edit = nullptr;
    YcPixel* temp = nullptr;
    YcPixel* fetched = nullptr;

    // Allocated on first use, once, each of `pixels` (the engine's largest
    // padded frame); false if the memory cannot be had.
    bool Ensure(size_t pixels);
    void Release();
};

// Copies the part of the padded area that lies inside the source picture
// (sourceWidth x sourceHeight pixels, stride sourceStride) and fills the rest
// with copies of the picture's last column, then its last row.
void CopyIntoPadded(YcPixel* destination, int32_t paddedWidth, int32_t paddedHeight, const YcPixel* source,
                    int32_t sourceStride, int32_t sourceWidth, int32_t sourceHeight);
// The same for destination rows [begin, end) alone: each row depends on the
// source alone, so any cut of 0..paddedHeight into ranges, copied in any
// order, gives CopyIntoPadded's bytes.
void CopyIntoPaddedRows(YcPixel* destination, int32_t paddedWidth, int32_t paddedHeight, const YcPixel* source,
                        int32_t sourceStride, int32_t sourceWidth, int32_t sourceHeight, int32_t begin,
                        int32_t end);

// Copies width x height pixels between pictures of different strides.
void CopyPicture(YcPixel* destination, int32_t destinationStride, const YcPixel* source, int32_t sourceStride,
                 int32_t width, int32_t height);

}  // namespace quorvane

#endif
