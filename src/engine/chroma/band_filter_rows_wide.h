// The row loops of the wide band filters (AVX2, AVX-512), built for the
// row's neighbour count, the pair's radius and the matrix.
//
// A kernel body shared across widths (README, "Kernel bodies shared across
// widths"): no include guard, namespace or includes of its own. Each width's
// unit includes it inside `namespace quorvane::<width> { namespace { ... } }`,
// after <algorithm> and engine/chroma/band_filter_kernels.h, and after its
// own row steps in that namespace: RowConstants (with `rotate`),
// MakeRowConstants, FilterRow<N, kRotate>, FilterRowPair<R, kRotate>,
// StoreFiltered and StoreOutput<kLinearGamma>. Its five row functions
// (band_filter_kernels.h) call FilterRowOf and FilterRowPairOf of that
// namespace.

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

