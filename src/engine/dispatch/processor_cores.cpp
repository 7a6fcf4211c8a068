#include "engine/dispatch/processor_cores.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sched.h>

#include <thread>
#endif

namespace quorvane {

int CfsQuotaCores(long long quota, long long period) {
    if (quota <= 0 || period <= 0) return 0;
    const long long cores = (quota + period - 1) / period;
    return int(std::min<long long>(cores, 1 << 20));
}

int CpuMaxCores(const char* cpuMax) {
    if (!cpuMax) return 0;
    char* end = nullptr;
    const long long quota = std::strtoll(cpuMax, &end, 10);
    // "max" (or anything that is not a number) sets no quota.
    if (end == cpuMax) return 0;
    const char* rest = end;
    const long long period = std::strtoll(rest, &end, 10);
    if (end == rest) return 0;
    return CfsQuotaCores(quota, period);
}

#if defined(_WIN32)

int ProcessorCores() {
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process) {
        int count = 0;
        for (; process; process &= process - 1) ++count;
        return count;
    }
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return std::max(1, int(info.dwNumberOfProcessors));
}

#else

namespace {

// The processors of the calling thread's affinity mask (a new thread
// inherits it); 0 if the system does not say.
int AffinityCores() {
    for (int size = 1024; size <= (1 << 16); size *= 4) {
        cpu_set_t* set = CPU_ALLOC(size);
        if (!set) return 0;
        const size_t bytes = CPU_ALLOC_SIZE(size);
        CPU_ZERO_S(bytes, set);
        if (sched_getaffinity(0, bytes, set) == 0) {
            const int count = CPU_COUNT_S(bytes, set);
            CPU_FREE(set);
            return count;
        }
        CPU_FREE(set);
    }
    return 0;
}

bool ReadLine(const std::string& path, char* line, int size) {
    std::FILE* file = std::fopen(path.c_str(), "re");
    if (!file) return false;
    const bool read = std::fgets(line, size, file) != nullptr;
    std::fclose(file);
    return read;
}

// The tightest quota along a group's path and its ancestors under `root`
// (the group's own file may be absent where only a parent sets one).
template <class QuotaOf>
int TightestQuota(const std::string& root, std::string group, QuotaOf quotaOf) {
    int tightest = 0;
    for (;;) {
        const int cores = quotaOf(root + group);
        if (cores > 0 && (tightest == 0 || cores < tightest)) tightest = cores;
        if (group.empty() || group == "/") break;
        const size_t slash = group.find_last_of('/');
        group.resize(slash == std::string::npos ? 0 : slash);
    }
    return tightest;
}

// The CPU quota of the process's control group, 0 for none. Groups are
// named in /proc/self/cgroup: "0::/path" for version 2 (mounted at
// /sys/fs/cgroup, or /sys/fs/cgroup/unified beside version 1),
// "N:...cpu...:/path" for the version 1 cpu controller (at
// /sys/fs/cgroup/cpu). A container that mounts its own group there sees
// its path missing and finds its quota on the way up.
int QuotaCores() {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> groups(std::fopen("/proc/self/cgroup", "re"), &std::fclose);
    if (!groups) return 0;
    int tightest = 0;
    char line[4096];
    while (std::fgets(line, sizeof line, groups.get())) {
        line[std::strcspn(line, "\n")] = '\0';
        char* first = std::strchr(line, ':');
        char* second = first ? std::strchr(first + 1, ':') : nullptr;
        if (!second) continue;
        const std::string controllers(first + 1, second);
        const std::string path(second + 1);
        int cores = 0;
        if (controllers.empty()) {
            // Mounted alone, or beside version 1 controllers (hybrid).
            for (const char* mount : {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"}) {
                cores = TightestQuota(mount, path, [](const std::string& dir) {
                    char value[128];
                    return ReadLine(dir + "/cpu.max", value, sizeof value) ? CpuMaxCores(value) : 0;
                });
                if (cores > 0) break;
            }
        } else {
            bool cpu = false;
            for (size_t at = 0; at <= controllers.size();) {
                const size_t comma = std::min(controllers.find(',', at), controllers.size());
                cpu = cpu || controllers.compare(at, comma - at, "cpu") == 0;
                at = comma + 1;
            }
            if (!cpu) continue;
            for (const char* mount : {"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct"}) {
                cores = TightestQuota(mount, path, [](const std::string& dir) {
                    char quota[64], period[64];
                    if (!ReadLine(dir + "/cpu.cfs_quota_us", quota, sizeof quota) ||
                        !ReadLine(dir + "/cpu.cfs_period_us", period, sizeof period))
                        return 0;
                    return CfsQuotaCores(std::atoll(quota), std::atoll(period));
                });
                if (cores > 0) break;
            }
        }
        if (cores > 0 && (tightest == 0 || cores < tightest)) tightest = cores;
    }
    return tightest;
}

}  // namespace

int ProcessorCores() {
    int cores = AffinityCores();
    if (cores <= 0) cores = int(std::thread::hardware_concurrency());
    // Nothing may throw from here into a host's init: a path that cannot
    // be formed is no quota.
    int quota = 0;
    try {
        quota = QuotaCores();
    } catch (...) {
        quota = 0;
    }
    if (quota > 0) cores = cores > 0 ? std::min(cores, quota) : quota;
    return std::max(1, cores);
}

#endif

}  // namespace quorvane
