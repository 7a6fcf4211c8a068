#include "rcp_fingerprint.h"

#include <cpuid.h>

namespace quorvane::golden {

bool ProcessorHasSse3() {
    // __get_cpuid checks that leaf 1 exists (and, on 32-bit x86, CPUID itself).
    unsigned eax, ebx, ecx, edx;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (edx & (1u << 25)) && (ecx & 1u);
}

}  // namespace quorvane::golden
