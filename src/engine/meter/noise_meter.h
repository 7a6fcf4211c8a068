// The noise meter: how noisy a clip is, per plane, from a sample of its
// frames. The estimate is a standard deviation in 8-bit units of the
// input's range (a 10-bit sample counts a quarter of a unit), so one figure
// means the same at every bit depth.
#ifndef QUORVANE_ENGINE_METER_NOISE_METER_H
#define QUORVANE_ENGINE_METER_NOISE_METER_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvane {

inline constexpr int kMeterPlanes = 3;   // Y, Cb, Cr

struct NoiseEstimate {
    float sigma[kMeterPlanes] = {};     // 8-bit units; 0 where a plane had no usable block
    int64_t blocks[kMeterPlanes] = {};  // the blocks each figure rests on
    bool Has(int plane) const { return blocks[plane] > 0; }
};

// One plane of a frame as it lies in memory: 8-bit samples are bytes, deeper
// ones 16-bit words in the machine's order.
struct MeterPlane {
    const void* data = nullptr;
    ptrdiff_t strideBytes = 0;
    int width = 0;
    int height = 0;
    int bitDepth = 8;          // 8 to 16
    bool interlaced = false;   // measured field by field as well as whole (below)
};

// Accumulates planes of sampled frames; Estimate() may be asked at any time.
//
// The finest diagonal detail of each field is taken with a 5 x 5 mask, the
// fourth difference across times the fourth difference down: it cancels
// every cubic in either direction, so shading and all but the finest
// texture leave next to no trace, while white noise of sigma s gives a
// response of sigma 70 s. The responses are gathered in blocks of
// 8 x 8; a block whose support touches the lowest or the highest code (where
// clipping has narrowed the noise) or that is perfectly flat (a digital
// border carries no noise) is left out. Texture and edges only add to a
// block's energy, so the blocks of least energy are the flat ones: their
// quantile kLowQuantile, scaled by the same quantile of pure noise, gives
// the variance. The rounding of the samples to their codes is taken off.
//
// An interlaced plane is measured twice: field by field, where rows of one
// field are never differenced with the other's, and as a whole frame with
// the second field put back where the first has it: of the displacements
// up to 4 samples across and 1 field row down either way, the one whose
// median block is least (combing raises most blocks of a frame that moves
// all over; none wins on still footage). Where it is still, a field, with
// half the rows, has texture twice as fine down it as the frame and reads
// high; where the picture moves by more than a whole displacement puts
// back (a fraction of a sample, a zoom, things moving apart), the frame
// combs and reads high. The lower of the two readings is the plane's.
class NoiseMeter {
public:
    // Measures one plane of plane index 0 (Y), 1 (Cb) or 2 (Cr). Planes
    // too small for one block add nothing.
    void AddPlane(int plane, const MeterPlane& view);
    NoiseEstimate Estimate() const;
    void Reset();

    // The share of blocks, counted from the least energetic, whose
    // quantile stands for the noise.
    static constexpr double kLowQuantile = 0.1;

private:
    std::vector<float> blockVariance_[kMeterPlanes];        // per block, 8-bit units squared
    std::vector<float> fieldBlockVariance_[kMeterPlanes];   // the same, field by field, of interlaced planes
    double codeStepSquared_[kMeterPlanes] = {};        // one code, in 8-bit units, squared
};

}  // namespace quorvane

#endif
