#include "cli/kernel_level.h"

#include <cstdlib>

#include "cli/rcp_fingerprint.h"
#include "engine/dispatch/simd_level.h"

namespace quorvane::cli {

KernelLevel CurrentKernelLevel() {
    KernelLevel k;
    k.detected = UsableSimdLevel();
    const char* cap = std::getenv("QUORVANE_SIMD");
    if (cap) k.cap = cap;
    k.effective = ApplySimdCap(k.detected, cap);
    k.avx512 = Avx512Usable();
    return k;
}

std::string DescribeLevel(int level) {
    static constexpr const char* kNames[] = {"none", "SSE", "SSE3", "AVX2"};
    return std::to_string(level) + " (" + (level >= 0 && level <= 3 ? kNames[level] : "?") + ")";
}

std::string KernelLevelReport(const KernelLevel& level) {
    std::string text = "kernel levels built: ";
    for (int l = 1; l <= kMaxSimdLevel; ++l) text += (l > 1 ? ", " : "") + DescribeLevel(l);
    std::string detected = DescribeLevel(level.detected);
    if (level.detected == 3 && level.avx512) detected.insert(detected.size() - 1, ", with AVX-512 forms");
    text += "; detected: " + detected;
    if (level.effective != level.detected)
        text += ", lowered to " + DescribeLevel(level.effective) + " by QUORVANE_SIMD=" + level.cap;
    return text;
}

std::string OutputFingerprint(const KernelLevel& level) {
    if (level.effective <= 0) return "none (no kernels: the filter cannot run)";
    const int bytesLevel = level.effective >= 2 ? 2 : 1;
    return "level " + std::to_string(bytesLevel) + ", rcp " + ReciprocalFingerprint();
}

std::string NoKernelsMessage(const KernelLevel& level) {
    if (level.detected > 0)
        return "QUORVANE_SIMD=" + level.cap +
               " turns the filter's kernels off, and it cannot run without them; unset it, or set it to 1 to " +
               std::to_string(level.detected);
    return "this processor has no usable SSE; the filter cannot run on it";
}

}  // namespace quorvane::cli
