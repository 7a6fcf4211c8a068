// The motion meter: how much a clip moves, from the luma of pairs of
// consecutive frames. A temporal filter averages each sample with the same
// place in the frames around it; where the picture moves those differ by
// more than the noise, and a long window blurs instead of denoising.
#ifndef QUORVANE_ENGINE_METER_MOTION_METER_H
#define QUORVANE_ENGINE_METER_MOTION_METER_H

#include <vector>

#include "engine/meter/noise_meter.h"

namespace quorvane {

class MotionMeter {
public:
    // Adds the differences between two consecutive frames' luma (the same
    // size and depth; other pairs add nothing).
    void AddPair(const MeterPlane& earlier, const MeterPlane& later);

    // The median over the blocks of 8 x 8 samples of their mean squared
    // difference, in 8-bit units squared, less the 2 sigma^2 that noise of
    // sigma in both frames explains, as a multiple of that 2 sigma^2 (a
    // sigma below 0.5 counts as 0.5): 0 for a still clip, and more the
    // further its content moves against its noise. Negative with no pair.
    double Estimate(double sigma) const;

    int Pairs() const { return pairs_; }
    void Reset();

private:
    std::vector<float> blockDifference_;   // per block, 8-bit units squared
    int pairs_ = 0;
};

}  // namespace quorvane

#endif
