#include "engine/driver/frame_padding.h"

namespace quorvane {

PaddedSize PaddedSizeOf(int32_t width, int32_t height) {
    // The next multiple of 16. Below 2048 this is the masked form
    // (n & 0x7F0) + 16 for sizes that are not multiples of 16, which wraps
    // to 16 from 2048 on; the tool's frames reach 8192.
    return {(width + 15) & ~15, (height + 15) & ~15};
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
