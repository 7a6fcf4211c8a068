// Which processor's reciprocal estimate this process sees (the tool's own
// fingerprint of it), and whether it has SSE3, for the golden frames.
// Stored hashes of filtered frames hold only where the estimate is the one
// they were made on.
#ifndef QUORVANE_TESTS_GOLDEN_RCP_FINGERPRINT_H
#define QUORVANE_TESTS_GOLDEN_RCP_FINGERPRINT_H

#include "cli/rcp_fingerprint.h"

namespace quorvane::golden {

using cli::ReciprocalFingerprint;

// Whether the processor has SSE3, which kernel level 2 needs. For hosts that
// load the plug-in and so cannot ask the engine's own detection.
bool ProcessorHasSse3();

}  // namespace quorvane::golden

#endif
