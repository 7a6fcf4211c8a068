// Scalar twins of the output kernels: the same two roundings and the same
// conversion instructions as the SIMD forms, value by value; and the test
// of a gamma table that lets the wide forms skip the lookups.
#include <xmmintrin.h>

#include <algorithm>
#include <cstddef>

#include "engine/chroma/output_kernels.h"
#include "engine/lifecycle/working_memory.h"

namespace quorvane {
namespace {

int16_t SaturateInt16(int v) { return int16_t(std::clamp(v, -32768, 32767)); }

template <bool kTruncate>
void BandDetail(const float* first, int columns, int16_t* const rows[kDetailBandRows], float scale, float offset,
                int columnFloats) {
    const size_t column = size_t(columnFloats), halfColumn = size_t(columnFloats / 2);
    for (int c = 0; c < columns; ++c)
        for (int j = 0; j < 2; ++j) {
            const float* half = first + size_t(c) * column + halfColumn * j;
            for (int i = 0; i < kDetailBandRows / 2; ++i) {
                float t = half[i] * scale;
                t = t + offset;
                const __m128 v = _mm_set_ss(t);
                rows[2 * i + j][c] = SaturateInt16(kTruncate ? _mm_cvtt_ss2si(v) : _mm_cvt_ss2si(v));
            }
        }
}

}  // namespace

void BandDetailRound_c(const float* first, int columns, int16_t* const rows[kDetailBandRows], float scale,
                       float offset, int columnFloats) {
    BandDetail<false>(first, columns, rows, scale, offset, columnFloats);
}

void BandDetailTruncate_c(const float* first, int columns, int16_t* const rows[kDetailBandRows], float scale,
                          float offset, int columnFloats) {
    BandDetail<true>(first, columns, rows, scale, offset, columnFloats);
}

// The table defines entries for -4094 to 4094 around its entry for chroma 0
// and is flat from +-2047 outward, so clamping continues the curve for the
// chroma that strong gains or rotation push beyond it.
void OutputRow_c(const YcPixel* filtered, const int16_t* detail, const int16_t* gammaZero, int width,
                 YcPixel* out) {
    for (int x = 0; x < width; ++x) {
        const YcPixel f = filtered[x];
        // The detail and the smooth luma are added without saturation.
        out[x].y = int16_t(uint16_t(uint16_t(detail[x]) + uint16_t(f.y)));
        out[x].cb = gammaZero[std::clamp<int>(f.cb, -4094, 4094)];
        out[x].cr = gammaZero[std::clamp<int>(f.cr, -4094, 4094)];
    }
}

bool GammaIsClampedIdentity(const int16_t* gammaZero) {
    const int end = gammaZero[kGammaEnd];
    if (end < 0 || end > kGammaEnd) return false;
    bool identity = true;
    for (int c = -kGammaEnd; c <= kGammaEnd; ++c) identity &= gammaZero[c] == std::clamp(c, -end, end);
    return identity;
}

}  // namespace quorvane
