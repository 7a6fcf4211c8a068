// The count of processors the process may use: CPU quotas as the control
// groups write them, and the affinity mask followed.
#include <gtest/gtest.h>

#include <algorithm>

#if defined(__linux__)
#include <sched.h>
#endif

#include "engine/dispatch/processor_cores.h"
#include "engine/driver/thread_pool.h"

namespace quorvane {
namespace {

TEST(ProcessorCores, QuotasRoundUpAndMaxIsNone) {
    struct Case {
        const char* cpuMax;
        int cores;
    };
    const Case cases[] = {
        {"max 100000\n", 0}, {"max", 0},          {"200000 100000\n", 2}, {"150000 100000\n", 2},
        {"50000 100000", 1}, {"100001 100000", 2}, {"800000 100000", 8},  {"", 0},
        {"garbage", 0},      {"200000", 0},        {"0 100000", 0},       {"100000 0", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(CpuMaxCores(c.cpuMax), c.cores) << '"' << c.cpuMax << '"';
    EXPECT_EQ(CpuMaxCores(nullptr), 0);
    // Version 1: a quota of -1 is none.
    EXPECT_EQ(CfsQuotaCores(-1, 100000), 0);
    EXPECT_EQ(CfsQuotaCores(250000, 100000), 3);
    EXPECT_EQ(CfsQuotaCores(100000, 100000), 1);
}

#if defined(__linux__)
// Under a narrower affinity mask the count (and an engine's default thread
// count) follows it, as under taskset; the quota, if any, can only lower it.
TEST(ProcessorCores, FollowTheAffinityMask) {
    cpu_set_t original;
    CPU_ZERO(&original);
    ASSERT_EQ(sched_getaffinity(0, sizeof original, &original), 0);
    const int before = ProcessorCores();
    EXPECT_LE(before, CPU_COUNT(&original));
    for (const int keep : {1, 2}) {
        if (keep > CPU_COUNT(&original)) continue;
        cpu_set_t narrow;
        CPU_ZERO(&narrow);
        int kept = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && kept < keep; ++cpu)
            if (CPU_ISSET(cpu, &original)) {
                CPU_SET(cpu, &narrow);
                ++kept;
            }
        ASSERT_EQ(sched_setaffinity(0, sizeof narrow, &narrow), 0);
        const int cores = ProcessorCores();
        const int threads = EngineThreadCount(0, nullptr);
        ASSERT_EQ(sched_setaffinity(0, sizeof original, &original), 0);
        EXPECT_EQ(cores, std::min(keep, before)) << keep << " processors kept";
        EXPECT_EQ(threads, std::min(keep, before)) << keep << " processors kept";
    }
    EXPECT_EQ(ProcessorCores(), before);
}
#endif

}  // namespace
}  // namespace quorvane
