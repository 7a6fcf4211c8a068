// Compiled with the SSE kernel flags (no SSE2): the 32-bit programs that
// call it run where the plug-in runs.
#include "rcp_fingerprint.h"

#include <cpuid.h>
#include <xmmintrin.h>

#include <cstdint>
#include <cstring>

#include "sha256.h"

namespace quorvane::golden {
namespace {

// __get_cpuid checks that leaf 1 exists (and, on 32-bit x86, CPUID itself).
bool HasSse() {
    unsigned eax, ebx, ecx, edx;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (edx & (1u << 25));
}

}  // namespace

bool ProcessorHasSse3() {
    unsigned eax, ebx, ecx, edx;
    return HasSse() && __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & 1u);
}

std::string ReciprocalFingerprint() {
    if (!HasSse()) return {};
    constexpr int kCount = 4096;
    Sha256 hash;
    for (int k = 0; k < kCount; k += 4) {
        // 1 + k/4096 is exact in float32 (13 significant bits).
        alignas(16) float in[4], out[4];
        for (int i = 0; i < 4; ++i) in[i] = 1.0f + float(k + i) / float(kCount);
        _mm_store_ps(out, _mm_rcp_ps(_mm_load_ps(in)));
        uint8_t bytes[16];
        for (int i = 0; i < 4; ++i) {
            uint32_t bits;
            std::memcpy(&bits, &out[i], 4);
            for (int b = 0; b < 4; ++b) bytes[4 * i + b] = uint8_t(bits >> (8 * b));
        }
        hash.Update(bytes, sizeof bytes);
    }
    return hash.FinishHex();
}

}  // namespace quorvane::golden
