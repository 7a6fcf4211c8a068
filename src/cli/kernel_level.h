// The processor's kernel level as the tool reports it: in --version, in
// --verbose and in the refusal of a level the filter cannot run at.
#ifndef QUORVANE_CLI_KERNEL_LEVEL_H
#define QUORVANE_CLI_KERNEL_LEVEL_H

#include <string>

namespace quorvane::cli {

struct KernelLevel {
    int detected = 0;    // what the processor and the system allow
    int effective = 0;   // after QUORVANE_SIMD, the level the engines run at
    std::string cap;     // QUORVANE_SIMD as set, empty when unset
    bool avx512 = false; // the detected level 3 has its AVX-512 forms (Avx512Usable)
    bool effectiveAvx512 = false;  // and the effective level takes them
};

KernelLevel CurrentKernelLevel();

// "3 (AVX2)"; "0 (none)".
std::string DescribeLevel(int level);

// "kernel levels built: 1 (SSE), 2 (SSE3), 3 (AVX2); detected: 3 (AVX2)",
// "3 (AVX2, with AVX-512 forms)" for a level 3 that takes them, and
// ", lowered to 1 (SSE) by QUORVANE_SIMD=1" where the variable lowers it
// (", lowered to 3 (AVX2) by QUORVANE_SIMD=avx2" where it keeps level 3 to
// its AVX2 forms).
std::string KernelLevelReport(const KernelLevel& level);

// What the bytes of a run depend on besides the input and the settings:
// the kernel level that runs (level 3 gives level 2's bytes, so it shows as
// 2) and the fingerprint of the processor's reciprocal estimate, as
// "level 2, rcp 3f6f5177..." (64 hex digits). Two machines with the same
// fingerprint give the same bytes; "none" where the filter cannot run.
std::string OutputFingerprint(const KernelLevel& level);

// Why the filter cannot run at level 0: the processor, or QUORVANE_SIMD=0.
std::string NoKernelsMessage(const KernelLevel& level);

}  // namespace quorvane::cli

#endif
