#include "engine/meter/noise_meter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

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

// Where a reading takes its blocks: the rows field, field + step, ... of
// the plane; for a whole interlaced frame, the rows of the second field
// displaced by (dx, 2 dy) (a field that moved against the first, put back
// over it), and a margin that keeps every displacement tried inside the
// plane; every block, or every second one across and down (a sample).
struct Layout {
    int field = 0, step = 1;
    int dx = 0, dy = 0, margin = 0;
    int every = 1;
};

template <typename Sample>
const Sample* Row(const MeterPlane& v, const Layout& l, int row) {
    const int y = l.field + row * l.step;
    const bool displaced = l.step == 1 && (y & 1);
    const ptrdiff_t offset = displaced ? ptrdiff_t(y + 2 * l.dy) * v.strideBytes + ptrdiff_t(l.dx * int(sizeof(Sample)))
                                       : ptrdiff_t(y) * v.strideBytes;
    return reinterpret_cast<const Sample*>(static_cast<const uint8_t*>(v.data) + offset);
}

// The blocks of one layout: each block's mean squared response, in 8-bit
// units squared.
template <typename Sample>
void MeasureBlocks(const MeterPlane& v, const Layout& l, double toEightBit, std::vector<float>& out) {
    constexpr int kSupport = kBlock + 2 * kReach;
    const int rows = (v.height - l.field + l.step - 1) / l.step - 2 * l.margin;
    const int columns = v.width - 2 * l.margin;
    const int top = (1 << v.bitDepth) - 1;
    const int blocksDown = (rows - 2 * kReach) / kBlock, blocksAcross = (columns - 2 * kReach) / kBlock;
    // The fourth differences across, for every row of a block's support:
    // at most 16 x 65535 in magnitude.
    int64_t across[kSupport][kBlock];
    for (int by = 0; by < blocksDown; by += l.every) {
        for (int bx = 0; bx < blocksAcross; bx += l.every) {
            const int x0 = l.margin + bx * kBlock, y0 = l.margin + by * kBlock;
            bool usable = true;
            for (int y = 0; y < kSupport && usable; ++y) {
                const Sample* r = Row<Sample>(v, l, y0 + y) + x0;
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

// The displacements of the second field tried on a whole interlaced frame:
// up to kShiftAcross samples across and kShiftDown field rows down, either
// way.
constexpr int kShiftAcross = 4;
constexpr int kShiftDown = 1;
constexpr int kShiftMargin = std::max(kShiftAcross, 2 * kShiftDown);

float Median(std::vector<float>& v) {
    std::nth_element(v.begin(), v.begin() + ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

}  // namespace

void NoiseMeter::AddPlane(int plane, const MeterPlane& view) {
    if (plane < 0 || plane >= kMeterPlanes || !view.data || view.bitDepth < 8 || view.bitDepth > 16) return;
    const double toEightBit = std::ldexp(1.0, 8 - view.bitDepth);
    codeStepSquared_[plane] = toEightBit * toEightBit;
    auto measure = [&](const Layout& layout, std::vector<float>& out) {
        if (view.bitDepth == 8)
            MeasureBlocks<uint8_t>(view, layout, toEightBit, out);
        else
            MeasureBlocks<uint16_t>(view, layout, toEightBit, out);
    };
    if (!view.interlaced) {
        measure(Layout{}, blockVariance_[plane]);
        return;
    }
    // An interlaced plane is measured field by field, and as a whole frame
    // with its second field put back over the first: where the picture
    // moved between the fields, woven as they are the frame combs all over
    // and reads high. Where the fields sit is found on a sample of the
    // blocks: combing raises most blocks, so the displacement with the
    // least median block is the one that puts them back (none for still
    // footage). The median, not the low quantile the estimate rests on,
    // chooses, so on noise alone the choice is blind and takes nothing off
    // the estimate. Estimate() takes the lower of the two readings.
    Layout best{0, 1, 0, 0, kShiftMargin, 1};
    float bestMedian = -1;
    std::vector<float> sample;
    for (int dy = -kShiftDown; dy <= kShiftDown; ++dy)
        for (int dx = -kShiftAcross; dx <= kShiftAcross; ++dx) {
            sample.clear();
            measure(Layout{0, 1, dx, dy, kShiftMargin, 2}, sample);
            if (sample.empty()) continue;
            const float median = Median(sample);
            // Ties (a flat picture) keep the smallest displacement.
            if (bestMedian < 0 || median < bestMedian ||
                (median == bestMedian && std::abs(dx) + std::abs(dy) < std::abs(best.dx) + std::abs(best.dy))) {
                bestMedian = median;
                best.dx = dx;
                best.dy = dy;
            }
        }
    measure(best, blockVariance_[plane]);
    for (int field = 0; field < 2; ++field) measure(Layout{field, 2, 0, 0, 0, 1}, fieldBlockVariance_[plane]);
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
