#include "engine/lifecycle/derived_params.h"

#include <algorithm>
#include <cmath>

namespace quorvane {
namespace {

// The decimal constants are the single-precision values nearest to them;
// every product below is formed in double and rounded to float once.
constexpr double kTenth = double(0.1f);
constexpr double kFifth = double(0.2f);
constexpr double kFiftieth = double(0.02f);
constexpr double kTwoHundredth = double(0.005f);

int32_t Clamp(int32_t value, int index, ControlRange range) {
    // A host may hand over values outside the ranges it was given; they are
    // clamped so that every derived value stays within what the stages expect.
    const int32_t top = range == ControlRange::kExtended ? kTrackExtendedMaxima[index] : kTrackMaxima[index];
    return std::clamp(value, kTrackMinima[index], top);
}

// Up to the trackbar's maximum the coarser detail levels get a threshold
// that falls with the strength (at 20: 1, 0.625 and 0.25 of it); beyond it
// the shares stay at 20's, where the coarsest level's would soon reach 0.
constexpr int32_t kLastFallingShare = 20;

}  // namespace

DerivedParams DeriveParams(const int32_t trackValues[kTrackCount], int32_t checkValue, ControlRange range) {
    int32_t t[kTrackCount];
    for (int i = 0; i < kTrackCount; ++i) t[i] = Clamp(trackValues[i], i, range);

    DerivedParams p;
    p.anime = checkValue == 1;
    p.radius = t[kTrackFrame];

    const double w3dy = t[kTrackW3dy];
    const double strength = w3dy * 8.0 + kTenth;
    p.lumaStrength = float(strength);
    p.smoothLumaThreshold = uint16_t((3 * t[kTrackW3dy] + 1) >> 1);
    p.chromaThreshold = uint16_t(t[kTrackW3dc]);
    // The thresholds stay within float and the smooth luma one within
    // int16 (the kernels take it so) up to the extended maximum: 3 x 128 / 2.
    const double k = (std::min(t[kTrackW3dy], kLastFallingShare) * kFifth + 2.0) * 0.0625;
    for (int i = 0; i < 3; ++i) {
        const double factor = 1.0 - i * k;
        const double threshold = factor * strength;
        p.lumaThresholds[i] = float(threshold);
    }

    // trackbar + 200 is a 16-bit value, exact over the trackbar ranges.
    const double gainY = int16_t(t[kTrackGainY] + 200);
    p.smoothLumaGain = float(gainY * kFiftieth);
    p.cbGain = float(double(int16_t(t[kTrackGainCb] + 200)) * kFiftieth);
    p.crGain = float(double(int16_t(t[kTrackGainCr] + 200)) * kFiftieth);
    p.lumaScale = float(gainY * kTwoHundredth);
    p.lumaOffset = float(double(t[kTrackOfsY] * 16) + 0.5);

    const double angle = t[kTrackHue] * (1.0 / 180.0);
    p.hueSin = float(std::sin(angle));
    p.hueCos = float(std::cos(angle));
    return p;
}

void BuildGammaTable(int32_t gammaTrack, int16_t* table) {
    const int32_t g = Clamp(gammaTrack, kTrackGamma, ControlRange::kPlugin);
    const double e = 1.0 / ((g + 100) * 0.01);
    constexpr double kStep = 1.0 / 2047.0;
    table[4095] = 0;
    int16_t last = 0;
    for (int j = 1; j <= 2046; ++j) {
        // One rounding per step, in double: the power, the product by 2047,
        // then +0.5 and truncation (the base is in (0, 1), so v is 0..2047).
        const double base = j * kStep;
        const double power = std::pow(base, e);
        const double scaled = 2047.0 * power;
        const double biased = scaled + 0.5;
        const auto v = int16_t(biased);
        table[4095 + j] = v;
        table[4095 - j] = int16_t(-v);
        last = v;
    }
    // The curve stays flat beyond its last computed point.
    for (int j = 2047; j <= 4094; ++j) {
        table[4095 + j] = last;
        table[4095 - j] = int16_t(-last);
    }
}

}  // namespace quorvane
