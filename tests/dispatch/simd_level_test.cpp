#include <gtest/gtest.h>

#include "engine/dispatch/simd_level.h"

namespace quorvane {
namespace {

TEST(SimdLevel, DetectedLevelIsInRange) {
    const int level = DetectSimdLevel();
    EXPECT_GE(level, 0);
    EXPECT_LE(level, kMaxSimdLevel);
    // Every processor these tests run on has SSE.
    EXPECT_GE(level, 1);
}

TEST(SimdLevel, CapCanOnlyLower) {
    struct Case {
        int detected;
        const char* cap;
        int level;
    };
    const Case cases[] = {{2, nullptr, 2}, {2, "1", 1}, {2, "0", 0}, {1, "2", 1}, {2, "2", 2}, {0, "2", 0},
                          {2, "", 2},      {2, "x", 2}, {2, "12", 2}, {2, "-1", 2}, {2, "9", 2}, {2, "3", 2}};
    for (const Case& c : cases) EXPECT_EQ(ApplySimdCap(c.detected, c.cap), c.level) << (c.cap ? c.cap : "null");
}

TEST(SimdLevel, KernelVariantOfEachLevel) {
    EXPECT_EQ(KernelVariant(1), 0);
    EXPECT_EQ(KernelVariant(2), 1);
    EXPECT_EQ(KernelVariant(3), 1);  // the wide forms stand in for level 2
}

TEST(SimdLevel, ProbeSucceedsOnThisProcessor) { EXPECT_TRUE(ProbeSseUsable()); }

void Faulting() { __builtin_trap(); }
int g_ranClean = 0;
void Clean() { ++g_ranClean; }

TEST(SimdLevel, GuardTurnsAFaultIntoFalse) {
    EXPECT_FALSE(RunGuardedProbe(Faulting));
    // The guard is gone afterwards and can be set up again.
    EXPECT_TRUE(RunGuardedProbe(Clean));
    EXPECT_EQ(g_ranClean, 1);
    EXPECT_FALSE(RunGuardedProbe(Faulting));
}

}  // namespace
}  // namespace quorvane
