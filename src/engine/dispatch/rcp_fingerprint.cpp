/*
 * Detects SSE and SSE3 through CPUID and fingerprints the processor's rcpps estimate. A fixed
 * input ramp goes through ReciprocalEstimates, and the results are hashed as little-endian bytes
 * with Sha256Hex.
 */
#include "engine/dispatch/rcp_fingerprint.h"

#include <cpuid.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/dispatch/sha256.h"

namespace quorvane {
namespace {

// __get_cpuid checks that leaf 1 exists (and, on 32-bit x86, CPUID itself).
bool HasSse() {
    unsigned eax, ebx, ecx, edx;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (edx & (1u << 25));
}

}  // namespace

bool ProcessorHasSse3() {
    unsigned eax, ebx, ecx, edx;
    // HasSse is checked first, so SSE3 is reported only together with SSE; SSE3 is bit 0 of leaf
    // 1's ECX.
    return HasSse() && __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & 1u);
}

std::string ReciprocalFingerprint() {
    if (!HasSse()) return {};
    constexpr int kCount = 4096;
    // 1 + k/4096 is exact in float32 (13 significant bits).
    std::vector<float> in(kCount), out(kCount);
    for (int k = 0; k < kCount; ++k) in[size_t(k)] = 1.0f + float(k) / float(kCount);
    ReciprocalEstimates(in.data(), out.data(), kCount);
    std::vector<uint8_t> bytes;
    for (float estimate : out) {
        uint32_t bits;
        std::memcpy(&bits, &estimate, 4);
        // Each word is pushed low byte first, so the hash does not depend on the host's byte
        // order; the bits 0x3F800000 are pushed as 00 00 80 3F.
        for (int b = 0; b < 4; ++b) bytes.push_back(uint8_t(bits >> (8 * b)));
    }
    return Sha256Hex(bytes.data(), bytes.size());
}

}  // namespace quorvane
