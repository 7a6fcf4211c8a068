/*
 * Checks the table BuildGammaTable fills for a gamma setting. Entry 4095 + j holds the value for
 * input j, for j from -4094 to 4094, and the table is odd-symmetric around zero. Positive inputs
 * follow round(2047 · (min(j, 2046) / 2047)^(1 / ((gamma + 100) · 0.01))), so the curve turns flat
 * at ±2046. The three outer entries keep the 0x7777 fill.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/lifecycle/derived_params.h"
#include "engine/lifecycle/working_memory.h"

namespace quorvane {
namespace {

std::vector<int16_t> Table(int32_t gamma) {
    std::vector<int16_t> t(kGammaEntries, 0x7777);
    BuildGammaTable(gamma, t.data());
    return t;
}

// Index 4095 is input zero, so j can run from -4094 to 4094 over the written entries.
int V(const std::vector<int16_t>& t, int j) { return t[4095 + j]; }

TEST(GammaTable, NeutralIsIdentityThenFlat) {
    const auto t = Table(0);
    for (int c = -2046; c <= 2046; ++c) ASSERT_EQ(t[4095 + c], c) << c;
    EXPECT_EQ(V(t, 2047), 2046);
    EXPECT_EQ(V(t, -2047), -2046);
    EXPECT_EQ(V(t, 4094), 2046);
    EXPECT_EQ(V(t, -4094), -2046);
    // Entries 0, 8190 and 8191 are not written.
    EXPECT_EQ(t[0], 0x7777);
    EXPECT_EQ(t[8190], 0x7777);
    EXPECT_EQ(t[8191], 0x7777);
}

TEST(GammaTable, CurveEnds) {
    struct Case {
        int32_t gamma;
        int j;
        int v;
    };
    // With gamma -30 the exponent is 1 / 0.7. For j = 1024, 2047 · (1024 / 2047)^1.4286 is about
    // 760.9, which rounds to 761. Inputs 1 and 2 round down to 0.
    const Case cases[] = {{-30, 1, 0}, {-30, 2, 0}, {-30, 10, 1}, {-30, 100, 27}, {-30, 1024, 761},
                          {30, 1, 6},   {30, 100, 201}, {30, 1024, 1201}};
    for (const Case& c : cases) {
        const auto t = Table(c.gamma);
        EXPECT_EQ(V(t, c.j), c.v) << c.gamma << " " << c.j;
        EXPECT_EQ(V(t, -c.j), -c.v) << c.gamma << " " << c.j;
    }
    for (int32_t gamma : {-30, 30}) {
        const auto t = Table(gamma);
        for (int i = 6142; i <= 8189; ++i) ASSERT_EQ(t[i], 2046) << gamma << " " << i;
        for (int i = 1; i <= 2048; ++i) ASSERT_EQ(t[i], -2046) << gamma << " " << i;
        EXPECT_EQ(t[4095], 0);
    }
}

TEST(GammaTable, OddSettingsFollowTheCurve) {
    for (int32_t gamma : {-29, -7, 13, 29}) {
        const auto t = Table(gamma);
        const double e = 1.0 / ((gamma + 100) * 0.01);
        for (int j = 1; j <= 4094; ++j) {
            const int v = int(2047.0 * std::pow(std::min(j, 2046) * (1.0 / 2047.0), e) + 0.5);
            ASSERT_EQ(V(t, j), v) << gamma << " " << j;
            ASSERT_EQ(V(t, -j), -v) << gamma << " " << j;
        }
    }
}

}  // namespace
}  // namespace quorvane
