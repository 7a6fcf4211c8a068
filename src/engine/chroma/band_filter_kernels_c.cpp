// Scalar twin of the MMX/SSE band filter: the same saturating integer steps,
// the same reciprocal estimate and the same conversions, value by value.
#include <xmmintrin.h>

#include <algorithm>

#include "engine/chroma/band_filter_kernels.h"
#include "engine/chroma/output_kernels.h"
#include "engine/lifecycle/slot_layout.h"

namespace quorvane {
namespace {

int16_t SaturateInt16(int32_t v) { return int16_t(std::clamp(v, -32768, 32767)); }

int16_t& Component(YcPixel& pixel, int k) { return k == 0 ? pixel.y : k == 1 ? pixel.cb : pixel.cr; }

// Threshold mean of value `index` of a row: neighbours strictly within the
// threshold of the centre join the sum in visiting order, the centre counts
// twice. The limits and the sum saturate at every step, as the packed 16-bit
// adds do; the count is 2 to 8.
float ThresholdMean(const int16_t* centre, const int16_t* const* neighbours, int count, int index,
                    int16_t threshold) {
    const int16_t c = centre[index];
    const int16_t lo = SaturateInt16(c - threshold);
    const int16_t hi = SaturateInt16(c + threshold);
    int16_t sum = SaturateInt16(c + c);
    int passed = 2;
    for (int n = 0; n < count; ++n) {
        const int16_t v = neighbours[n][index];
        if (lo < v && v < hi) {
            sum = SaturateInt16(sum + v);
            ++passed;
        }
    }
    return float(sum) * _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(float(passed))));
}

// Gains and rotation of one cell's three means, converted with the rounding
// mode in force (nearest, ties to even) and saturated.
void GainAndRotate(const float mean[3], const float* gains, const float* const matrix[4], YcPixel& out) {
    static constexpr int kPartner[3] = {0, 2, 1};   // Cb and Cr swap places, Y stays
    float gained[3];
    for (int k = 0; k < 3; ++k) gained[k] = mean[k] * gains[k];
    for (int k = 0; k < 3; ++k) {
        const float rotated =
            gained[k] * matrix[kRotationCosines][k] + gained[kPartner[k]] * matrix[kRotationSines][k];
        Component(out, k) = SaturateInt16(_mm_cvt_ss2si(_mm_set_ss(rotated)));
    }
}

}  // namespace

void TemporalBandFilterRow_c(const BandFilterRow& row, BandThresholds thresholds, const float* const matrix[4]) {
    const int16_t componentThreshold[3] = {thresholds.luma, thresholds.chroma, thresholds.chroma};

    const SlotRow smoothRow = row.planar ? SlotRow::kPlanarSmooth : SlotRow::kInterleaved;
    const SlotRow detailRow = row.planar ? SlotRow::kPlanarDetail : SlotRow::kInterleaved;

    // Pass 1: the smooth band's three components.
    for (int x = 0; x < row.width; ++x) {
        float mean[3];
        for (int k = 0; k < 3; ++k)
            mean[k] = ThresholdMean(row.smooth, row.smoothNeighbour, row.neighbours, SlotValueIndex(smoothRow, x, k),
                                    componentThreshold[k]);
        GainAndRotate(mean, matrix[kSmoothGains], matrix, row.out[x]);
    }
    // Pass 2: the detail band's chroma, added to what pass 1 left. The Y of
    // the detail band is not used (its gain is 0).
    for (int x = 0; x < row.width; ++x) {
        float mean[3] = {0.0f, 0.0f, 0.0f};
        for (int k = 1; k < 3; ++k)
            mean[k] = ThresholdMean(row.detail, row.detailNeighbour, row.neighbours, SlotValueIndex(detailRow, x, k),
                                    thresholds.chroma);
        YcPixel detail;
        GainAndRotate(mean, matrix[kDetailGains], matrix, detail);
        row.out[x].cb = SaturateInt16(row.out[x].cb + detail.cb);
        row.out[x].cr = SaturateInt16(row.out[x].cr + detail.cr);
    }
}

// The filtered row goes into row.out first; OutputRow reads each pixel
// before it writes the same pixel, so it can finish the row in place.
void TemporalBandFilterOutputRow_c(const BandFilterRow& row, BandThresholds thresholds, const float* const matrix[4],
                                   const int16_t* detail, const int16_t* gammaZero) {
    TemporalBandFilterRow_c(row, thresholds, matrix);
    OutputRow_c(row.out, detail, gammaZero, row.width, row.out);
}

}  // namespace quorvane
