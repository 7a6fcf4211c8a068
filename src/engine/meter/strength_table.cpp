#include "engine/meter/strength_table.h"

#include <cstddef>

namespace quorvane {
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

// The presets are auto's choices at sigma 1, 2 and 4.
StrengthControls PresetControls(StrengthPreset preset) {
    const double sigma = preset == StrengthPreset::kLight ? 1 : preset == StrengthPreset::kMedium ? 2 : 4;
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

}  // namespace quorvane
