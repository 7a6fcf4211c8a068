// The band calls one at a time: the SSE forms of the twelve band routines
// (the sweeps run the same block code over all four bands at once, so
// production never calls them) and the band calls of the scalar twins, in
// tables by radius and mode. Only tests and benchmarks link them
// (the quorvane_reference library).
#ifndef QUORVANE_ENGINE_TEMPORAL_REFERENCE_BAND_FILTERS_H
#define QUORVANE_ENGINE_TEMPORAL_REFERENCE_BAND_FILTERS_H

#include "engine/temporal/temporal_kernels.h"

namespace quorvane {

// The SSE forms write the result with streaming stores and need SSE only;
// otherwise as LowBandFilter_c and HighBandFilter_c.
template <int radius, TemporalMode mode>
void LowBandFilter_sse(int endColumn, float* result, const TemporalWindow& window, float strength,
                       const TemporalScratch& scratch);
template <int radius, TemporalMode mode>
void HighBandFilter_sse(int firstColumn, int endColumn, float* result, const TemporalWindow& window, float threshold,
                        int level, const TemporalScratch& scratch);

struct TemporalBandFilters {
    LowBandFilterFn lowBand;
    HighBandFilterFn highBand;
};

// Indexed [radius - 1][mode].
extern const TemporalBandFilters kTemporalBandFilters_sse[kMaxTemporalRadius][2];
extern const TemporalBandFilters kTemporalBandFilters_c[kMaxTemporalRadius][2];

}  // namespace quorvane

#endif
