// Conversion between planar pictures and the engine's YC pictures.
//
// Samples map linearly: luma black..white of the video range (16..235 at 8
// bits, scaled by 2^(bits-8)) to 0..4096, chroma 16..240 to -2048..2048
// around 128; with XCOLORRANGE=FULL, luma 0..2^bits-1 to 0..4096 and chroma
// (c - 2^(bits-1)) by the same factor. Both directions round half up. The
// host's chroma is per pixel: subsampled chroma is repeated over the pixels
// a sample covers and averaged back over them, so a picture converted in and
// out keeps its chroma samples. In interlaced 4:2:0 each chroma row belongs
// to one field and covers two rows of that field.
#ifndef QUORVANE_LIBRARY_YC_CONVERT_H
#define QUORVANE_LIBRARY_YC_CONVERT_H

#include <cstdint>
#include <utility>
#include <vector>

#include "library/picture_format.h"
#include "library/yc_convert_kernels.h"
#include "quorvane/yc_pixel.h"

namespace quorvane {

// sample = base + yc * num / den; yc = (sample - base) * den / num.
struct SampleScale {
    int64_t base;
    int64_t num;
    int64_t den;
};
SampleScale LumaScale(const PictureFormat& format);
SampleScale ChromaScale(const PictureFormat& format);

// round(p / q) with halves rounded up, for q > 0 and any sign of p.
inline int64_t DivRoundHalfUp(int64_t p, int64_t q) {
    const int64_t n = 2 * p + q, d = 2 * q;
    return n >= 0 ? n / d : -((-n + d - 1) / d);
}

// The code that converts 8-bit 4:2:0; every other format has one path.
enum class YcPath {
    kFastest,     // the quick path on the kernels of the process's level (see UsesAvx2)
    kScalar,      // the quick path in scalar code only: the kernels' twin
    kAnyFormat,   // the path of every other format (tests hold the quick path to it)
};

class YcConverter {
public:
    explicit YcConverter(const PictureFormat& format, YcPath path = YcPath::kFastest);
    // The quick path on the kernels given (kFastest takes those of
    // ProcessSimdLevel(), kScalar none).
    YcConverter(const PictureFormat& format, const YcConvertKernels& kernels);

    // Converts a picture's planes into a picture of stride x rows pixels
    // (stride >= width, rows >= height); the area beyond the frame holds
    // copies of the last column and row, so nothing depends on what the
    // buffer held before. A `frame` is a packed frame (PackedPlanes).
    void ToHost(const PlanePointers& planes, YcPixel* picture, int stride, int rows) const;
    void ToHost(const uint8_t* frame, YcPixel* picture, int stride, int rows) const;
    // The same for picture rows [begin, end) of the rows: each row depends
    // on the frame alone, so any cut of 0..rows into ranges, converted in
    // any order or at once, gives the whole conversion's bytes.
    void ToHostRows(const PlanePointers& planes, YcPixel* picture, int stride, int rows, int begin, int end) const;
    void ToHostRows(const uint8_t* frame, YcPixel* picture, int stride, int rows, int begin, int end) const;

    // Converts the frame area of a picture back into planes (or a packed
    // frame of FrameBytes() bytes). Samples are clamped to 0..2^bits-1.
    void FromHost(const YcPixel* picture, int stride, const PlanePointers& planes) const;
    void FromHost(const YcPixel* picture, int stride, uint8_t* frame) const;
    // The way back in units that write disjoint bytes of the planes: a
    // unit is a chroma row with the frame rows it covers (a frame row in
    // monochrome). FromHostUnits() of them make the whole frame; any cut
    // into ranges gives FromHost's bytes.
    int FromHostUnits() const;
    void FromHostUnitRange(const YcPixel* picture, int stride, const PlanePointers& planes, int begin,
                           int end) const;
    void FromHostUnitRange(const YcPixel* picture, int stride, uint8_t* frame, int begin, int end) const;

    const PictureFormat& Format() const { return format_; }

    // Whether the quick path runs on kernels: 8-bit 4:2:0 on a table with
    // entries (kFastest: an x86-64 build on a processor at kernel level 3,
    // AVX2, and QUORVANE_SIMD not lowering it).
    bool UsesAvx2() const { return wide_; }

private:
    // Frame row y into the first width pixels of a picture row.
    void RowToHost(const PlanePointers& planes, int y, YcPixel* row) const;
    // 8-bit 4:2:0, the common case, by a quick path giving the same values:
    // one table lookup per sample and each chroma sample written to its two
    // columns at once on the way in; each whole 2 x 2 chroma block averaged
    // directly on the way out.
    // (yc_convert_420.cpp.) The kernels take over where the format's
    // arithmetic fits them.
    void SetUpKernels420(const YcConvertKernels& kernels);
    void RowToHost420(const PlanePointers& planes, int y, YcPixel* row) const;
    // Chroma row r's samples from block c on.
    void ChromaRowFromHost420(const YcPixel* picture, int stride, int r, int c, uint8_t* cbOut, uint8_t* crOut) const;
    // The way out on the kernels, for chroma row r together with the frame
    // rows it covers, so every picture row is read once for luma and chroma.
    void FromHost420Wide(const YcPixel* picture, int stride, const PlanePointers& planes, int r) const;
    // The Cb and Cr samples of block c of chroma row r: the rounded means of
    // the pixels the block covers, clamped to the sample range.
    std::pair<int32_t, int32_t> BlockChroma(const YcPixel* picture, int stride, int r, int c) const;

    PictureFormat format_;
    bool quick420_ = false;
    YcConvertKernels kernels_{};
    bool wide_ = false;
    SampleScale luma_, chroma_;
    int chromaWidth_, chromaHeight_;
    int32_t maxSample_;
    // Frame columns one chroma sample covers (1 or 2); the chroma row of
    // each frame row, and the frame rows (1 or 2) of each chroma row.
    int columnsPerSample_ = 1;
    std::vector<int> rowOf_;
    std::vector<std::vector<int>> rowsOf_;
    // Host values of every sample value, and samples of every host luma
    // value (indexed by the value + 32768): one lookup per sample.
    std::vector<int16_t> lumaToHost_, chromaToHost_;
    std::vector<uint16_t> lumaFromHost_;
    // The kernels' arithmetic for the same values (set where wide_ is).
    ByteToHost lumaToHostMap_{}, chromaToHostMap_{};
    HostToByte lumaFromHostMap_{}, chromaFromHostMap_{};
};

}  // namespace quorvane

#endif
