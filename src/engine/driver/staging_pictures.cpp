/*
 * Keeps the engine's staging pictures in a single allocation, and copies pixels between pictures
 * of different strides, filling padding by repeating edge pixels.
 */
#include "engine/driver/staging_pictures.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>


namespace quorvane {
bool StagingPictures::Ensure(size_t pixels) {
    if (edit) return true;
    // One block holds three equal pictures in the order edit, temp, fetched, and Release frees it
    // through edit; once edit is set, later calls return true without resizing.
    auto* block = static_cast<YcPixel*>(std::malloc(3 * pixels * sizeof(YcPixel)));
    if (!block) return false;
    edit = block;
    temp = block + pixels;
    fetched = block + 2 * pixels;
    return true;
}

void StagingPictures::Release() {
    std::free(edit);
    *this = StagingPictures{};
}

void CopyPicture(YcPixel* destination, int32_t destinationStride, const YcPixel* source, int32_t sourceStride,
                 int32_t width, int32_t height) {
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(destination + size_t(y) * destinationStride, source + size_t(y) * sourceStride,
                    size_t(width) * sizeof(YcPixel));
}

void CopyIntoPadded(YcPixel* destination, int32_t paddedWidth, int32_t paddedHeight, const YcPixel* source,
                    int32_t sourceStride, int32_t sourceWidth, int32_t sourceHeight) {
    CopyIntoPaddedRows(destination, paddedWidth, paddedHeight, source, sourceStride, sourceWidth, sourceHeight, 0,
                       paddedHeight);
}

void CopyIntoPaddedRows(YcPixel* destination, int32_t paddedWidth, int32_t paddedHeight, const YcPixel* source,
                        int32_t sourceStride, int32_t sourceWidth, int32_t sourceHeight, int32_t begin,
                        int32_t end) {
    // Rows past the source's last repeat row h - 1, and columns from w on repeat that row's last
    // copied pixel: with 1080 source rows padded to 1088, rows 1080 to 1087 copy row 1079.
    const int32_t w = std::min(paddedWidth, sourceWidth), h = std::min(paddedHeight, sourceHeight);
    // Rows past the source's last repeat that row, padded.
    for (int32_t y = begin; y < end; ++y) {
        YcPixel* row = destination + size_t(y) * paddedWidth;
        std::memcpy(row, source + size_t(std::min(y, h - 1)) * sourceStride, size_t(w) * sizeof(YcPixel));
        std::fill(row + w, row + paddedWidth, row[w - 1]);
    }
}

}  // namespace quorvane
