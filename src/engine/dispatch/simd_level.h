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

// The instruction sets the kernels may use, as a mask. The sets build on
// each other: a mask means its lowest run of bits (SSE, then SSE3, then
// AVX2, then AVX-512), and a bit above a missing one counts for nothing.
// Level n is the first n sets; level 3 takes the AVX-512 forms where the
// mask has that bit too.
using SimdMask = unsigned;
inline constexpr SimdMask kSimdSse = 1u << 0;      // MMX and SSE: level 1
inline constexpr SimdMask kSimdSse3 = 1u << 1;     // level 2
inline constexpr SimdMask kSimdAvx2 = 1u << 2;     // x86-64 level 3, the AVX2 forms
inline constexpr SimdMask kSimdAvx512 = 1u << 3;   // level 3's AVX-512 forms (F, BW and VL)
inline constexpr SimdMask kSimdAll = kSimdSse | kSimdSse3 | kSimdAvx2 | kSimdAvx512;

// The sets the mask means: its lowest run of bits.
constexpr SimdMask SettledMask(SimdMask mask) {
    SimdMask settled = 0;
    for (SimdMask bit = kSimdSse; bit <= kSimdAvx512 && (mask & bit); bit <<= 1) settled |= bit;
    return settled;
}
// The kernel level of a mask (0 to kMaxSimdLevel), and the mask of a level
// (level 3 with its AVX-512 forms).
constexpr int SimdLevelOf(SimdMask mask) {
    const SimdMask settled = SettledMask(mask);
    const int level = (settled & kSimdAvx2) ? 3 : (settled & kSimdSse3) ? 2 : (settled & kSimdSse) ? 1 : 0;
    return level < kMaxSimdLevel ? level : kMaxSimdLevel;
}
constexpr SimdMask SimdMaskOfLevel(int level) {
    return level <= 0 ? 0 : level == 1 ? kSimdSse : level == 2 ? kSimdSse | kSimdSse3 : kSimdAll;
}
// Whether a mask takes level 3's AVX-512 forms.
constexpr bool TakesAvx512(SimdMask mask) { return (SettledMask(mask) & kSimdAvx512) != 0; }

// What the processor reports through CPUID, settled; the level of
// DetectSimdMask().
SimdMask DetectSimdMask();

// The QUORVANE_SIMD diagnostic as the environment has it now (null when
// unset): the one place it is read.
const char* SimdCapSetting();

// The mask the QUORVANE_SIMD diagnostic lowers to: "0" to "3" the levels
// (3 with the AVX-512 forms), "avx2" level 3 without them; unset or
// anything else lowers nothing (kSimdAll).
SimdMask SimdCapMask(const char* cap);

// Lowers a detected level by the QUORVANE_SIMD diagnostic ("0" to "3"):
// it can only ever lower the level; anything else leaves it as it is.
int ApplySimdCap(int detected, const char* cap);

// Detection and the guarded probe: what the processor and the system allow.
// They run once per process and are remembered.
SimdMask UsableSimdMask();
int UsableSimdLevel();

// Whether the processor and the system allow the AVX-512 forms (x86-64
// builds: AVX-512 F, BW and VL, with the system saving their registers, on
// a processor with level 3).
bool Avx512Usable();

// UsableSimdMask lowered by QUORVANE_SIMD: what every engine and the tool's
// conversion may run, each lowering it further as it is told. The variable
// is read here only, at each call, so that a host which sets it before an
// engine's init gets that level for the engine.
SimdMask ProcessSimdMask();
int ProcessSimdLevel();

}  // namespace quorvane

#endif
