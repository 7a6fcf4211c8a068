// The strengths a user need not guess: the controls chosen for a measured
// noise (the table --strength auto uses), and the named presets, which are
// that table's choices at sigma 1, 2 and 4. The tool and the library both
// read them from here.
#ifndef QUORVANE_ENGINE_METER_STRENGTH_TABLE_H
#define QUORVANE_ENGINE_METER_STRENGTH_TABLE_H

#include <cstdint>

#include "engine/meter/motion_meter.h"
#include "engine/meter/noise_meter.h"

namespace quorvane {

// The controls a strength sets.
struct StrengthControls {
    int32_t frame;
    int32_t w3dy;
    int32_t w3dc;
    int32_t anime;
};

enum class StrengthPreset { kLight, kMedium, kStrong };

// The radius auto runs at, known before the noise is measured.
inline constexpr int32_t kAutoFrame = 3;

// A named preset's controls.
StrengthControls PresetControls(StrengthPreset preset);

// The controls for the measured noise: the luma's from sigma Y, the
// chroma's from the mean of Cb's and Cr's (Y's where there is no chroma).
// motion is MotionMeter::Estimate's figure (negative: not measured, taken
// as still); it lowers the luma strength.
StrengthControls AutoControls(const NoiseEstimate& noise, double motion);

// 0 for still footage, 1 for moving, 2 for fast-moving: the column of the
// luma table auto takes for MotionMeter's figure.
int MotionClass(double motion);

}  // namespace quorvane

#endif
