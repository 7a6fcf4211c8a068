#include "engine/driver/frame_padding.h"

namespace quorvane {

PaddedSize PaddedSizeOf(int32_t width, int32_t height) {
    // For 1..1440 and 1..1080 the masked form is the next multiple of 16.
    const int32_t w = (width % 16) ? (width & 0x7F0) + 16 : width;
    const int32_t h = (height % 16) ? (height & 0x7F0) + 16 : height;
    return {w, h};
}

PaddedSize PadFrame(YcPixel* pixels, int32_t stride, int32_t width, int32_t height) {
    const PaddedSize padded = PaddedSizeOf(width, height);
    const YcPixel* last = pixels + size_t(height - 1) * stride;
    for (int32_t y = height; y < padded.height; ++y) {
        YcPixel* row = pixels + size_t(y) * stride;
        for (int32_t x = 0; x < width; ++x) row[x] = last[x];
    }
    for (int32_t y = 0; y < padded.height; ++y) {
        YcPixel* row = pixels + size_t(y) * stride;
        for (int32_t x = width; x < padded.width; ++x) row[x] = row[width - 1];
    }
    return padded;
}

}  // namespace quorvane
