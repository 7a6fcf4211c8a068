#include "engine/meter/noise_meter.h"

#include <algorithm>
#include <cmath>

namespace quorvane {
namespace {

constexpr int kBlock = 8;   // responses per block side
constexpr int kReach = 2;   // samples the mask reaches on each side
// The mask is [1 -4 6 -4 1] across times the same down; its weights squared
// sum to 70 x 70: the response of white noise of sigma s has variance
// 4900 s^2.
constexpr double kMaskGain = 4900.0;
// The kLowQuantile quantile of a block's mean squared response over pure
// white noise, as a share of its mean (the overlapping masks make the 64
// responses of a block correlated, so this is measured, not the chi-square
// figure: 4 million blocks of Gaussian noise, scripts/meter-calibration.sh).
constexpr double kNoiseQuantileShare = 0.5372;

template <typename Sample>
const Sample* Row(const MeterPlane& v, int field, int step, int row) {
    return reinterpret_cast<const Sample*>(static_cast<const uint8_t*>(v.data) +
                                           (ptrdiff_t(field) + ptrdiff_t(row) * step) * v.strideBytes);
}

// The blocks of one field: rows field, field + step, ...
template <typename Sample>
void MeasureField(const MeterPlane& v, int field, int step, double toEightBit, std::vector<float>& out) {
    constexpr int kSupport = kBlock + 2 * kReach;
    const int rows = (v.height - field + step - 1) / step;
    const int top = (1 << v.bitDepth) - 1;
    const int blocksDown = (rows - 2 * kReach) / kBlock, blocksAcross = (v.width - 2 * kReach) / kBlock;
    // The fourth differences across, for every row of a block's support:
    // at most 16 x 65535 in magnitude.
    int64_t across[kSupport][kBlock];
    for (int by = 0; by < blocksDown; ++by) {
        for (int bx = 0; bx < blocksAcross; ++bx) {
            const int x0 = bx * kBlock, y0 = by * kBlock;
            bool usable = true;
            for (int y = 0; y < kSupport && usable; ++y) {
                const Sample* r = Row<Sample>(v, field, step, y0 + y) + x0;
                for (int x = 0; x < kSupport; ++x)
                    if (r[x] == 0 || r[x] >= top) usable = false;
                for (int x = 0; x < kBlock; ++x)
                    across[y][x] = int64_t(r[x]) - 4 * r[x + 1] + 6 * r[x + 2] - 4 * r[x + 3] + r[x + 4];
            }
            if (!usable) continue;
            // Each response is at most 256 x 65535: 64 squares of it fit in
            // 64 bits.
            int64_t energy = 0;
            for (int y = 0; y < kBlock; ++y)
                for (int x = 0; x < kBlock; ++x) {
                    const int64_t response = across[y][x] - 4 * across[y + 1][x] + 6 * across[y + 2][x] -
                                             4 * across[y + 3][x] + across[y + 4][x];
                    energy += response * response;
                }
            if (energy == 0) continue;
            const double variance = double(energy) / (kBlock * kBlock * kMaskGain) * toEightBit * toEightBit;
            out.push_back(float(variance));
        }
    }
}

}  // namespace

void NoiseMeter::AddPlane(int plane, const MeterPlane& view) {
    if (plane < 0 || plane >= kMeterPlanes || !view.data || view.bitDepth < 8 || view.bitDepth > 16) return;
    const double toEightBit = std::ldexp(1.0, 8 - view.bitDepth);
    codeStepSquared_[plane] = toEightBit * toEightBit;
    auto measure = [&](int field, int step, std::vector<float>& out) {
        if (view.bitDepth == 8)
            MeasureField<uint8_t>(view, field, step, toEightBit, out);
        else
            MeasureField<uint16_t>(view, field, step, toEightBit, out);
    };
    // An interlaced plane is measured field by field and also as a whole
    // frame; Estimate() takes the lower reading.
    measure(0, 1, blockVariance_[plane]);
    if (view.interlaced)
        for (int field = 0; field < 2; ++field) measure(field, 2, fieldBlockVariance_[plane]);
}

NoiseEstimate NoiseMeter::Estimate() const {
    NoiseEstimate e;
    for (int p = 0; p < kMeterPlanes; ++p) {
        // Each reading rests on thousands of blocks, so on noise alone the
        // two agree closely and taking the lower costs next to nothing.
        double lowest = -1;
        int64_t blocks = 0;
        for (const std::vector<float>* blockVariance : {&blockVariance_[p], &fieldBlockVariance_[p]}) {
            if (blockVariance->empty()) continue;
            std::vector<float> v = *blockVariance;
            const size_t k = std::min(v.size() - 1, size_t(double(v.size()) * kLowQuantile));
            std::nth_element(v.begin(), v.begin() + ptrdiff_t(k), v.end());
            if (lowest < 0 || v[k] < lowest) {
                lowest = v[k];
                blocks = int64_t(v.size());
            }
        }
        if (blocks == 0) continue;
        // Rounding to codes adds a uniform error of one code's width: a
        // twelfth of its square to the variance.
        const double variance = lowest / kNoiseQuantileShare - codeStepSquared_[p] / 12.0;
        e.sigma[p] = float(std::sqrt(std::max(0.0, variance)));
        e.blocks[p] = blocks;
    }
    return e;
}

void NoiseMeter::Reset() {
    for (auto& v : blockVariance_) v.clear();
    for (auto& v : fieldBlockVariance_) v.clear();
}

}  // namespace quorvane
