// The threshold temporal mean of one row of both bands, with gains and hue
// rotation: the MMX/SSE kernel and its scalar twin.
#ifndef QUORVANE_ENGINE_CHROMA_BAND_FILTER_KERNELS_H
#define QUORVANE_ENGINE_CHROMA_BAND_FILTER_KERNELS_H

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "engine/chroma/neighbour_frames.h"
#include "quorvane/yc_pixel.h"

namespace quorvane {

// The colour matrix: four vectors of four floats, lanes Y, Cb, Cr and a lane
// whose result is discarded.
enum ColourVector : int {
    kSmoothGains = 0,     // smoothLumaGain, cbGain, crGain, 0
    kDetailGains = 1,     // 0, cbGain, crGain, 0
    kRotationSines = 2,   // 0, -hueSin, hueSin, 0
    kRotationCosines = 3  // 1, hueCos, hueCos, 1
};

// One row of the current frame's slot images and of its neighbours'.
struct BandFilterRow {
    const int16_t* smooth;                          // current frame, Y Cb Cr per cell
    const int16_t* detail;
    const int16_t* smoothNeighbour[kMaxBandNeighbours];   // in visiting order
    const int16_t* detailNeighbour[kMaxBandNeighbours];
    int neighbours;                                 // 0 to kMaxBandNeighbours
    int width;                                      // pixels, a positive multiple of 8
    YcPixel* out;                                   // width pixels, written and nothing else
    // The rows' layout (engine/lifecycle/slot_layout.h): interleaved for every form
    // but _avx2, which reads planar rows only; the scalar twin reads either.
    bool planar = false;
    // int16 from a slot row to the next, where the caller goes on to the
    // next rows: the wide forms then fetch the start of the next row as they
    // finish this one (0: they fetch past the row's end). No values depend
    // on it.
    ptrdiff_t rowValues = 0;
};

// Calls f(std::integral_constant<int, N>{}) with N the row's neighbour count
// (any count outside 0..kMaxBandNeighbours as the most): the SIMD forms
// build their row loop once per count, so the loop over the neighbours is
// written out.
template <class F>
inline void WithNeighbourCount(int count, F f) {
    const int n = count >= 0 && count < kMaxBandNeighbours ? count : kMaxBandNeighbours;
    [&]<int... c>(std::integer_sequence<int, c...>) {
        ((n == c ? f(std::integral_constant<int, c>{}) : void()), ...);
    }(std::make_integer_sequence<int, kMaxBandNeighbours + 1>{});
}

// How far ahead of a word the wide forms fetch a planar row that holds
// `used` values: `ahead` values on along the row, and for the row's last
// values as far into the next row, rowValues on (BandFilterRow::rowValues;
// 0 keeps fetching past the row's end).
struct RowFetch {
    ptrdiff_t used, rowValues, ahead;
    ptrdiff_t At(ptrdiff_t offset) const {
        return offset + ahead < used || rowValues == 0 ? ahead : ahead + rowValues - used;
    }
};

// Whether the colour matrix rotates at all: not where every cosine lane is
// 1 and every sine lane 0 (the neutral hue), which the wide forms run
// without the rotation.
inline bool MatrixRotates(const float* const matrix[4]) {
    for (int lane = 0; lane < 3; ++lane)
        if (matrix[kRotationCosines][lane] != 1.0f || matrix[kRotationSines][lane] != 0.0f) return true;
    return false;
}

struct BandThresholds {
    int16_t luma;     // smooth-band Y, 0 to 30 from the controls
    int16_t chroma;   // Cb and Cr of both bands, 0 to 20 from the controls
};

// out = smooth-band result (Y, Cb, Cr) with the detail band's Cb and Cr added
// with int16 saturation; each band is rounded to integers on its own first.
// matrix holds the four colour vectors, each 16-byte aligned. All forms give
// the same values: _sse needs MMX and SSE only and runs at both SIMD levels;
// _sse2 (eight 16-bit lanes) is the form of x86-64 builds, where SSE2 is
// always there; the 32-bit plug-in keeps the MMX/SSE form at both levels.
// _avx2 needs a width that is a multiple of 16 pixels (the padded widths are)
// and planar rows. Each build ships the forms its table takes (the MMX/SSE
// ones in 32-bit builds, the SSE2 and AVX2 ones in x86-64 builds); the
// others are built for tests only (the quorvane_reference library).
using BandFilterRowFn = void (*)(const BandFilterRow& row, BandThresholds thresholds, const float* const matrix[4]);
void TemporalBandFilterRow_c(const BandFilterRow& row, BandThresholds thresholds, const float* const matrix[4]);
void TemporalBandFilterRow_sse(const BandFilterRow& row, BandThresholds thresholds, const float* const matrix[4]);
void TemporalBandFilterRow_sse2(const BandFilterRow& row, BandThresholds thresholds, const float* const matrix[4]);
// Sixteen 16-bit lanes, for x86-64 level 3 only (AVX2).
void TemporalBandFilterRow_avx2(const BandFilterRow& row, BandThresholds thresholds, const float* const matrix[4]);
// Level 3's forms on processors with AVX-512 F, BW and VL (Avx512Usable()):
// the same values, a block's pair words 32 lanes wide. Every _avx2 row below
// has an _avx512 twin with the same contract.
void TemporalBandFilterRow_avx512(const BandFilterRow& row, BandThresholds thresholds, const float* const matrix[4]);

// The band filter row and the final pixels in one sweep: row.out receives what
// OutputRow (output_kernels.h) makes of the filtered row with the luma detail
// row `detail` and the gamma table around gammaZero, and the filtered row
// itself is never stored in full. _c runs the two scalar twins one after the
// other, _sse the MMX/SSE row and then the scalar OutputRow on row.out in
// place; _sse2 finishes each group of eight pixels while it is in registers.
using BandOutputRowFn = void (*)(const BandFilterRow& row, BandThresholds thresholds,
                                 const float* const matrix[4], const int16_t* detail, const int16_t* gammaZero);
void TemporalBandFilterOutputRow_c(const BandFilterRow& row, BandThresholds thresholds, const float* const matrix[4],
                                   const int16_t* detail, const int16_t* gammaZero);
void TemporalBandFilterOutputRow_sse(const BandFilterRow& row, BandThresholds thresholds,
                                     const float* const matrix[4], const int16_t* detail, const int16_t* gammaZero);
void TemporalBandFilterOutputRow_sse2(const BandFilterRow& row, BandThresholds thresholds,
                                      const float* const matrix[4], const int16_t* detail, const int16_t* gammaZero);
void TemporalBandFilterOutputRow_avx2(const BandFilterRow& row, BandThresholds thresholds,
                                      const float* const matrix[4], const int16_t* detail, const int16_t* gammaZero);
void TemporalBandFilterOutputRow_avx512(const BandFilterRow& row, BandThresholds thresholds,
                                        const float* const matrix[4], const int16_t* detail, const int16_t* gammaZero);
// The same row for a gamma table that is the identity clamped at its end
// value (GammaIsClampedIdentity in output_kernels.h, the neutral chroma
// gamma's): each chroma is clamped there instead of looked up, which gives
// the table's entry.
void TemporalBandFilterOutputRowLinearGamma_avx2(const BandFilterRow& row, BandThresholds thresholds,
                                                 const float* const matrix[4], const int16_t* detail,
                                                 const int16_t* gammaZero);
void TemporalBandFilterOutputRowLinearGamma_avx512(const BandFilterRow& row, BandThresholds thresholds,
                                                   const float* const matrix[4], const int16_t* detail,
                                                   const int16_t* gammaZero);

// Two consecutive frames' output rows from one read of their shared window:
// rows[i] are the slot rows of frames f - radius + i, i = 0 .. 2 radius + 1,
// every one present (planar layout). Output 0 is frame f's (centre rows[radius])
// and output 1 frame f + 1's (centre rows[radius + 1]); each takes its
// neighbours in the single row's visiting order (distance 1 previous, next,
// then distance 2 and 3), and out[o] receives exactly what
// TemporalBandFilterOutputRow makes of that row with lumaDetail[o]. Every
// window frame's words are loaded once for both frames.
inline constexpr int kMaxPairRows = kMaxBandNeighbours + 2;
struct BandFilterPairRow {
    const int16_t* smooth[kMaxPairRows];
    const int16_t* detail[kMaxPairRows];
    int radius;                     // 1 to kMaxBandNeighbours / 2
    int width;                      // pixels, a positive multiple of 16
    YcPixel* out[2];                // width pixels each, written and nothing else
    const int16_t* lumaDetail[2];   // width values each
    ptrdiff_t rowValues = 0;        // as BandFilterRow's
};

using BandOutputRowPairFn = void (*)(const BandFilterPairRow& row, BandThresholds thresholds,
                                     const float* const matrix[4], const int16_t* gammaZero);
// x86-64 level 3's; its twin is the scalar fused row run once per frame
// (reference_band_filters.h).
void TemporalBandFilterOutputRowPair_avx2(const BandFilterPairRow& row, BandThresholds thresholds,
                                          const float* const matrix[4], const int16_t* gammaZero);
void TemporalBandFilterOutputRowPair_avx512(const BandFilterPairRow& row, BandThresholds thresholds,
                                            const float* const matrix[4], const int16_t* gammaZero);
// With a clamped identity for a gamma table, as the single row's.
void TemporalBandFilterOutputRowPairLinearGamma_avx2(const BandFilterPairRow& row, BandThresholds thresholds,
                                                     const float* const matrix[4], const int16_t* gammaZero);
void TemporalBandFilterOutputRowPairLinearGamma_avx512(const BandFilterPairRow& row, BandThresholds thresholds,
                                                       const float* const matrix[4], const int16_t* gammaZero);

}  // namespace quorvane

#endif
