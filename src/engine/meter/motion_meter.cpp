/*
 * Collects, for each pair of frames of the same size and depth, the mean squared sample difference
 * of every whole 8 x 8 block, in 8-bit units, into one list that grows across pairs. Estimate
 * takes the median of that list against the noise term; Reset empties the list and the pair count.
 */
#include "engine/meter/motion_meter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quorvane {
namespace {

constexpr int kBlock = 8;

template <typename Sample>
void AddDifferences(const MeterPlane& a, const MeterPlane& b, std::vector<float>& out) {
    // For 10-bit samples this is 0.25, so a block's sum of squares is scaled by 0.0625 / 64.
    const double toEightBit = std::ldexp(1.0, 8 - a.bitDepth);
    const double scale = toEightBit * toEightBit / (kBlock * kBlock);
    // Partial blocks at the right and bottom edges are skipped, so a plane under 8 samples on a
    // side adds nothing.
    for (int by = 0; by + kBlock <= a.height; by += kBlock)
        for (int bx = 0; bx + kBlock <= a.width; bx += kBlock) {
            // At most 64 squares of 65535: within 64 bits.
            int64_t sum = 0;
            for (int y = by; y < by + kBlock; ++y) {
                const auto* ra = reinterpret_cast<const Sample*>(static_cast<const uint8_t*>(a.data) + y * a.strideBytes);
                const auto* rb = reinterpret_cast<const Sample*>(static_cast<const uint8_t*>(b.data) + y * b.strideBytes);
                for (int x = bx; x < bx + kBlock; ++x) {
                    const int64_t d = int64_t(ra[x]) - rb[x];
                    sum += d * d;
                }
            }
            out.push_back(float(double(sum) * scale));
        }
}

}  // namespace

void MotionMeter::AddPair(const MeterPlane& earlier, const MeterPlane& later) {
    // A rejected pair returns before pairs_ is counted.
    if (!earlier.data || !later.data || earlier.width != later.width || earlier.height != later.height ||
        earlier.bitDepth != later.bitDepth || earlier.bitDepth < 8 || earlier.bitDepth > 16)
        return;
    if (earlier.bitDepth == 8)
        AddDifferences<uint8_t>(earlier, later, blockDifference_);
    else
        AddDifferences<uint16_t>(earlier, later, blockDifference_);
    ++pairs_;
}

double MotionMeter::Estimate(double sigma) const {
    if (blockDifference_.empty()) return -1;
    std::vector<float> v = blockDifference_;
    // With an even count this is the upper of the two middle values, not their mean.
    const auto middle = v.begin() + ptrdiff_t(v.size() / 2);
    std::nth_element(v.begin(), middle, v.end());
    // Example: sigma 2 gives 8; a median of 24 yields 24 / 8 - 1 = 2.
    const double noise = 2 * std::max(sigma, 0.5) * std::max(sigma, 0.5);
    return std::max(0.0, double(*middle) / noise - 1);
}

void MotionMeter::Reset() {
    blockDifference_.clear();
    pairs_ = 0;
}

}  // namespace quorvane
