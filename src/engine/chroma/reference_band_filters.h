// The twin of the two-frame row, for tests and benchmarks only (the
// quorvane_reference library): the scalar fused row run once per frame.
#ifndef QUORVANE_ENGINE_CHROMA_REFERENCE_BAND_FILTERS_H
#define QUORVANE_ENGINE_CHROMA_REFERENCE_BAND_FILTERS_H

#include <cstdint>

#include "engine/chroma/band_filter_kernels.h"

namespace quorvane {

// The single frame's row of a pair row: output o's centre and neighbours.
BandFilterRow SingleRowOf(const BandFilterPairRow& pair, int o);

void TemporalBandFilterOutputRowPair_c(const BandFilterPairRow& row, BandThresholds thresholds,
                                       const float* const matrix[4], const int16_t* gammaZero);

}  // namespace quorvane

#endif
