/*
 * Computes a format's plane sizes and the plane pointers of a packed frame, where Y, then Cb, then
 * Cr follow without gaps; PackedPlanes takes its offsets from LumaBytes and ChromaPlaneBytes.
 */
#include "library/picture_format.h"

namespace quorvane {

int PictureFormat::ChromaWidth() const {
    switch (chroma) {
        case ChromaFormat::k420:
        // Halving rounds up so an odd last column keeps a sample: width 5 gives (5+1)/2 = 3.
        case ChromaFormat::k422: return (width + 1) / 2;
        case ChromaFormat::k444: return width;
        case ChromaFormat::kMono: return 0;
    }
    return 0;
}

int PictureFormat::ChromaHeight() const {
    switch (chroma) {
        case ChromaFormat::k420: return (height + 1) / 2;
        case ChromaFormat::k422:
        case ChromaFormat::k444: return height;
        case ChromaFormat::kMono: return 0;
    }
    return 0;
}

size_t PictureFormat::LumaBytes() const { return size_t(width) * size_t(height) * BytesPerSample(); }

size_t PictureFormat::ChromaPlaneBytes() const {
    return size_t(ChromaWidth()) * size_t(ChromaHeight()) * BytesPerSample();
}

// In mono ChromaWidth is 0, so both chroma planes add nothing and the frame is the luma plane
// alone.
size_t PictureFormat::FrameBytes() const { return LumaBytes() + 2 * ChromaPlaneBytes(); }

PlanePointers PackedPlanes(const PictureFormat& format, const uint8_t* frame) {
    // The planes are only read through a packed frame given as const.
    uint8_t* base = const_cast<uint8_t*>(frame);
    PlanePointers p;
    p.data[0] = base;
    p.stride[0] = ptrdiff_t(format.width) * format.BytesPerSample();
    // Mono leaves the chroma pointers null and their strides zero.
    if (format.chroma == ChromaFormat::kMono) return p;
    p.data[1] = base + format.LumaBytes();
    p.data[2] = p.data[1] + format.ChromaPlaneBytes();
    p.stride[1] = p.stride[2] = ptrdiff_t(format.ChromaWidth()) * format.BytesPerSample();
    return p;
}

}  // namespace quorvane
