/*
 * Picks the SIMD level in three steps: checks that CPUID exists, reads the SSE and SSE3 bits of
 * leaf 1, drops to 0 if a guarded SSE instruction faults, then applies the environment cap.
 */
#include "dispatch/simd_level.h"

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
    // Saves EFLAGS, writes a copy with bit 21 flipped, reads it back, and the final popfl restores
    // the saved flags.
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

}  // namespace

int DetectSimdLevel() {
    if (!HasCpuid()) return 0;
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return 0;
    // EDX bit 25 of leaf 1 is SSE, and ECX bit 0 is SSE3.
    if (!(edx & 0x2000000u)) return 0;  // SSE
    return (ecx & 1u) ? 2 : 1;          // SSE3
}

int ApplySimdCap(int detected, const char* cap) {
    // Example: detected 2 with cap "1" gives 1; detected 1 with cap "2" stays 1; a null pointer,
    // "" or "12" leave the level as it is.
    if (!cap || std::strlen(cap) != 1 || cap[0] < '0' || cap[0] > '2') return detected;
    const int limit = cap[0] - '0';
    return limit < detected ? limit : detected;
}

int DetermineSimdLevel() {
    int level = DetectSimdLevel();
    // The probe runs only when SSE was detected, and the cap comes last, so it can lower the level
    // but never raise it.
    if (level > 0 && !ProbeSseUsable()) level = 0;
    return ApplySimdCap(level, std::getenv("QUORVANE_SIMD"));
}

}  // namespace quorvane
