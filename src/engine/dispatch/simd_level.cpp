#include "engine/dispatch/simd_level.h"

#include <cpuid.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace quorvane {
namespace {

bool HasCpuid() {
#if defined(__i386__)
    // The ID flag (EFLAGS bit 21) can be toggled only where CPUID exists.
    uint32_t before, after;
    __asm__ volatile(
        "pushfl\n\t"
        "pushfl\n\t"
        "popl %0\n\t"
        "movl %0, %1\n\t"
        "xorl $0x200000, %0\n\t"
        "pushl %0\n\t"
        "popfl\n\t"
        "pushfl\n\t"
        "popl %0\n\t"
        "popfl\n\t"
        : "=&r"(after), "=&r"(before)
        :
        : "cc");
    return ((before ^ after) & 0x200000) != 0;
#else
    return true;  // every x86-64 processor has CPUID
#endif
}

#if defined(__x86_64__)
// The register state the system saves (XCR0's low half); OSXSAVE must be set.
uint32_t SavedState() {
    uint32_t xcr0Low, xcr0High;
    __asm__ volatile("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
    return xcr0Low;
}

// AVX2 needs the processor's feature bit and an operating system that saves
// the YMM registers (OSXSAVE, and XCR0 with the SSE and AVX state bits).
bool HasUsableAvx2(unsigned leaf1Ecx) {
    constexpr unsigned kOsxsave = 1u << 27, kAvx = 1u << 28;
    if ((leaf1Ecx & (kOsxsave | kAvx)) != (kOsxsave | kAvx)) return false;
    if ((SavedState() & 6u) != 6u) return false;
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
    return (ebx & (1u << 5)) != 0;  // AVX2
}

// AVX-512 F, BW and VL, with the system saving the mask and ZMM registers
// (XCR0's opmask, ZMM_Hi256 and Hi16_ZMM bits) besides the YMM ones.
bool HasUsableAvx512() {
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || !HasUsableAvx2(ecx)) return false;
    if ((SavedState() & 0xE6u) != 0xE6u) return false;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
    constexpr unsigned kF = 1u << 16, kBw = 1u << 30, kVl = 1u << 31;
    return (ebx & (kF | kBw | kVl)) == (kF | kBw | kVl);
}
#endif

}  // namespace

SimdMask DetectSimdMask() {
    if (!HasCpuid()) return 0;
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return 0;
    if (!(edx & 0x2000000u)) return 0;  // SSE
    if (!(ecx & 1u)) return kSimdSse;   // SSE3
#if defined(__x86_64__)
    if (HasUsableAvx2(ecx)) return kSimdSse | kSimdSse3 | kSimdAvx2 | (HasUsableAvx512() ? kSimdAvx512 : 0);
#endif
    return kSimdSse | kSimdSse3;
}

int DetectSimdLevel() { return SimdLevelOf(DetectSimdMask()); }

SimdMask SimdCapMask(const char* cap) {
    if (!cap) return kSimdAll;
    if (std::strcmp(cap, "avx2") == 0) return kSimdAll & ~kSimdAvx512;
    if (std::strlen(cap) != 1 || cap[0] < '0' || cap[0] > '0' + kMaxSimdLevel) return kSimdAll;
    return SimdMaskOfLevel(cap[0] - '0');
}

int ApplySimdCap(int detected, const char* cap) {
    return SimdLevelOf(SimdMaskOfLevel(detected) & SimdCapMask(cap));
}

SimdMask UsableSimdMask() {
    static const SimdMask usable = [] {
        const SimdMask mask = DetectSimdMask();
        return mask != 0 && !ProbeSseUsable() ? 0 : mask;
    }();
    return usable;
}

int UsableSimdLevel() { return SimdLevelOf(UsableSimdMask()); }

bool Avx512Usable() { return TakesAvx512(UsableSimdMask()); }

const char* SimdCapSetting() { return std::getenv("QUORVANE_SIMD"); }

SimdMask ProcessSimdMask() { return SettledMask(UsableSimdMask() & SimdCapMask(SimdCapSetting())); }

int ProcessSimdLevel() { return SimdLevelOf(ProcessSimdMask()); }

}  // namespace quorvane
