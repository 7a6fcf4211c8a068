// Which coefficients of a column the luma synthesis draws on, for a frame's
// rows: what a temporal sweep that finishes each column as it goes must form
// of each band, and what each synthesis level must make.
#ifndef QUORVANE_ENGINE_LUMA_FINISHED_COEFFICIENTS_H
#define QUORVANE_ENGINE_LUMA_FINISHED_COEFFICIENTS_H

#include <algorithm>

#include "engine/lifecycle/frame_geometry.h"

namespace quorvane {

// Spans [begin, end) of multiples of four: one per field, or one for both
// where they meet, and for the level-1 band a third (see below).
struct CoefficientSpans {
    int count;
    int begin[3], end[3];
};
struct FinishedCoefficients {
    // The column length the spans are for.
    int columnFloats;
    // The coefficients of each band, in column places: 0 the level-3 low
    // band, 1 to 3 the high bands of those levels.
    CoefficientSpans band[4];
    // And of each level's synthesis (1 to 3), the sample pairs, in pair
    // indices (up to columnFloats >> level).
    CoefficientSpans pairs[4];
};

// What the frame rows of the geometry draw on: each field's samples from
// the field margin into its half column. Without a geometry, every
// coefficient of a column of columnFloats.
//
// A level's synthesis makes sample pair k (samples 2k and 2k + 1 of the
// level above: the level-1 synthesis makes the column's samples, the
// level-2 one the level-1 low band, the level-3 one the level-2 low band)
// of coefficient k and k - 1 of the level's low and high bands, pair 0 of
// coefficient 0 and the band's last. So samples [s, e) take pairs
// [s / 2, (e + 1) / 2) and coefficients [s / 2 - 1, (e + 1) / 2), and those
// are the samples the next level down must make; where pair 0 is among them
// the band wraps, and the whole band is taken from there on. Every
// coefficient is filtered from its own place in the window's planes and
// (low band) the line state at that place, so forming only these places,
// in every column alike, leaves each of them what it would be in the whole
// column. The level-1 band also takes its last four coefficients, whose
// first-pass estimate a sweep leaves in its scratch.
constexpr FinishedCoefficients FinishedCoefficientsFor(const FrameGeometry* geometry, int columnFloats) {
    FinishedCoefficients spans{};
    spans.columnFloats = columnFloats;
    const int half = columnFloats / 2;
    const int margin = geometry ? geometry->fieldMargin : 0;
    const int samples = geometry ? geometry->FieldSamples() : 0;
    int s[2] = {margin, half + margin};
    int e[2] = {margin + samples, half + margin + samples};
    bool whole = !geometry;
    // The spans of [from, to) per field, rounded out to multiples of four
    // within [0, n), or the whole of [0, n).
    auto spansOf = [&whole](const int(&from)[2], const int(&to)[2], int n) {
        if (whole) return CoefficientSpans{1, {0, 0, 0}, {n, 0, 0}};
        const int b0 = from[0] & ~3, e0 = (to[0] + 3) & ~3, b1 = from[1] & ~3, e1 = std::min(n, (to[1] + 3) & ~3);
        return e0 >= b1 ? CoefficientSpans{1, {b0, 0, 0}, {e1, 0, 0}} : CoefficientSpans{2, {b0, b1, 0}, {e0, e1, 0}};
    };
    for (int level = 1; level <= 3; ++level) {
        const int n = columnFloats >> level;  // coefficients per band, pairs per synthesis
        const int pairBegin[2] = {s[0] / 2, s[1] / 2}, pairEnd[2] = {(e[0] + 1) / 2, (e[1] + 1) / 2};
        spans.pairs[level] = spansOf(pairBegin, pairEnd, n);
        for (int f = 0; f < 2; ++f) s[f] = s[f] / 2 - 1, e[f] = (e[f] + 1) / 2;
        whole = whole || s[0] < 0;
        const CoefficientSpans band = spansOf(s, e, n);
        if (level == 3) spans.band[0] = band;
        // The high band of the level starts n into the column.
        CoefficientSpans& high = spans.band[level];
        high = band;
        for (int i = 0; i < band.count; ++i) high.begin[i] += n, high.end[i] += n;
        if (level == 1 && high.end[high.count - 1] < 2 * n) {
            high.begin[high.count] = 2 * n - 4, high.end[high.count] = 2 * n;
            ++high.count;
        }
    }
    return spans;
}
constexpr FinishedCoefficients FinishedCoefficientsFor(const FrameGeometry& geometry) {
    return FinishedCoefficientsFor(&geometry, geometry.columnFloats);
}
constexpr FinishedCoefficients EveryCoefficient(int columnFloats) {
    return FinishedCoefficientsFor(nullptr, columnFloats);
}
}  // namespace quorvane

#endif
