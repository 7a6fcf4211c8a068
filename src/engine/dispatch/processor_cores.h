// How many processors this process may run on: one count for the engine's
// threads and the tool's engines alike.
#ifndef QUORVANE_ENGINE_DISPATCH_PROCESSOR_CORES_H
#define QUORVANE_ENGINE_DISPATCH_PROCESSOR_CORES_H

namespace quorvane {

// The processors the process may use, at least 1. On Linux those of its
// affinity mask, and no more than its control group's CPU quota (version 2
// cpu.max or version 1 cpu.cfs_quota_us, rounded up, the tightest along the
// group's ancestors) where one is set; on Windows those of the process's
// affinity mask. Counted at each call: a caller that wants one figure for
// the run keeps it.
int ProcessorCores();

// The processors a quota gives: quota / period rounded up, 0 for no quota.
// CpuMaxCores reads a cgroup v2 cpu.max line ("max 100000",
// "150000 100000"); CfsQuotaCores a version 1 pair (a quota of -1 is none).
// Anything unreadable is no quota.
int CpuMaxCores(const char* cpuMax);
int CfsQuotaCores(long long quota, long long period);

}  // namespace quorvane

#endif
