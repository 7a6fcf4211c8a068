// Deterministic synthetic clips with known clean content, for end-to-end tests.
#ifndef QUORVANE_TESTS_SYNTHETIC_CLIP_H
#define QUORVANE_TESTS_SYNTHETIC_CLIP_H

#include <cmath>
#include <cstdint>
#include <vector>

#include "test_clip.h"

namespace quorvane::testing {

// Clean content: a slowly moving pattern of soft edges and gradients, in the
// host's units (luma 0..4096, chroma about -2048..2048).
inline YcPixel CleanPixel(int n, int x, int y) {
    const double u = x + 0.75 * n, v = y + 0.25 * n;
    const double luma = 1800 + 900 * std::sin(u * 0.11) * std::cos(v * 0.07) + 6 * u;
    const double cb = 300 * std::sin(v * 0.05 + 1.0);
    const double cr = -200 + 250 * std::cos(u * 0.04);
    return {int16_t(std::lround(luma)), int16_t(std::lround(cb)), int16_t(std::lround(cr))};
}

// Gaussian noise of the given deviation, the same for every run.
inline double Noise(uint32_t n, uint32_t x, uint32_t y, uint32_t c, double sigma) {
    const double u1 = (Hash(n, x, y, c) + 1.0) / 4294967297.0;
    const double u2 = Hash(n, x, y, c + 7) / 4294967296.0;
    return sigma * std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
}

inline YcPixel NoisyPixel(int n, int x, int y, double sigma) {
    const YcPixel c = CleanPixel(n, x, y);
    return {int16_t(std::lround(c.y + Noise(n, x, y, 0, sigma))), int16_t(std::lround(c.cb + Noise(n, x, y, 1, sigma))),
            int16_t(std::lround(c.cr + Noise(n, x, y, 2, sigma)))};
}

// Luma PSNR against the clean frame, with peak 4096 (video-range white).
inline double LumaPsnr(const std::vector<YcPixel>& frame, int n, int width, int height) {
    double sum = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double d = frame[size_t(y) * width + x].y - CleanPixel(n, x, y).y;
            sum += d * d;
        }
    const double mse = sum / (double(width) * height);
    return 10 * std::log10(4096.0 * 4096.0 / (mse > 0 ? mse : 1e-9));
}

}  // namespace quorvane::testing

#endif
