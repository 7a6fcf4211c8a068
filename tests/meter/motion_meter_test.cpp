#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/meter/motion_meter.h"
#include "engine/meter/strength_table.h"
#include "meter_fixture.h"

namespace quorvane {
namespace {

using meter_fixture::Gaussian;
using meter_fixture::ValueNoise;

constexpr int kWidth = 160, kHeight = 96;

// A photograph-like texture moved `shift` samples to the left, with
// Gaussian noise of sigma (8-bit units) of its own, at bitDepth.
std::vector<uint16_t> Picture(double shift, double sigma, int bitDepth, uint64_t seed) {
    Gaussian noise(seed);
    const double scale = std::ldexp(1.0, bitDepth - 8), top = std::ldexp(1.0, bitDepth) - 1;
    std::vector<uint16_t> samples;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const double u = x + shift;
            const double v = 110 + 40 * ValueNoise(u / 3.0, y / 3.0) + 25 * ValueNoise(u / 11.0 + 50, y / 11.0);
            samples.push_back(uint16_t(std::lround(std::clamp((v + sigma * noise.Next()) * scale, 0.0, top))));
        }
    return samples;
}

struct View {
    std::vector<uint8_t> bytes;
    MeterPlane plane;
    View(const std::vector<uint16_t>& samples, int bitDepth) {
        if (bitDepth == 8) {
            bytes.assign(samples.begin(), samples.end());
        } else {
            bytes.resize(samples.size() * 2);
            std::copy_n(reinterpret_cast<const uint8_t*>(samples.data()), bytes.size(), bytes.data());
        }
        plane = MeterPlane{bytes.data(), ptrdiff_t(kWidth) * (bitDepth == 8 ? 1 : 2), kWidth, kHeight, bitDepth, false};
    }
};

double Motion(double step, double sigma, int bitDepth) {
    MotionMeter meter;
    for (int pair = 0; pair < 3; ++pair) {
        const View earlier(Picture(pair * 3 * step, sigma, bitDepth, 10 * pair + 1), bitDepth);
        const View later(Picture((pair * 3 + 1) * step, sigma, bitDepth, 10 * pair + 2), bitDepth);
        meter.AddPair(earlier.plane, later.plane);
    }
    return meter.Estimate(sigma);
}

// Still footage reads as still whatever its noise and depth (the frames
// differ by their noise alone), and footage that moves reads as moving,
// the more so the faster it moves and the less noise hides it.
TEST(MotionMeter, TellsStillFromMoving) {
    for (int bitDepth : {8, 10})
        for (double sigma : {1.0, 3.0, 8.0}) {
            SCOPED_TRACE(testing::Message() << bitDepth << "-bit, sigma " << sigma);
            EXPECT_EQ(MotionClass(Motion(0, sigma, bitDepth)), 0) << Motion(0, sigma, bitDepth);
            // Strong noise hides some of the motion: fast is moving there.
            EXPECT_EQ(MotionClass(Motion(2, sigma, bitDepth)), sigma < 8 ? 2 : 1) << Motion(2, sigma, bitDepth);
        }
    EXPECT_EQ(MotionClass(Motion(0.3, 3, 8)), 1) << Motion(0.3, 3, 8);
    EXPECT_LT(Motion(0.3, 3, 8), Motion(1, 3, 8));
    EXPECT_LT(Motion(1, 5, 8), Motion(1, 3, 8));
}

// With no pair, or only pairs that do not match, there is no figure.
TEST(MotionMeter, NeedsAMatchingPair) {
    MotionMeter meter;
    EXPECT_LT(meter.Estimate(2), 0);
    const View a(Picture(0, 2, 8, 1), 8), b(Picture(0, 2, 10, 2), 10);
    meter.AddPair(a.plane, b.plane);
    MeterPlane shorter = a.plane;
    shorter.height -= 8;
    meter.AddPair(a.plane, shorter);
    EXPECT_EQ(meter.Pairs(), 0);
    EXPECT_LT(meter.Estimate(2), 0);
}

}  // namespace
}  // namespace quorvane
