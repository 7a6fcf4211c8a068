// Random windows for the temporal kernels: samples placed around the centre
// so that every weight case occurs (equal, inside the range, on its edge,
// far outside, near the coring edge), and entries that share the centre
// plane as the window does for frames the cache lacks.
#ifndef QUORVANE_TESTS_TEMPORAL_RANDOM_WINDOW_H
#define QUORVANE_TESTS_TEMPORAL_RANDOM_WINDOW_H

#include <cstdint>
#include <cstdlib>
#include <random>

#include "small_planes.h"

namespace quorvane::testing {

// A fresh seed per run unless QUORVANE_TEST_SEED replays one.
inline uint32_t TestSeed() {
    if (const char* text = std::getenv("QUORVANE_TEST_SEED")) return uint32_t(std::strtoul(text, nullptr, 10));
    return std::random_device{}();
}

class RandomWindow {
public:
    explicit RandomWindow(uint32_t seed) : rng_(seed) {}

    float Uniform(float low, float high) { return std::uniform_real_distribution<float>(low, high)(rng_); }
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

    // A range as the derived parameters give them: at least 0.1.
    float Range() { return Pick(4) == 0 ? 0.1f : Uniform(0.5f, 200.0f); }

    // Fills every entry of `planes` around centres spread over +-4 ranges.
    void Fill(SmallPlanes& planes, float range) {
        const int entries = 2 * planes.window.radius + 1;
        const int centre = entries - 1;
        for (int c = 0; c < planes.columns; ++c)
            for (int j = 0; j < kColumnFloats; ++j) {
                const float x = Centre(range);
                planes.At(centre, c, j) = x;
                float previous = x;
                for (int e = 0; e < centre; ++e) previous = planes.At(e, c, j) = Neighbour(x, range, previous);
            }
        // Some entries stand in with the centre plane itself.
        for (int e = 0; e < centre; ++e)
            if (Pick(5) == 0) planes.window.entry[e] = planes.window.entry[centre];
    }

private:
    float Centre(float range) {
        switch (Pick(6)) {
            case 0: return 0.0f;
            case 1: return (Pick(2) ? 0.75f : -0.75f) * range * Uniform(0.99f, 1.01f);
            default: return Uniform(-4.0f, 4.0f) * range;
        }
    }
    float Neighbour(float x, float range, float previous) {
        switch (Pick(7)) {
            case 0: return x;
            case 1: return Pick(2) ? x + range : x - range;
            case 2: return x + Uniform(-1.6f, 1.6f) * range;
            case 3: return x + Uniform(-0.3f, 0.3f) * range;
            case 4: return previous;
            case 5: return Uniform(-0.75f, 0.75f) * range;
            default: return Uniform(-6.0f, 6.0f) * range;
        }
    }

    std::mt19937 rng_;
};

}  // namespace quorvane::testing

#endif
