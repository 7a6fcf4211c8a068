/*
 * Checks the SIMD dispatch helpers: the level detected on this processor, how a cap string or a
 * cap mask can only lower it, and how a mask of instruction sets maps to a level. A mask counts
 * only its lowest unbroken run of sets. The tests also cover which kernel variant each level
 * picks, and the guarded probe that turns a trap in the probed function into false and can be
 * armed again afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>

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
    // A cap only lowers: "3" over a detected 2 stays 2. Empty, non-numeric and negative caps leave
    // the detected level as it is.
    const Case cases[] = {{2, nullptr, 2}, {2, "1", 1}, {2, "0", 0}, {1, "2", 1}, {2, "2", 2}, {0, "2", 0},
                          {2, "", 2},      {2, "x", 2}, {2, "12", 2}, {2, "-1", 2}, {2, "9", 2}, {2, "3", 2}};
    for (const Case& c : cases) EXPECT_EQ(ApplySimdCap(c.detected, c.cap), c.level) << (c.cap ? c.cap : "null");
}

// A cap lowers the mask: the levels keep level 3's AVX-512 forms, "avx2"
// drops them only.
TEST(SimdLevel, CapMaskLowersTheSets) {
    struct Case {
        SimdMask detected;
        const char* cap;
        SimdMask mask;
    };
    // Level 3's sets without the AVX-512 bit: what the "avx2" cap leaves.
    const SimdMask avx2 = kSimdSse | kSimdSse3 | kSimdAvx2;
    // Only the exact lowercase "avx2" is recognised as a name; "AVX2", "avx2 " and "avx512" change
    // nothing, while "0" empties the mask.
    const Case cases[] = {{kSimdAll, nullptr, kSimdAll}, {kSimdAll, "3", kSimdAll},
                          {kSimdAll, "avx2", avx2},      {avx2, "avx2", avx2},
                          {kSimdAll, "2", kSimdSse | kSimdSse3}, {kSimdAll, "1", kSimdSse},
                          {kSimdAll, "0", 0},            {kSimdSse, "avx2", kSimdSse},
                          {kSimdAll, "AVX2", kSimdAll},  {kSimdAll, "avx2 ", kSimdAll},
                          {kSimdAll, "avx512", kSimdAll}};
    for (const Case& c : cases) {
        const SimdMask lowered = SettledMask(c.detected & SimdCapMask(c.cap));
        EXPECT_EQ(SimdLevelOf(lowered), SimdLevelOf(c.mask)) << (c.cap ? c.cap : "null");
        // The exact mask is compared only in builds whose highest level is 3; elsewhere only the
        // levels must agree.
        if (kMaxSimdLevel == 3) {
            EXPECT_EQ(lowered, c.mask) << (c.cap ? c.cap : "null");
        }
    }
    EXPECT_EQ(ApplySimdCap(3, "avx2"), kMaxSimdLevel < 3 ? 2 : 3);
}

// A mask means its lowest run of sets: a set above a missing one counts for
// nothing.
TEST(SimdLevel, MaskLevels) {
    struct Case {
        SimdMask mask;
        int level;
        bool avx512;
    };
    // Gaps end the run: SSE3 without SSE is level 0, and AVX-512 without AVX2 stays at 2 with its
    // forms not taken.
    const Case cases[] = {{0, 0, false},
                          {kSimdSse, 1, false},
                          {kSimdSse3, 0, false},
                          {kSimdSse | kSimdAvx2, 1, false},
                          {kSimdSse | kSimdSse3, 2, false},
                          {kSimdSse | kSimdSse3 | kSimdAvx512, 2, false},
                          {kSimdSse | kSimdSse3 | kSimdAvx2, 3, false},
                          {kSimdAll, 3, true}};
    for (const Case& c : cases) {
        // The expected level is clamped because a build with a lower kMaxSimdLevel reports no more
        // than that.
        EXPECT_EQ(SimdLevelOf(c.mask), std::min(c.level, kMaxSimdLevel)) << c.mask;
        EXPECT_EQ(TakesAvx512(c.mask), c.avx512) << c.mask;
    }
    for (int level = 0; level <= kMaxSimdLevel; ++level) EXPECT_EQ(SimdLevelOf(SimdMaskOfLevel(level)), level);
    EXPECT_TRUE(TakesAvx512(SimdMaskOfLevel(3)));
    EXPECT_EQ(SimdLevelOf(DetectSimdMask()), DetectSimdLevel());
    EXPECT_EQ(TakesAvx512(UsableSimdMask()), Avx512Usable());
}

TEST(SimdLevel, KernelVariantOfEachLevel) {
    EXPECT_EQ(KernelVariant(1), 0);
    EXPECT_EQ(KernelVariant(2), 1);
    EXPECT_EQ(KernelVariant(3), 1);  // the wide forms stand in for level 2
}

TEST(SimdLevel, ProbeSucceedsOnThisProcessor) { EXPECT_TRUE(ProbeSseUsable()); }

// __builtin_trap raises a hardware trap, which the guard must catch instead of the process dying.
void Faulting() { __builtin_trap(); }
int g_ranClean = 0;
void Clean() { ++g_ranClean; }

TEST(SimdLevel, GuardTurnsAFaultIntoFalse) {
    EXPECT_FALSE(RunGuardedProbe(Faulting));
    // The guard is gone afterwards and can be set up again.
    EXPECT_TRUE(RunGuardedProbe(Clean));
    EXPECT_EQ(g_ranClean, 1);
    // A trap after a clean run is caught again, so the guard is set up anew on each call.
    EXPECT_FALSE(RunGuardedProbe(Faulting));
}

}  // namespace
}  // namespace quorvane
