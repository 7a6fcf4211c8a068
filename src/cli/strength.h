// Strengths a user need not guess: named presets, and `--strength auto`,
// which measures the clip's noise and picks the controls for it.
#ifndef QUORVANE_CLI_STRENGTH_H
#define QUORVANE_CLI_STRENGTH_H

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/frame_bytes.h"
#include "cli/y4m_format.h"
#include "engine/meter/motion_meter.h"
#include "engine/meter/noise_meter.h"
#include "engine/meter/strength_table.h"

namespace quorvane::cli {

enum class Strength { kNone, kLight, kMedium, kStrong, kAuto };

// "light", "medium", "strong" or "auto"; throws CliError naming the choices.
Strength ParseStrength(std::string_view option, std::string_view text);
const char* StrengthName(Strength strength);

// A named preset's controls (engine/meter/strength_table.h holds them, and
// auto's table, StrengthControls and kAutoFrame); any control the user gives
// as an option wins.
StrengthControls PresetControls(Strength preset);

// The frames --strength auto and --measure read: up to kMeterFrames,
// every kMeterFrameStep-th from the first frame.
inline constexpr int kMeterFrames = 10;
inline constexpr int kMeterFrameStep = 3;

// The noise of a clip frame's planes, added to the meter.
void MeasureFrame(NoiseMeter& meter, const Y4mFormat& format, const FrameBytes& frame);

struct ClipNoise {
    NoiseEstimate noise;
    int framesMeasured = 0;
    double motion = -1;   // MotionMeter::Estimate; negative when no pair was read
};

// Reads the clip's first frames with read (false at the end), appending
// them to keep unless it is null, and measures the noise of every
// kMeterFrameStep-th of them (up to kMeterFrames, or as many as the first
// maxFrames hold) and the motion from each of those but the last to the
// frame after it.
ClipNoise MeasureLeadingFrames(const Y4mFormat& format, const std::function<bool(FrameBytes&)>& read,
                               std::vector<FrameBytes>* keep, size_t maxFrames);

// "Y 3.02, Cb 2.96, Cr 3.05" (no chroma for mono).
std::string DescribeNoise(const NoiseEstimate& noise);

// "motion 1.09 (moving)": MotionMeter's figure and auto's class for it.
std::string DescribeMotion(double motion);

// The controls auto chooses for what was measured.
StrengthControls AutoControls(const ClipNoise& measured);

// "--frame 3 --w3dy 24 --w3dc 40 --anime"
std::string DescribeControls(const StrengthControls& controls);

}  // namespace quorvane::cli

#endif
