// The kernels of the tool's 8-bit 4:2:0 conversion, one table per kernel
// level: where they are chosen. Each entry converts the leading pixels of a
// row it can take (a multiple of 16) and returns how many; the scalar quick
// path does the rest. A null entry takes none: the scalar path does the row.
#ifndef QUORVANE_LIBRARY_YC_CONVERT_KERNELS_H
#define QUORVANE_LIBRARY_YC_CONVERT_KERNELS_H

#include <cstdint>

#include "library/yc_convert_avx2.h"
#include "quorvane/yc_pixel.h"

namespace quorvane {

using RowToHost420Fn = int (*)(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, int width,
                               ByteToHost lumaMap, ByteToHost chromaMap, YcPixel* row);
using LumaFromHost420Fn = int (*)(const YcPixel* row, int width, HostToByte luma, uint8_t* out);
using RowPairFromHost420Fn = int (*)(const YcPixel* top, const YcPixel* bottom, int width, HostToByte luma,
                                     HostToByte chroma, uint8_t* lumaTop, uint8_t* lumaBottom, uint8_t* cb,
                                     uint8_t* cr);

struct YcConvertKernels {
    RowToHost420Fn rowToHost;
    LumaFromHost420Fn lumaFromHost;
    RowPairFromHost420Fn rowPairFromHost;

    // Whether any entry takes pixels (the converter then derives the maps).
    bool Any() const { return rowToHost || lumaFromHost || rowPairFromHost; }
};

// Fills k for kernel level `level` (0 to kMaxSimdLevel): no entries below
// level 3, the AVX2 forms at x86-64's level 3.
void InitYcConvertKernels(YcConvertKernels& k, int level);

// The tables InitYcConvertKernels gives, built once per process.
const YcConvertKernels& YcConvertKernelsFor(int level);

}  // namespace quorvane

#endif
