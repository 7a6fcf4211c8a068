#include "temporal/temporal_kernels.h"

#include <algorithm>

#include "lifecycle/working_memory.h"

namespace quorvane {

#define QUORVANE_KERNEL_ROW(form, radius)                                                                  \
    {{LowBandFilter_##form<radius, TemporalMode::kPlain>, HighBandFilter_##form<radius, TemporalMode::kPlain>}, \
     {LowBandFilter_##form<radius, TemporalMode::kAnime>, HighBandFilter_##form<radius, TemporalMode::kAnime>}}

const TemporalKernels kTemporalKernels_sse[kMaxTemporalRadius][2] = {
    QUORVANE_KERNEL_ROW(sse, 1), QUORVANE_KERNEL_ROW(sse, 2), QUORVANE_KERNEL_ROW(sse, 3)};
const TemporalKernels kTemporalKernels_c[kMaxTemporalRadius][2] = {
    QUORVANE_KERNEL_ROW(c, 1), QUORVANE_KERNEL_ROW(c, 2), QUORVANE_KERNEL_ROW(c, 3)};

#undef QUORVANE_KERNEL_ROW

#define QUORVANE_SWEEP_ROW(form, radius) \
    {TemporalSweep_##form<radius, TemporalMode::kPlain>, TemporalSweep_##form<radius, TemporalMode::kAnime>}

const TemporalSweepFn kTemporalSweeps_sse[kMaxTemporalRadius][2] = {
    QUORVANE_SWEEP_ROW(sse, 1), QUORVANE_SWEEP_ROW(sse, 2), QUORVANE_SWEEP_ROW(sse, 3)};
const TemporalSweepFn kTemporalSweeps_c[kMaxTemporalRadius][2] = {
    QUORVANE_SWEEP_ROW(c, 1), QUORVANE_SWEEP_ROW(c, 2), QUORVANE_SWEEP_ROW(c, 3)};
#if defined(__x86_64__)
const TemporalSweepFn kTemporalSweeps_avx2[kMaxTemporalRadius][2] = {
    QUORVANE_SWEEP_ROW(avx2, 1), QUORVANE_SWEEP_ROW(avx2, 2), QUORVANE_SWEEP_ROW(avx2, 3)};
#define QUORVANE_FINISHING_ROW(radius)                                  \
    {TemporalSweepFinishing_avx2<radius, TemporalMode::kPlain>,            \
     TemporalSweepFinishing_avx2<radius, TemporalMode::kAnime>}
const TemporalSweepFinishingFn kTemporalSweepsFinishing_avx2[kMaxTemporalRadius][2] = {
    QUORVANE_FINISHING_ROW(1), QUORVANE_FINISHING_ROW(2), QUORVANE_FINISHING_ROW(3)};
#undef QUORVANE_FINISHING_ROW
#endif

#undef QUORVANE_SWEEP_ROW

}  // namespace quorvane

namespace quorvane {

// A level's synthesis makes sample pair k (samples 2k and 2k + 1 of the
// level above: the level-1 synthesis makes the column's samples, the
// level-2 one the level-1 low band, the level-3 one the level-2 low band)
// of coefficient k and k - 1 of the level's low and high bands, pair 0 of
// coefficient 0 and the band's last. So samples [s, e) draw on coefficients
// [s / 2 - 1, (e + 1) / 2), and those are the samples the next level down
// must make; where pair 0 is among them the band wraps, and the whole band
// is formed from there on. Every coefficient is filtered from its own place
// in the window's planes and (low band) the line state at that place, so
// forming only these places, in every column alike, leaves each of them
// what it would be in the whole column.
FinishedCoefficients FinishedCoefficientsFor(int frameHeight) {
    FinishedCoefficients spans{};
    const bool framed = frameHeight > 0 && frameHeight <= kMaxPaddedHeight && frameHeight % 16 == 0;
    const int margin = (kColumnFloats - frameHeight) / 4;
    int s[2] = {margin, kHalfColumnFloats + margin};
    int e[2] = {margin + frameHeight / 2, kHalfColumnFloats + margin + frameHeight / 2};
    bool whole = !framed;
    // Two spans of multiples of four within [0, n), or one where they meet.
    auto spansOf = [](const int (&from)[2], const int (&to)[2], int n) {
        const int b0 = from[0] & ~3, e0 = (to[0] + 3) & ~3, b1 = from[1] & ~3, e1 = std::min(n, (to[1] + 3) & ~3);
        return e0 >= b1 ? CoefficientSpans{1, {b0, 0}, {e1, 0}} : CoefficientSpans{2, {b0, b1}, {e0, e1}};
    };
    for (int level = 1; level <= 3; ++level) {
        const int n = kColumnFloats >> level;  // coefficients per band at this level
        const int pairBegin[2] = {s[0] / 2, s[1] / 2}, pairEnd[2] = {(e[0] + 1) / 2, (e[1] + 1) / 2};
        spans.pairs[level] = whole ? CoefficientSpans{1, {0, 0}, {n, 0}} : spansOf(pairBegin, pairEnd, n);
        for (int f = 0; f < 2; ++f) s[f] = s[f] / 2 - 1, e[f] = (e[f] + 1) / 2;
        whole = whole || s[0] < 0;
        const CoefficientSpans band = whole ? CoefficientSpans{1, {0, 0}, {n, 0}} : spansOf(s, e, n);
        // The high band of the level starts n into the column, the level-3 low band at 0.
        spans.band[level] = band;
        for (int i = 0; i < band.count; ++i) spans.band[level].begin[i] += n, spans.band[level].end[i] += n;
        if (level == 3) spans.band[0] = band;
    }
    return spans;
}

}  // namespace quorvane
