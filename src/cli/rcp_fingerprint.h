// Which reciprocal estimate this process sees. The SSE estimate (rcpps) is
// the processor's own: makers differ, and some emulators give the exact
// reciprocal. Filtered frames depend on it, so frames made on two machines
// are the same bytes only where the estimates are the same (and the kernel
// levels give the same bytes).
#ifndef QUORVANE_CLI_RCP_FINGERPRINT_H
#define QUORVANE_CLI_RCP_FINGERPRINT_H

#include <string>

namespace quorvane::cli {

// The SHA-256 (hex) of the 4096 float32 results, little-endian and in order,
// of rcpps on 1 + k/4096 for k = 0 .. 4095, four at a time. Empty where the
// processor has no SSE.
std::string ReciprocalFingerprint();

// rcpps on count floats (a multiple of 4), four at a time. SSE only: call
// it where the processor has SSE.
void ReciprocalEstimates(const float* in, float* out, int count);

}  // namespace quorvane::cli

#endif
