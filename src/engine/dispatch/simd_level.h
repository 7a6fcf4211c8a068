// Processor capability detection: which kernel variants the filter may run.
#ifndef QUORVANE_ENGINE_DISPATCH_SIMD_LEVEL_H
#define QUORVANE_ENGINE_DISPATCH_SIMD_LEVEL_H

namespace quorvane {

// 0: no usable SSE, frames are cleared; 1: SSE (variant 0); 2: SSE and SSE3
// (variant 1). x86-64 builds add 3: AVX2 forms that stand in for level 2's
// kernels with byte-identical results (variant 1 as well).
#if defined(__x86_64__)
inline constexpr int kMaxSimdLevel = 3;
#else
inline constexpr int kMaxSimdLevel = 2;
#endif

// The kernel-table column of a level: 0 for level 1, 1 for levels 2 and 3.
constexpr int KernelVariant(int simdLevel) { return simdLevel >= 2 ? 1 : 0; }

// The level CPUID reports: 0 without CPUID or SSE, 2 with SSE3, else 1; on
// x86-64 builds 3 where AVX2 is there and the system saves its registers.
int DetectSimdLevel();

// Runs one SSE instruction under an exception guard; false if it faults
// (an operating system that has not enabled SSE makes it illegal).
bool ProbeSseUsable();

// The same guard around any probe routine, so that the false path can be
// exercised with an instruction that faults on purpose.
using ProbeRoutine = void (*)();
bool RunGuardedProbe(ProbeRoutine probe);

// Lowers a detected level by the QUORVANE_SIMD diagnostic ("0" to "3"):
// it can only ever lower the level; anything else leaves it as it is.
int ApplySimdCap(int detected, const char* cap);

// Detection and the guarded probe: the level the processor and the system
// allow. They run once per process and are remembered.
int UsableSimdLevel();

// Whether level 3 may take its AVX-512 forms (x86-64 builds: AVX-512 F, BW
// and VL, with the system saving their registers). They give level 3's
// bytes, so a processor that has them takes them whatever the cap, at level
// 3 only. Detected once per process.
bool Avx512Usable();

// UsableSimdLevel lowered by the cap from the environment: the level every
// engine and the tool's conversion run at. The QUORVANE_SIMD cap is applied
// at each call, so that a host which sets it before an engine's init gets
// that level for the engine.
int ProcessSimdLevel();

}  // namespace quorvane

#endif
