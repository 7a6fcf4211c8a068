/*
 * Splits a two-frame band row into one single-frame row per output and runs the scalar fused row
 * on each, so its bytes serve as the reference for the two-frame kernel.
 */
#include "engine/chroma/reference_band_filters.h"

#include <algorithm>

namespace quorvane {

BandFilterRow SingleRowOf(const BandFilterPairRow& pair, int o) {
    // The radius is clamped to 1..3. With radius 2 and o = 1, the centre is entry 3 and its
    // neighbours are entries 2 and 4, then 1 and 5.
    const int radius = std::clamp(pair.radius, 1, kMaxBandNeighbours / 2);
    const int centre = radius + o;
    BandFilterRow row{};
    row.smooth = pair.smooth[centre];
    row.detail = pair.detail[centre];
    // Each distance stores previous then next, as ChooseNeighbourSlots lists them.
    for (int k = 1; k <= radius; ++k) {
        row.smoothNeighbour[2 * k - 2] = pair.smooth[centre - k];
        row.detailNeighbour[2 * k - 2] = pair.detail[centre - k];
        row.smoothNeighbour[2 * k - 1] = pair.smooth[centre + k];
        row.detailNeighbour[2 * k - 1] = pair.detail[centre + k];
    }
    row.neighbours = 2 * radius;
    row.width = pair.width;
    row.out = pair.out[o];
    row.planar = true;
    return row;
}

void TemporalBandFilterOutputRowPair_c(const BandFilterPairRow& row, BandThresholds thresholds,
                                       const float* const matrix[4], const int16_t* gammaZero) {
    for (int o = 0; o < 2; ++o)
        TemporalBandFilterOutputRow_c(SingleRowOf(row, o), thresholds, matrix, row.lumaDetail[o], gammaZero);
}

}  // namespace quorvane
