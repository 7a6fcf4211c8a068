// Kernels of the fused chroma-and-output pass: the luma detail of a band of
// 16 frame rows taken from the column-major result plane into row order, and
// the final pixels of one row (whose SIMD form lives in the band filter's
// fused row kernel).
#ifndef QUORVANE_ENGINE_CHROMA_OUTPUT_KERNELS_H
#define QUORVANE_ENGINE_CHROMA_OUTPUT_KERNELS_H

#include <cstdint>

#include "engine/lifecycle/working_memory.h"
#include "quorvane/yc_pixel.h"

namespace quorvane {

// Frame rows per call of the band detail kernels: 8 values of each half
// column (two aligned four-float vectors).
inline constexpr int kDetailBandRows = 16;

// For each of `columns` plane columns (a positive multiple of 8, column c at
// first + c * columnFloats, a multiple of 8) and each half j (the odd one
// columnFloats / 2 further on), values i = 0..7 are scaled, offset and converted exactly as
// ScaleToInt16 does (v * scale, then + offset, two single-precision
// roundings; int32 conversion; int16 saturation) and stored as rows[2i + j][c].
// first must be 16-byte aligned. Round: to nearest, ties to even (variant 0);
// Truncate: toward zero (variant 1). _sse needs MMX and SSE only and ships in
// 32-bit builds; _sse2 is the x86-64 builds' form.
using BandDetailFn = void (*)(const float* first, int columns, int16_t* const rows[kDetailBandRows], float scale,
                              float offset, int columnFloats);
void BandDetailRound_c(const float* first, int columns, int16_t* const rows[kDetailBandRows], float scale,
                       float offset, int columnFloats = kColumnFloats);
void BandDetailTruncate_c(const float* first, int columns, int16_t* const rows[kDetailBandRows], float scale,
                          float offset, int columnFloats = kColumnFloats);
void BandDetailRound_sse(const float* first, int columns, int16_t* const rows[kDetailBandRows], float scale,
                         float offset, int columnFloats = kColumnFloats);
void BandDetailTruncate_sse(const float* first, int columns, int16_t* const rows[kDetailBandRows], float scale,
                            float offset, int columnFloats = kColumnFloats);
void BandDetailRound_sse2(const float* first, int columns, int16_t* const rows[kDetailBandRows], float scale,
                          float offset, int columnFloats = kColumnFloats);
void BandDetailTruncate_sse2(const float* first, int columns, int16_t* const rows[kDetailBandRows], float scale,
                             float offset, int columnFloats = kColumnFloats);

// The gamma table's entry for chroma 0, and its last defined entry (for
// chroma 4094) counted from there.
inline constexpr int kGammaZero = 4095;
inline constexpr int kGammaEnd = 4094;

// Whether the table around gammaZero is the identity clamped at its end
// value: for every chroma c in -4094..4094 the entry is c clamped to -e..e,
// with e = gammaZero[kGammaEnd] in 0..4094. The neutral chroma gamma gives
// such a table (e = 2046), and kernels then clamp instead of looking up.
bool GammaIsClampedIdentity(const int16_t* gammaZero);

// Final pixels of one row of width pixels (a positive multiple of 8):
// out.y = detail + filtered.y wrapping modulo 65536, out.cb and out.cr the
// gamma entries of filtered.cb and filtered.cr clamped to -4094..4094;
// gammaZero points at the table's entry for chroma 0. out may be filtered
// (each pixel is read before it is written).
using OutputRowFn = void (*)(const YcPixel* filtered, const int16_t* detail, const int16_t* gammaZero, int width,
                             YcPixel* out);
void OutputRow_c(const YcPixel* filtered, const int16_t* detail, const int16_t* gammaZero, int width, YcPixel* out);

}  // namespace quorvane

#endif
