/*
 * Connects the tool's strength options to the engine's meters and tables. Names map to the
 * Strength enum in both directions. MeasureLeadingFrames pulls frames through a caller's callback
 * and feeds every kMeterFrameStep-th frame to a NoiseMeter through MeasureFrame. It pairs each
 * measured frame's luma with the next frame's luma for a MotionMeter, and can keep every frame it
 * read. AutoControls and PresetControls pass the results or a preset to the engine's tables, and
 * the Describe functions render results as text.
 */
#include "cli/strength.h"

#include <cstdio>

#include "cli/cli_error.h"

namespace quorvane::cli {

Strength ParseStrength(std::string_view option, std::string_view text) {
    // kNone is not in the list, so "none" is refused, as are case variants such as "Light".
    for (Strength s : {Strength::kLight, Strength::kMedium, Strength::kStrong, Strength::kAuto})
        if (text == StrengthName(s)) return s;
    throw CliError(std::string(option) + " expects light, medium, strong or auto, got \"" + std::string(text) + "\"");
}

const char* StrengthName(Strength strength) {
    switch (strength) {
        case Strength::kLight: return "light";
        case Strength::kMedium: return "medium";
        case Strength::kStrong: return "strong";
        case Strength::kAuto: return "auto";
        case Strength::kNone: break;
    }
    return "none";
}

StrengthControls PresetControls(Strength preset) {
    // Any value but kLight or kMedium, including kAuto and kNone, yields the strong preset.
    return quorvane::PresetControls(preset == Strength::kLight    ? StrengthPreset::kLight
                                    : preset == Strength::kMedium ? StrengthPreset::kMedium
                                                                  : StrengthPreset::kStrong);
}

void MeasureFrame(NoiseMeter& meter, const Y4mFormat& format, const FrameBytes& frame) {
    const int bytes = format.BytesPerSample();
    MeterPlane plane;
    plane.bitDepth = format.bitDepth;
    plane.interlaced = format.interlaced;
    plane.data = frame.data();
    plane.width = format.width;
    plane.height = format.height;
    // Planes are packed without padding, so a 1920-wide 10-bit luma row is 1920 × 2 = 3840 bytes.
    plane.strideBytes = ptrdiff_t(format.width) * bytes;
    meter.AddPlane(0, plane);
    if (format.chroma == ChromaFormat::kMono) return;
    plane.width = format.ChromaWidth();
    plane.height = format.ChromaHeight();
    plane.strideBytes = ptrdiff_t(plane.width) * bytes;
    for (int p = 1; p <= 2; ++p) {
        plane.data = frame.data() + format.LumaBytes() + size_t(p - 1) * format.ChromaPlaneBytes();
        meter.AddPlane(p, plane);
    }
}

ClipNoise MeasureLeadingFrames(const Y4mFormat& format, const std::function<bool(FrameBytes&)>& read,
                               std::vector<FrameBytes>* keep, size_t maxFrames) {
    NoiseMeter meter;
    MotionMeter motion;
    ClipNoise result;
    FrameBytes frame, measured;
    const auto luma = [&](const FrameBytes& f) {
        return MeterPlane{f.data(), ptrdiff_t(format.width) * format.BytesPerSample(), format.width, format.height,
                          format.bitDepth, format.interlaced};
    };
    // With step 3, frames 0, 3, …, 27 are measured and frames 1, 4, …, 25 are paired with them.
    // The loop ends right after frame 27, the tenth measured, so that frame gets no motion pair
    // and at most 28 frames are read.
    for (size_t index = 0; result.framesMeasured < kMeterFrames && index < maxFrames; ++index) {
        if (!read(frame)) break;
        if (index % kMeterFrameStep == 0) {
            MeasureFrame(meter, format, frame);
            ++result.framesMeasured;
            // Only the luma bytes are copied, because motion uses only Y. The copy is needed
            // because frame may be moved into keep below.
            measured.assign(frame.begin(), frame.begin() + ptrdiff_t(format.LumaBytes()));
        } else if (index % kMeterFrameStep == 1) {
            motion.AddPair(luma(measured), luma(frame));
        }
        if (keep) keep->push_back(std::move(frame));
    }
    result.noise = meter.Estimate();
    // Motion stays -1 when no pair was read, for example with a one-frame clip or a maxFrames of
    // 1. The luma sigma, or 0 when Y was not measurable, is passed on.
    if (motion.Pairs() > 0) result.motion = motion.Estimate(result.noise.Has(0) ? result.noise.sigma[0] : 0);
    return result;
}

StrengthControls AutoControls(const ClipNoise& measured) {
    return quorvane::AutoControls(measured.noise, measured.motion);
}

std::string DescribeNoise(const NoiseEstimate& noise) {
    static const char* const kNames[kMeterPlanes] = {"Y", "Cb", "Cr"};
    std::string text;
    for (int p = 0; p < kMeterPlanes; ++p) {
        if (!noise.Has(p)) continue;
        char figure[48];
        // The separator goes only before the second and later figures, so skipped planes leave no
        // stray comma.
        std::snprintf(figure, sizeof figure, "%s%s %.2f", text.empty() ? "" : ", ", kNames[p], double(noise.sigma[p]));
        text += figure;
    }
    return text.empty() ? "no plane large enough to measure" : text;
}

std::string DescribeMotion(double motion) {
    if (motion < 0) return "motion not measured";
    static const char* const kClasses[] = {"still", "moving", "fast"};
    char text[64];
    // MotionClass's result indexes kClasses, so it must stay within 0 to 2.
    std::snprintf(text, sizeof text, "motion %.2f (%s)", motion, kClasses[MotionClass(motion)]);
    return text;
}

std::string DescribeControls(const StrengthControls& c) {
    std::string text = "--frame " + std::to_string(c.frame) + " --w3dy " + std::to_string(c.w3dy) + " --w3dc " +
                       std::to_string(c.w3dc);
    if (c.anime) text += " --anime";
    return text;
}

}  // namespace quorvane::cli
