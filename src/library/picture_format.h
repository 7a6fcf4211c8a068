// The shape of the planar pictures the library converts: sizes, chroma
// layout, bit depth, range and whether the fields are kept apart.
#ifndef QUORVANE_LIBRARY_PICTURE_FORMAT_H
#define QUORVANE_LIBRARY_PICTURE_FORMAT_H

#include <cstddef>
#include <cstdint>

namespace quorvane {

enum class ChromaFormat { k420, k422, k444, kMono };

struct PictureFormat {
    int width = 0;
    int height = 0;
    ChromaFormat chroma = ChromaFormat::k420;
    int bitDepth = 8;            // 8 to 16; above 8 samples are 16-bit words
    bool interlaced = false;     // the fields are kept apart
    bool fullRange = false;

    int ChromaWidth() const;     // 0 for mono; a halved odd size rounds up
    int ChromaHeight() const;
    int BytesPerSample() const { return bitDepth > 8 ? 2 : 1; }
    size_t LumaBytes() const;
    size_t ChromaPlaneBytes() const;
    size_t FrameBytes() const;   // the three planes packed one after the other
};

// A picture's planes (Y, Cb, Cr; Y alone in mono), each row `stride` bytes
// after the one before.
struct PlanePointers {
    uint8_t* data[3] = {nullptr, nullptr, nullptr};
    ptrdiff_t stride[3] = {0, 0, 0};
};

// The planes of a packed frame: rows without gaps, Cb after Y, Cr after Cb.
PlanePointers PackedPlanes(const PictureFormat& format, const uint8_t* frame);

}  // namespace quorvane

#endif
