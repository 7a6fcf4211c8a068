/*
 * Gathers the processor's SIMD level, the QUORVANE_SIMD setting and the level that results from
 * both, and turns them into the text the tool prints. CurrentKernelLevel fills a KernelLevel from
 * the engine's dispatch queries. The other functions only read that struct, so what they print
 * reflects the state at the moment CurrentKernelLevel ran.
 */
#include "cli/kernel_level.h"

#include <cstdlib>

#include "engine/dispatch/rcp_fingerprint.h"
#include "engine/dispatch/simd_level.h"

namespace quorvane::cli {

KernelLevel CurrentKernelLevel() {
    KernelLevel k;
    k.detected = UsableSimdLevel();
    if (const char* cap = SimdCapSetting()) k.cap = cap;
    const SimdMask effective = ProcessSimdMask();
    k.effective = SimdLevelOf(effective);
    k.avx512 = Avx512Usable();
    k.effectiveAvx512 = TakesAvx512(effective);
    return k;
}

std::string DescribeLevel(int level) {
    static constexpr const char* kNames[] = {"none", "SSE", "SSE3", "AVX2"};
    // Levels outside 0 to 3 still print their number, with "?" as the name: 5 gives "5 (?)".
    return std::to_string(level) + " (" + (level >= 0 && level <= 3 ? kNames[level] : "?") + ")";
}

std::string KernelLevelReport(const KernelLevel& level) {
    std::string text = "kernel levels built: ";
    for (int l = 1; l <= kMaxSimdLevel; ++l) text += (l > 1 ? ", " : "") + DescribeLevel(l);
    auto describe = [](int l, bool avx512) {
        std::string d = DescribeLevel(l);
        // Inserts just before the closing parenthesis, so "3 (AVX2)" becomes "3 (AVX2, with
        // AVX-512 forms)".
        if (l == 3 && avx512) d.insert(d.size() - 1, ", with AVX-512 forms");
        return d;
    };
    text += "; detected: " + describe(level.detected, level.avx512);
    if (level.effective != level.detected || level.effectiveAvx512 != level.avx512)
        text += ", lowered to " + describe(level.effective, level.effectiveAvx512) + " by QUORVANE_SIMD=" + level.cap;
    return text;
}

std::string OutputFingerprint(const KernelLevel& level) {
    if (level.effective <= 0) return "none (no kernels: the filter cannot run)";
    // Levels 2 and 3 both show as 2 and level 1 shows as 1, so two machines at levels 2 and 3 with
    // the same rcp fingerprint print the same line.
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
