// Reproducible content for the meters' tests: Gaussian deviates and a
// smooth random texture, the same on every platform.
#ifndef QUORVANE_TESTS_METER_METER_FIXTURE_H
#define QUORVANE_TESTS_METER_METER_FIXTURE_H

#include <cmath>
#include <cstdint>

namespace quorvane::meter_fixture {

// Gaussian deviates from a seeded splitmix64 and the polar method: the same
// fixtures on every platform.
class Gaussian {
public:
    explicit Gaussian(uint64_t seed) : state_(seed) {}
    double Next() {
        double u, v, s;
        do {
            u = Uniform(), v = Uniform();
            s = u * u + v * v;
        } while (s >= 1.0 || s == 0.0);
        return u * std::sqrt(-2.0 * std::log(s) / s);
    }

private:
    double Uniform() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return double((z ^ (z >> 31)) >> 11) * 0x1.0p-52 - 1.0;
    }
    uint64_t state_;
};

// Smooth random texture in -1..1: a hashed lattice, interpolated.
inline double ValueNoise(double x, double y) {
    auto lattice = [](int i, int j) {
        uint32_t h = uint32_t(i) * 374761393u + uint32_t(j) * 668265263u;
        h = (h ^ (h >> 13)) * 1274126177u;
        return double(h >> 8) / double(1u << 23) - 1.0;
    };
    const int i = int(std::floor(x)), j = int(std::floor(y));
    const double fx = x - i, fy = y - j;
    const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const double top = lattice(i, j) + sx * (lattice(i + 1, j) - lattice(i, j));
    const double bottom = lattice(i, j + 1) + sx * (lattice(i + 1, j + 1) - lattice(i, j + 1));
    return top + sy * (bottom - top);
}

}  // namespace quorvane::meter_fixture

#endif
