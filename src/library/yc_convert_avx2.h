// AVX2 forms of the 8-bit 4:2:0 conversions (x86-64 builds, run only where
// the processor has AVX2): sixteen pixels of a row at a time, integer
// arithmetic in 16- and 32-bit lanes. Each returns how many pixels of the
// row it converted, a multiple of 16; the scalar quick path does the rest.
// The constants come from YcConverter, which derives them so that every
// value equals the scalar path's (see yc_convert.cpp).
#ifndef QUORVANE_LIBRARY_YC_CONVERT_AVX2_H
#define QUORVANE_LIBRARY_YC_CONVERT_AVX2_H

#include <cstdint>

#include "quorvane/yc_pixel.h"

namespace quorvane {

// A sample v (0..255) to its host value: (v * scale + offset) >> shift, with
// 0 < scale <= 2 x 32767 (formed as v x (scale / 2) + v x (scale - scale / 2)
// by one 16-bit multiply-add) and shift <= 15.
struct ByteToHost {
    int32_t scale;
    int32_t offset;
    int32_t shift;
};

// A sum of host values (one luma value, or the four values of a 2 x 2 chroma
// block) to its sample: (twoNum * sum + bias) >> shift, clamped to 0..255,
// with twoNum <= 32767 and every intermediate value within int32.
struct HostToByte {
    int32_t twoNum;
    int32_t bias;
    int32_t shift;
};

#if defined(__x86_64__)
// Frame row to host: the luma row and the row's Cb and Cr rows in, each
// chroma sample's host value written to its two columns.
int RowToHost420_avx2(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, int width, ByteToHost lumaMap,
                      ByteToHost chromaMap, YcPixel* row);
// One picture row's luma to samples.
int LumaFromHost420_avx2(const YcPixel* row, int width, HostToByte luma, uint8_t* out);
// The two picture rows of a chroma row: both rows' luma, and the chroma
// samples of the whole 2 x 2 blocks (one per two columns converted).
int RowPairFromHost420_avx2(const YcPixel* top, const YcPixel* bottom, int width, HostToByte luma,
                            HostToByte chroma, uint8_t* lumaTop, uint8_t* lumaBottom, uint8_t* cb, uint8_t* cr);
#endif

}  // namespace quorvane

#endif
