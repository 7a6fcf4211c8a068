#include "engine/meter/strength_table.h"

#include <cstddef>

namespace quorvane {
namespace {

// The best settings measured on real clips with Gaussian noise of known
// sigma added (scripts/strength-table.sh; docs/strength.md has the table and
// how it was fitted). A row holds from halfway to the row before it to
// halfway to the row after it. The luma strength has three columns, for
// still, moving and fast-moving footage (MotionMeter's figure from
// kMovingFrom and from kFastFrom on): the further the picture moves between
// frames, the less the frames around a sample agree with it, and a strength
// for still footage blurs it. The moving and fast columns were fitted at
// sigma 2, 3 and 5; the other rows take two thirds and half of the still
// value, the shares those rows show.
struct LumaRow {
    double sigma;
    int32_t w3dy[3];   // still, moving, fast
    int32_t anime;
};
struct ChromaRow {
    double sigma;
    int32_t w3dc;
};

constexpr double kMovingFrom = 0.25;
constexpr double kFastFrom = 3;

constexpr LumaRow kLumaTable[] = {
    {0.5, {4, 4, 4}, 1},    {1, {8, 4, 4}, 1},      {2, {16, 12, 8}, 1},    {3, {24, 16, 12}, 1},
    {4, {28, 20, 16}, 1},   {5, {40, 32, 24}, 1},   {6, {48, 32, 24}, 1},   {8, {64, 44, 32}, 1},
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

// The presets are auto's choices at sigma 1, 2 and 4.
StrengthControls PresetControls(StrengthPreset preset) {
    const double sigma = preset == StrengthPreset::kLight ? 1 : preset == StrengthPreset::kMedium ? 2 : 4;
    NoiseEstimate noise;
    for (int p = 0; p < kMeterPlanes; ++p) {
        noise.sigma[p] = float(sigma);
        noise.blocks[p] = 1;
    }
    return AutoControls(noise, 0);
}

StrengthControls AutoControls(const NoiseEstimate& noise, double motion) {
    const double luma = noise.Has(0) ? noise.sigma[0] : 0;
    double chroma = luma;
    if (noise.Has(1) && noise.Has(2)) chroma = (double(noise.sigma[1]) + noise.sigma[2]) / 2;
    const LumaRow& y = Nearest(kLumaTable, luma);
    const ChromaRow& c = Nearest(kChromaTable, chroma);
    return {kAutoFrame, y.w3dy[MotionClass(motion)], c.w3dc, y.anime};
}

int MotionClass(double motion) { return motion >= kFastFrom ? 2 : motion >= kMovingFrom ? 1 : 0; }

}  // namespace quorvane
