// The exception guard around the SSE probe: after a fault the caller goes on
// with every register it keeps across calls intact, and the guard can be set
// up again.
#include <gtest/gtest.h>

#include <cstdint>

#include "engine/dispatch/simd_level.h"

namespace quorvane {
namespace {

// Overwrites every register a caller may keep values in across the call,
// then executes an undefined instruction. It never returns normally, so the
// registers need not be declared clobbered.
__attribute__((noinline)) void ScrambleThenFault() {
#if defined(__x86_64__)
    __asm__ volatile(
        "movq $-1, %%rbx\n movq $-1, %%rsi\n movq $-1, %%rdi\n movq $-1, %%rbp\n"
        "movq $-1, %%r12\n movq $-1, %%r13\n movq $-1, %%r14\n movq $-1, %%r15\n"
        "xorps %%xmm6, %%xmm6\n xorps %%xmm7, %%xmm7\n xorps %%xmm8, %%xmm8\n xorps %%xmm9, %%xmm9\n"
        "xorps %%xmm10, %%xmm10\n xorps %%xmm11, %%xmm11\n xorps %%xmm12, %%xmm12\n"
        "xorps %%xmm13, %%xmm13\n xorps %%xmm14, %%xmm14\n xorps %%xmm15, %%xmm15\n"
        "ud2" ::: "memory");
#else
    __asm__ volatile("movl $-1, %%ebx\n movl $-1, %%esi\n movl $-1, %%edi\n movl $-1, %%ebp\n ud2" ::: "memory");
#endif
    __builtin_unreachable();
}

volatile uint32_t g_seed = 0x2545F491;

TEST(ProbeGuard, CallerStateSurvivesAFault) {
    // Values live across the call, more than the scratch registers hold, so
    // the compiler keeps them in the callee-saved ones.
    const uint32_t s = g_seed;
    const uint32_t a = s * 3, b = s ^ 0x55AA, c = s + 17, d = s >> 3, e = s * 5 + 1, f = s ^ (s << 7);
    // Exact in double, so that x87 excess precision cannot make them differ.
    const double x = double(s) * 0.5, y = double(s) + 0.25, z = double(s) * 4.0 - 1.5, w = -double(s) * 0.125;
    EXPECT_FALSE(RunGuardedProbe(ScrambleThenFault));
    const uint32_t t = g_seed;
    EXPECT_EQ(a, t * 3);
    EXPECT_EQ(b, t ^ 0x55AA);
    EXPECT_EQ(c, t + 17);
    EXPECT_EQ(d, t >> 3);
    EXPECT_EQ(e, t * 5 + 1);
    EXPECT_EQ(f, t ^ (t << 7));
    EXPECT_EQ(x, double(t) * 0.5);
    EXPECT_EQ(y, double(t) + 0.25);
    EXPECT_EQ(z, double(t) * 4.0 - 1.5);
    EXPECT_EQ(w, -double(t) * 0.125);
}

int g_clean = 0;
void Clean() { ++g_clean; }

TEST(ProbeGuard, FaultsAndCleanRunsAlternate) {
    for (int i = 0; i < 20; ++i) {
        EXPECT_FALSE(RunGuardedProbe(ScrambleThenFault)) << i;
        EXPECT_TRUE(RunGuardedProbe(Clean)) << i;
    }
    EXPECT_EQ(g_clean, 20);
    EXPECT_TRUE(ProbeSseUsable());
}

}  // namespace
}  // namespace quorvane
