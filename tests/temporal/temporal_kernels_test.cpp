// The twelve temporal kernels: SSE forms bit-exact with their scalar twins,
// no write outside the band, and both close to the weighted means computed
// in double precision with exact quotients.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "random_window.h"
#include "small_planes.h"
#include "engine/temporal/reference_band_filters.h"
#include "test_clip.h"

namespace quorvane {
namespace {

using testing::GuardedFloats;
using testing::IsGuard;
using testing::RandomWindow;
using testing::SmallPlanes;

struct Member {
    int radius;
    TemporalMode mode;
    const char* name;
};
constexpr Member kMembers[] = {
    {1, TemporalMode::kPlain, "radius 1 plain"}, {2, TemporalMode::kPlain, "radius 2 plain"},
    {3, TemporalMode::kPlain, "radius 3 plain"}, {1, TemporalMode::kAnime, "radius 1 anime"},
    {2, TemporalMode::kAnime, "radius 2 anime"}, {3, TemporalMode::kAnime, "radius 3 anime"},
};

// Columns per trial: enough for the line state to travel, and high bands
// that start after column 0 as they do for the frame columns.
constexpr int kColumns = 5;
constexpr int kFirstHighColumn = 1;

struct Ranges {
    float strength;
    float thresholds[3];   // levels 1, 2, 3
};

// Where the kernels write: a result plane, the line state row, the vectors.
struct Outputs {
    Outputs() : result(size_t(kColumns) * kColumnFloats), lineState(kColumnScratchFloats), vectors(16) {}
    TemporalScratch Scratch() { return {lineState.data(), vectors.data()}; }
    GuardedFloats result, lineState, vectors;
};

// The stage's four calls in its order.
void RunBands(const TemporalBandFilters& kernels, const TemporalWindow& window, const Ranges& ranges, Outputs& out) {
    const TemporalScratch scratch = out.Scratch();
    kernels.lowBand(kColumns, out.result.data(), window, ranges.strength, scratch);
    for (int level = 3; level >= 1; --level)
        kernels.highBand(kFirstHighColumn, kColumns, out.result.data(), window, ranges.thresholds[level - 1], level,
                         scratch);
}

bool Written(int c, int j) { return j < kLowBandFloats || c >= kFirstHighColumn; }

TEST(TemporalBandFilters, SseMatchesScalarTwinBitForBit) {
    const int trials = testing::kEmulated ? 3 : 25;
    const uint32_t seed = testing::TestSeed();
    SCOPED_TRACE(::testing::Message() << "QUORVANE_TEST_SEED=" << seed);
    RandomWindow random(seed);
    for (int trial = 0; trial < trials; ++trial)
        for (const Member& m : kMembers) {
            SCOPED_TRACE(::testing::Message() << m.name << ", trial " << trial);
            SmallPlanes planes(kColumns, m.radius);
            const float range = random.Range();
            random.Fill(planes, range);
            const Ranges ranges{range * random.Uniform(0.5f, 2.0f),
                                {range * random.Uniform(0.5f, 2.0f), range, range * random.Uniform(0.5f, 2.0f)}};
            const int mode = m.mode == TemporalMode::kAnime;
            Outputs simd, twin;
            RunBands(kTemporalBandFilters_sse[m.radius - 1][mode], planes.window, ranges, simd);
            RunBands(kTemporalBandFilters_c[m.radius - 1][mode], planes.window, ranges, twin);

            // Bit equality over the guards too: a stray write in either shows.
            ASSERT_TRUE(simd.result.BitsEqual(twin.result));
            ASSERT_TRUE(simd.lineState.BitsEqual(twin.lineState));
            ASSERT_TRUE(simd.vectors.BitsEqual(twin.vectors));
            ASSERT_TRUE(simd.result.GuardsIntact() && simd.lineState.GuardsIntact() && simd.vectors.GuardsIntact());
            for (int c = 0; c < kColumns; ++c)
                for (int j = 0; j < kColumnFloats; ++j)
                    ASSERT_EQ(IsGuard(simd.result[size_t(c) * kColumnFloats + j]), !Written(c, j))
                        << "column " << c << " coefficient " << j;
            // The line state is the first 140 floats of its row; vector 2 is not
            // the temporal stage's.
            for (int j = 0; j < kColumnScratchFloats; ++j) ASSERT_EQ(IsGuard(simd.lineState[j]), j >= kLowBandFloats);
            for (int i = 0; i < 16; ++i) ASSERT_EQ(IsGuard(simd.vectors[i]), i >= 8 && i < 12) << i;
        }
}

// The weighted means with exact quotients, straight from their definitions:
// weights as tents of the distance to a reference, the pair at distance k
// scaled by 2^(radius-k) where distance factors apply.
double Tent(double x, double ref, double range) {
    const double d = std::fabs(x - ref);
    return d < range ? range - d : 0.0;
}
double TentSquared(double x, double ref, double range) { return Tent(x, ref, range) * Tent(x, ref, range); }

struct Mean {
    double num = 0, den = 0;
    void Add(double weight, double x) {
        num += weight * x;
        den += weight;
    }
    double Value() const { return num / den; }
};

struct Reference {
    int radius;
    bool anime;
    std::vector<double> sample;   // window entries, centre last

    double Centre() const { return sample[2 * radius]; }
    double Factor(int k, bool distanceFactors) const { return distanceFactors ? std::ldexp(1.0, radius - k) : 1.0; }

    template <class Weight>
    Mean Pass(double centreWeight, bool distanceFactors, Weight weight) const {
        Mean m;
        m.Add(centreWeight, Centre());
        for (int k = 1; k <= radius; ++k)
            for (double x : {sample[2 * k - 2], sample[2 * k - 1]}) m.Add(Factor(k, distanceFactors) * weight(x), x);
        return m;
    }

    // Returns the output; `state` is the line state, updated.
    double LowBand(double s, double& state) const {
        const double c = Centre(), centreWeight = std::ldexp(s * s, radius);
        if (!anime) {
            Mean m = Pass(centreWeight, true, [&](double x) { return TentSquared(x, c, s); });
            m.Add(TentSquared(state, c, s), state);
            return state = m.Value();
        }
        const double u = double(float(s) * 1.5f);
        Mean first = Pass(u * u, false, [&](double x) { return TentSquared(x, c, u); });
        first.Add(TentSquared(state, c, u), state);
        const double estimate = state = first.Value();
        return Pass(centreWeight, true, [&](double x) { return TentSquared(x, estimate, s); }).Value();
    }

    // Sets `ambiguous` when the coring decision lies too close to its edge
    // for the reciprocal estimate to be sure of it.
    double HighBand(double t, bool& ambiguous) const {
        const double c = Centre();
        ambiguous = false;
        if (!anime) {
            const double estimate = Pass(t, false, [&](double x) { return Tent(x, c, t); }).Value();
            return Pass(std::ldexp(t * t, radius), true, [&](double x) { return TentSquared(x, estimate, t); })
                .Value();
        }
        const double u = double(float(t) * 1.5f);
        const double rough = Pass(u * u, false, [&](double x) { return TentSquared(x, c, u); }).Value();
        ambiguous = std::fabs(2 * std::fabs(rough) - u) < u * 0x1p-8;
        const double estimate = 2 * std::fabs(rough) >= u ? rough : 0.0;
        return Pass(2 * t * t, false, [&](double x) { return TentSquared(x, estimate, t); }).Value();
    }
};

TEST(TemporalBandFilters, ScalarTwinsGiveTheWeightedMeans) {
    const int trials = testing::kEmulated ? 2 : 10;
    const uint32_t seed = testing::TestSeed();
    SCOPED_TRACE(::testing::Message() << "QUORVANE_TEST_SEED=" << seed);
    RandomWindow random(seed);
    for (int trial = 0; trial < trials; ++trial)
        for (const Member& m : kMembers) {
            SCOPED_TRACE(::testing::Message() << m.name << ", trial " << trial);
            SmallPlanes planes(kColumns, m.radius);
            const float range = random.Range();
            random.Fill(planes, range);
            const Ranges ranges{range, {range * 0.5f, range, range * 2.0f}};
            Outputs out;
            RunBands(kTemporalBandFilters_c[m.radius - 1][m.mode == TemporalMode::kAnime], planes.window, ranges, out);

            Reference ref{m.radius, m.mode == TemporalMode::kAnime, std::vector<double>(2 * m.radius + 1)};
            auto load = [&](int c, int j) {
                for (int e = 0; e <= 2 * m.radius; ++e)
                    ref.sample[e] = planes.window.entry[e][size_t(c) * kColumnFloats + j];
            };
            // The reciprocal estimate's error, carried through the estimate's
            // effect on the weights, stays well inside this.
            auto tolerance = [](double expected, double h) { return (std::fabs(expected) + h) * 0x1p-8; };
            std::vector<double> state(kLowBandFloats);
            for (int j = 0; j < kLowBandFloats; ++j) state[j] = planes.window.Centre()[j];
            for (int c = 0; c < kColumns; ++c) {
                for (int j = 0; j < kLowBandFloats; ++j) {
                    load(c, j);
                    const double expected = ref.LowBand(ranges.strength, state[j]);
                    ASSERT_NEAR(out.result[size_t(c) * kColumnFloats + j], expected,
                                tolerance(expected, ranges.strength))
                        << "column " << c << " coefficient " << j;
                }
                if (c < kFirstHighColumn) continue;
                for (int j = kLowBandFloats; j < kColumnFloats; ++j) {
                    const int level = j < 280 ? 3 : j < 560 ? 2 : 1;
                    const float t = ranges.thresholds[level - 1];
                    load(c, j);
                    bool ambiguous;
                    const double expected = ref.HighBand(t, ambiguous);
                    if (ambiguous) continue;
                    ASSERT_NEAR(out.result[size_t(c) * kColumnFloats + j], expected, tolerance(expected, t))
                        << "column " << c << " coefficient " << j;
                }
            }
        }
}

}  // namespace
}  // namespace quorvane
