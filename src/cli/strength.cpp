#include "cli/strength.h"

#include <cstdio>

#include "cli/cli_error.h"

namespace quorvane::cli {
namespace {

// The best settings measured on real clips with Gaussian noise of known
// sigma added (scripts/strength-table.sh; docs/strength.md has the table and
// how it was fitted). A row holds from halfway to the row before it to
// halfway to the row after it.
struct LumaRow {
    double sigma;
    int32_t w3dy;
    int32_t anime;
};
struct ChromaRow {
    double sigma;
    int32_t w3dc;
};

constexpr LumaRow kLumaTable[] = {
    {0.5, 4, 1}, {1, 8, 1}, {2, 16, 1}, {3, 24, 1}, {4, 28, 1}, {5, 40, 1}, {6, 48, 1}, {8, 64, 1},
};
constexpr ChromaRow kChromaTable[] = {
    {0.5, 8}, {1, 12}, {2, 30}, {3, 40}, {4, 60}, {5, 60}, {6, 80}, {8, 120},
};

template <typename Row, size_t n>
const Row& Nearest(const Row (&table)[n], double sigma) {
    size_t i = 0;
    while (i + 1 < n && sigma >= (table[i].sigma + table[i + 1].sigma) / 2) ++i;
    return table[i];
}

}  // namespace

Strength ParseStrength(std::string_view option, std::string_view text) {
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

// The presets are auto's choices at sigma 1, 2 and 4.
StrengthControls PresetControls(Strength preset) {
    const double sigma = preset == Strength::kLight ? 1 : preset == Strength::kMedium ? 2 : 4;
    NoiseEstimate noise;
    for (int p = 0; p < kMeterPlanes; ++p) {
        noise.sigma[p] = float(sigma);
        noise.blocks[p] = 1;
    }
    return AutoControls(noise);
}

StrengthControls AutoControls(const NoiseEstimate& noise) {
    const double luma = noise.Has(0) ? noise.sigma[0] : 0;
    double chroma = luma;
    if (noise.Has(1) && noise.Has(2)) chroma = (double(noise.sigma[1]) + noise.sigma[2]) / 2;
    const LumaRow& y = Nearest(kLumaTable, luma);
    const ChromaRow& c = Nearest(kChromaTable, chroma);
    return {kAutoFrame, y.w3dy, c.w3dc, y.anime};
}

void MeasureFrame(NoiseMeter& meter, const Y4mFormat& format, const FrameBytes& frame) {
    const int bytes = format.BytesPerSample();
    MeterPlane plane;
    plane.bitDepth = format.bitDepth;
    plane.interlaced = format.interlaced;
    plane.data = frame.data();
    plane.width = format.width;
    plane.height = format.height;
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
    ClipNoise result;
    FrameBytes frame;
    for (size_t index = 0; result.framesMeasured < kMeterFrames && index < maxFrames; ++index) {
        if (!read(frame)) break;
        if (index % kMeterFrameStep == 0) {
            MeasureFrame(meter, format, frame);
            ++result.framesMeasured;
        }
        if (keep) keep->push_back(std::move(frame));
    }
    result.noise = meter.Estimate();
    return result;
}

std::string DescribeNoise(const NoiseEstimate& noise) {
    static const char* const kNames[kMeterPlanes] = {"Y", "Cb", "Cr"};
    std::string text;
    for (int p = 0; p < kMeterPlanes; ++p) {
        if (!noise.Has(p)) continue;
        char figure[48];
        std::snprintf(figure, sizeof figure, "%s%s %.2f", text.empty() ? "" : ", ", kNames[p], double(noise.sigma[p]));
        text += figure;
    }
    return text.empty() ? "no plane large enough to measure" : text;
}

std::string DescribeControls(const StrengthControls& c) {
    std::string text = "--frame " + std::to_string(c.frame) + " --w3dy " + std::to_string(c.w3dy) + " --w3dc " +
                       std::to_string(c.w3dc);
    if (c.anime) text += " --anime";
    return text;
}

}  // namespace quorvane::cli
