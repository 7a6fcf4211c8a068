// Processor capability detection: which kernel variants the filter may run.
#ifndef QUORVANE_DISPATCH_SIMD_LEVEL_H
#define QUORVANE_DISPATCH_SIMD_LEVEL_H

namespace quorvane {

// 0: no usable SSE, frames are cleared; 1: SSE (variant 0); 2: SSE and SSE3 (variant 1).
inline constexpr int kMaxSimdLevel = 2;

// The level CPUID reports: 0 without CPUID or SSE, 2 with SSE3, else 1.
int DetectSimdLevel();

// Runs one SSE instruction under an exception guard; false if it faults
// (an operating system that has not enabled SSE makes it illegal).
bool ProbeSseUsable();

// The same guard around any probe routine, so that the false path can be
// exercised with an instruction that faults on purpose.
using ProbeRoutine = void (*)();
bool RunGuardedProbe(ProbeRoutine probe);

// Lowers a detected level by the QUORVANE_SIMD diagnostic ("0", "1" or "2"):
// it can only ever lower the level; anything else leaves it as it is.
int ApplySimdCap(int detected, const char* cap);

// Init's combination: detection, the guarded probe, then the cap from the
// environment.
int DetermineSimdLevel();

}  // namespace quorvane

#endif
