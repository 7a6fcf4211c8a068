// Which processor's reciprocal estimate this process sees. The SSE estimate
// (rcpps) is the processor's own: makers differ, and some emulators give the
// exact reciprocal. Filtered frames depend on it, so stored hashes of
// filtered frames hold only where the estimate is the one they were made on.
#ifndef QUORVANE_ENGINE_DISPATCH_RCP_FINGERPRINT_H
#define QUORVANE_ENGINE_DISPATCH_RCP_FINGERPRINT_H

#include <string>

namespace quorvane {

// The SHA-256 (hex) of the 4096 float32 results, little-endian and in order,
// of rcpps on 1 + k/4096 for k = 0 .. 4095, four at a time. Empty where the
// processor has no SSE.
std::string ReciprocalFingerprint();

// rcpps on count floats (a multiple of 4), four at a time. SSE only: call
// it where the processor has SSE.
void ReciprocalEstimates(const float* in, float* out, int count);

// Whether the processor has SSE3, which kernel level 2 needs. For hosts that
// load the plug-in and so cannot ask the engine's own detection.
//
// These files are compiled into the library and into the golden check's
// support (which links none of the engine), not into the plug-in.
bool ProcessorHasSse3();

}  // namespace quorvane

#endif
