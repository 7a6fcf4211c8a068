// rcpps for the reciprocal fingerprint, compiled for SSE alone (the kernel
// flags, no SSE2): it runs only where the processor has SSE.
#include <xmmintrin.h>

#include "engine/dispatch/rcp_fingerprint.h"

namespace quorvane {

void ReciprocalEstimates(const float* in, float* out, int count) {
    for (int i = 0; i + 4 <= count; i += 4) _mm_storeu_ps(out + i, _mm_rcp_ps(_mm_loadu_ps(in + i)));
}

}  // namespace quorvane
