// The constant of the noise meter (src/engine/meter/noise_meter.cpp,
// kNoiseQuantileShare): the quantile 0.1 of a block's mean squared
// fourth-difference response over white Gaussian noise, as a share of the
// noise's variance times 4900. Run: scripts/meter-calibration.sh
#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

// Fills 1000 planes with unit-variance Gaussian noise from a fixed seed. For each plane it sums
// the squared fourth-difference response of every 8x8 block on a 64 by 64 grid of blocks. It then
// prints five quantiles of the normalised block energies across all 4,096,000 blocks.
int main() {
    std::mt19937_64 rng(7);
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::vector<double> shares;
    // 64 blocks of 8 samples, plus two samples on each side for the reach of the five-tap
    // difference in both directions.
    const int side = 8 * 64 + 4;
    std::vector<double> plane(size_t(side) * side);
    for (int image = 0; image < 1000; ++image) {
        for (double& s : plane) s = gauss(rng);
        auto at = [&](int x, int y) { return plane[size_t(y) * side + x]; };
        auto across = [&](int x, int y) {
            return at(x - 2, y) - 4 * at(x - 1, y) + 6 * at(x, y) - 4 * at(x + 1, y) + at(x + 2, y);
        };
        for (int by = 0; by < 64; ++by)
            for (int bx = 0; bx < 64; ++bx) {
                double energy = 0;
                for (int y = by * 8 + 2; y < by * 8 + 10; ++y)
                    for (int x = bx * 8 + 2; x < bx * 8 + 10; ++x) {
                        const double response = across(x, y - 2) - 4 * across(x, y - 1) + 6 * across(x, y) -
                                                4 * across(x, y + 1) + across(x, y + 2);
                        energy += response * response;
                    }
                // 4900 is 70 squared, and 70 is the sum of the squared taps 1, 4, 6, 4, 1, so a
                // block's expected share over unit-variance noise is 1.
                shares.push_back(energy / (64 * 4900.0));
            }
    }
    for (double q : {0.05, 0.1, 0.2, 0.3, 0.5}) {
        std::vector<double> v = shares;
        const size_t k = size_t(double(v.size()) * q);
        // Partial sort of a fresh copy for each quantile at k = floor(size × q), which is 409600
        // for q 0.1.
        std::nth_element(v.begin(), v.begin() + long(k), v.end());
        std::printf("quantile %.2f: %.4f of the variance (%zu blocks)\n", q, v[k], v.size());
    }
}
