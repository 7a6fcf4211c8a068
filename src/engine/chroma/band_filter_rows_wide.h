// The row entry points of the wide band filters (AVX2, AVX-512), written once
// over what each form's file declares before including this header in its
// anonymous namespace: RowConstants (with `rotate`), MakeRowConstants,
// FilterRow<N, kRotate>, FilterRowPair<R, kRotate>, StoreFiltered and
// StoreOutput<kLinearGamma>. Included only by those kernel files; everything
// here has internal linkage, so each form gets a copy compiled for its own
// instruction set. QUORVANE_WIDE_BAND_FILTER_ROWS(form) then defines the
// form's five row functions (band_filter_kernels.h).
#ifndef QUORVANE_ENGINE_CHROMA_BAND_FILTER_ROWS_WIDE_H
#define QUORVANE_ENGINE_CHROMA_BAND_FILTER_ROWS_WIDE_H

#include <algorithm>

#include "engine/chroma/band_filter_kernels.h"

namespace quorvane {
namespace {

// The row loop built for the row's neighbour count and for the matrix.
template <typename Store>
void FilterRowOf(const BandFilterRow& row, BandThresholds thresholds, const float* const matrix[4],
                 const Store& store) {
    const RowConstants k = MakeRowConstants(thresholds, matrix);
    WithNeighbourCount(row.neighbours, [&](auto n) {
        if (k.rotate)
            FilterRow<decltype(n)::value, true>(row, k, store);
        else
            FilterRow<decltype(n)::value, false>(row, k, store);
    });
}

// The pair's loop built for the radius and for the matrix.
template <bool kLinearGamma>
void FilterRowPairOf(const BandFilterPairRow& row, BandThresholds thresholds, const float* const matrix[4],
                     const int16_t* gammaZero) {
    const RowConstants k = MakeRowConstants(thresholds, matrix);
    const StoreOutput<kLinearGamma> store[2] = {{row.out[0], row.lumaDetail[0], gammaZero},
                                                {row.out[1], row.lumaDetail[1], gammaZero}};
    const auto run = [&]<int R>() {
        if (k.rotate)
            FilterRowPair<R, true>(row, k, store);
        else
            FilterRowPair<R, false>(row, k, store);
    };
    switch (std::clamp(row.radius, 1, kMaxBandNeighbours / 2)) {
        case 1: return run.template operator()<1>();
        case 2: return run.template operator()<2>();
        default: return run.template operator()<3>();
    }
}

}  // namespace
}  // namespace quorvane

#define QUORVANE_WIDE_BAND_FILTER_ROWS(form)                                                                     \
    void TemporalBandFilterRow_##form(const BandFilterRow& row, BandThresholds thresholds,                     \
                                      const float* const matrix[4]) {                                           \
        FilterRowOf(row, thresholds, matrix, StoreFiltered{row.out});                                           \
    }                                                                                                           \
    void TemporalBandFilterOutputRow_##form(const BandFilterRow& row, BandThresholds thresholds,               \
                                            const float* const matrix[4], const int16_t* detail,                \
                                            const int16_t* gammaZero) {                                         \
        FilterRowOf(row, thresholds, matrix, StoreOutput<false>{row.out, detail, gammaZero});                   \
    }                                                                                                           \
    void TemporalBandFilterOutputRowLinearGamma_##form(const BandFilterRow& row, BandThresholds thresholds,    \
                                                       const float* const matrix[4], const int16_t* detail,     \
                                                       const int16_t* gammaZero) {                              \
        FilterRowOf(row, thresholds, matrix, StoreOutput<true>{row.out, detail, gammaZero});                    \
    }                                                                                                           \
    void TemporalBandFilterOutputRowPair_##form(const BandFilterPairRow& row, BandThresholds thresholds,       \
                                                const float* const matrix[4], const int16_t* gammaZero) {       \
        FilterRowPairOf<false>(row, thresholds, matrix, gammaZero);                                             \
    }                                                                                                           \
    void TemporalBandFilterOutputRowPairLinearGamma_##form(const BandFilterPairRow& row,                       \
                                                           BandThresholds thresholds,                           \
                                                           const float* const matrix[4],                        \
                                                           const int16_t* gammaZero) {                          \
        FilterRowPairOf<true>(row, thresholds, matrix, gammaZero);                                              \
    }

#endif
