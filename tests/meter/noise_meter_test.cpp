#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/meter/noise_meter.h"
#include "meter_fixture.h"

namespace quorvane {
namespace {

using meter_fixture::Gaussian;
using meter_fixture::ValueNoise;

enum class Scene { kFlat, kShaded, kTextured, kFine, kFinePan, kDark };

// Clean content in 8-bit units (video range) at (x, y) of frame t.
double Content(Scene scene, double x, double y, int t) {
    switch (scene) {
        case Scene::kFlat: return 120;
        case Scene::kShaded:   // a lit wall: gradients and a soft disc
            return 60 + 0.4 * x + 0.2 * y + 50 * std::exp(-((x - 60) * (x - 60) + (y - 40) * (y - 40)) / 900.0);
        case Scene::kTextured: {   // foliage over the whole frame, a brick wall below, panning
            x += 4.0 * t;
            double v = 110 + 40 * ValueNoise(x / 4.0, y / 4.0) + 25 * ValueNoise(x / 9.0 + 50, y / 9.0);
            if (y > 48 && (int(y) % 8 == 0 || (int(x) + (int(y) / 8) * 8) % 16 == 0)) v -= 40;
            return v;
        }
        case Scene::kFine:   // a still weave of fine grain (sand, cloth), finer down a field than down the frame
            return 110 + 30 * ValueNoise(x / 2.5, y / 2.5) + 25 * ValueNoise(x / 9.0 + 50, y / 9.0);
        case Scene::kFinePan:   // the same grain under a camera that pans 3 samples a field
            return Content(Scene::kFine, x + 3.0 * t, y, 0);
        case Scene::kDark: return 18 + 6 * std::sin(x * 0.05);   // near black: noise clipped at 0 is left out
    }
    return 0;
}

struct Clip {
    int width, height, bitDepth;
    bool interlaced;
    std::vector<uint16_t> samples;   // one plane per frame, frames one after the other
};

// Frames of a scene with Gaussian noise of sigma (8-bit units) added and
// rounded to codes. An interlaced clip has fields from two moments, so its
// frames comb where anything moves.
Clip MakeClip(Scene scene, int width, int height, int bitDepth, bool interlaced, double sigma, int frames) {
    Clip c{width, height, bitDepth, interlaced, {}};
    Gaussian noise(uint64_t(scene) * 1000 + uint64_t(bitDepth) + (interlaced ? 77 : 0));
    const double scale = std::ldexp(1.0, bitDepth - 8), top = std::ldexp(1.0, bitDepth) - 1;
    for (int t = 0; t < frames; ++t)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const int moment = interlaced ? 2 * t + (y & 1) : t;
                const double v = (Content(scene, x, y, moment) + sigma * noise.Next()) * scale;
                c.samples.push_back(uint16_t(std::lround(std::clamp(v, 0.0, top))));
            }
    return c;
}

NoiseEstimate Measure(const Clip& c, bool fieldAware) {
    NoiseMeter meter;
    const size_t plane = size_t(c.width) * c.height;
    std::vector<uint8_t> bytes;
    for (size_t start = 0; start < c.samples.size(); start += plane) {
        MeterPlane view;
        view.width = c.width;
        view.height = c.height;
        view.bitDepth = c.bitDepth;
        view.interlaced = fieldAware;
        if (c.bitDepth == 8) {
            bytes.assign(c.samples.begin() + ptrdiff_t(start), c.samples.begin() + ptrdiff_t(start + plane));
            view.data = bytes.data();
            view.strideBytes = c.width;
        } else {
            view.data = c.samples.data() + start;
            view.strideBytes = ptrdiff_t(c.width * sizeof(uint16_t));
        }
        meter.AddPlane(0, view);
    }
    return meter.Estimate();
}

struct Case {
    const char* name;
    Scene scene;
    int bitDepth;
    bool interlaced;
    double lightest;   // the least noise measured
};

// Within 15 % of the noise added, on every kind of content, at every depth,
// progressive and interlaced, from light noise to heavy.
TEST(NoiseMeter, EstimatesTheAddedNoise) {
    const Case cases[] = {
        {"flat 8-bit", Scene::kFlat, 8, false, 0.5},
        {"shaded 8-bit", Scene::kShaded, 8, false, 0.5},
        {"textured 8-bit", Scene::kTextured, 8, false, 1},
        {"textured 10-bit", Scene::kTextured, 10, false, 1},
        {"shaded 10-bit", Scene::kShaded, 10, false, 0.5},
        {"shaded 16-bit", Scene::kShaded, 16, false, 0.5},
        {"dark 8-bit", Scene::kDark, 8, false, 1},
        // A field has half the rows: the foliage is twice as fine down it,
        // and at sigma 1 it reads as a sixth more noise than there is.
        {"textured interlaced", Scene::kTextured, 8, true, 2},
        {"shaded interlaced 10-bit", Scene::kShaded, 10, true, 0.5},
        {"fine grain 8-bit", Scene::kFine, 8, false, 1},
        // Still, its fields are one picture: measured field by field alone,
        // the grain read as a fifth more noise than there is at sigma 2.
        {"fine grain interlaced", Scene::kFine, 8, true, 1},
    };
    for (const Case& k : cases)
        for (double sigma : {0.5, 1.0, 2.0, 4.0, 8.0}) {
            if (sigma < k.lightest) continue;
            const Clip clip = MakeClip(k.scene, 160, 96, k.bitDepth, k.interlaced, sigma, 3);
            const NoiseEstimate e = Measure(clip, k.interlaced);
            ASSERT_TRUE(e.Has(0)) << k.name;
            EXPECT_NEAR(e.sigma[0], sigma, 0.15 * sigma) << k.name << ", sigma " << sigma;
        }
}

// Measured across the fields, the combing of moving interlaced content
// would read as noise; field by field it does not.
TEST(NoiseMeter, KeepsTheFieldsApart) {
    const Clip clip = MakeClip(Scene::kTextured, 160, 96, 8, true, 2.0, 3);
    EXPECT_NEAR(Measure(clip, true).sigma[0], 2.0, 0.3);
    EXPECT_GT(Measure(clip, false).sigma[0], 2.3);
}

// Woven footage that moves all over: the fine grain combs everywhere in the
// frame, and down a field it is twice as fine: read either way alone, it
// measured a quarter over the truth at sigma 2 and two thirds over at 1.
// With the second field put back over the first it reads as still footage.
TEST(NoiseMeter, PutsMovedFieldsBack) {
    for (double sigma : {1.0, 2.0, 4.0}) {
        const Clip clip = MakeClip(Scene::kFinePan, 160, 96, 8, true, sigma, 3);
        EXPECT_NEAR(Measure(clip, true).sigma[0], sigma, 0.15 * sigma) << "sigma " << sigma;
    }
}

// A clean picture measures as clean, and a plane too small for a block, or
// one never given, has no estimate.
TEST(NoiseMeter, CleanTinyAndMissingPlanes) {
    const Clip clean = MakeClip(Scene::kShaded, 160, 96, 10, false, 0.0, 1);
    EXPECT_LT(Measure(clean, false).sigma[0], 0.15);

    NoiseMeter meter;
    const uint8_t tiny[9 * 9] = {};
    meter.AddPlane(1, MeterPlane{tiny, 9, 9, 9, 8, false});
    const NoiseEstimate e = meter.Estimate();
    EXPECT_FALSE(e.Has(0));
    EXPECT_FALSE(e.Has(1));
    EXPECT_FALSE(e.Has(2));
}

}  // namespace
}  // namespace quorvane
