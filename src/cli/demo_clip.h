// A synthetic demo clip with known clean frames: moving shapes over a
// panning texture, 8-bit 4:2:0, and the same frames with Gaussian noise of a
// chosen standard deviation from a seeded generator, so every run makes the
// same bytes.
#ifndef QUORVANE_CLI_DEMO_CLIP_H
#define QUORVANE_CLI_DEMO_CLIP_H

#include <cstdint>
#include <vector>

#include "cli/byte_stream.h"
#include "cli/frame_bytes.h"
#include "cli/options.h"
#include "cli/y4m_format.h"

namespace quorvane::cli {

Y4mHeader DemoHeader(const DemoOptions& demo);

// The clean payload of frame t.
FrameBytes DemoFrame(const DemoOptions& demo, int t);

// Gaussian deviates from a fixed-seed generator (splitmix64 and the polar
// Box-Muller method), independent of the standard library's distributions.
class GaussianNoise {
public:
    explicit GaussianNoise(uint64_t seed) : state_(seed) {}
    double Next();

private:
    uint64_t NextBits();
    uint64_t state_;
    double spare_ = 0;
    bool hasSpare_ = false;
};

// Adds rounded noise of standard deviation sigma to every sample, clamped
// to 0..255.
void AddNoise(FrameBytes& frame, double sigma, GaussianNoise& noise);

// Writes both clips, frame by frame.
void WriteDemoClips(const DemoOptions& demo, ByteSink& clean, ByteSink& noisy);

}  // namespace quorvane::cli

#endif
