// Scalar twins of the temporal kernels: one coefficient at a time, the same
// operations in the same order as the SSE forms, so both give the same bits.
#include <xmmintrin.h>

#include <cmath>
#include <cstddef>

#include "engine/temporal/temporal_kernels.h"

namespace quorvane {
namespace {

// The processor's reciprocal estimate, the one the SSE forms use per lane.
inline float Reciprocal(float x) { return _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(x))); }

// range - |x - ref| where |x - ref| < range, +0 elsewhere; written as the
// SIMD forms compute it, the difference kept where it is positive (a NaN or
// -0 gives +0, as maxps does).
inline float PositivePart(float w) { return w > 0.0f ? w : 0.0f; }

// The weight falls linearly from range at x == ref to zero once |x - ref| >= range. For example,
// with range 4 and ref 3, x = 5 gives 2 and x = 8 gives 4 - 5 = -1, which becomes +0. TentSquared
// turns the 2 into 4.
inline float TentLinear(float x, float ref, float range) { return PositivePart(range - std::fabs(x - ref)); }

inline float TentSquared(float x, float ref, float range) {
    const float w = TentLinear(x, ref, range);
    return w * w;
}

// Numerator and denominator of a weighted mean, accumulated term by term in the SIMD forms' order.
struct Sums {
    float num, den;
};

// The centre sample is not among the 2*radius neighbours, so it enters here with its own weight.
// With positive strength or threshold, den stays above zero.
inline Sums StartSums(float centreWeight, float centre) { return {centreWeight * centre, centreWeight}; }

inline void AddTerm(Sums& s, float weight, float x) {
    s.num = s.num + weight * x;
    s.den = s.den + weight;
}

// Multiplies by the processor's reciprocal estimate instead of dividing, so the result carries
// rcpps's bits and matches the SSE lanes.
inline float Quotient(const Sums& s) { return s.num * Reciprocal(s.den); }

// Pair k is samples 2k (previous side) and 2k+1 (next side); with distance
// factors both sums are doubled after every pair but the last.
template <int radius, bool distanceFactors, class Weight>
inline void AddPairs(Sums& s, const float (&sample)[2 * radius], Weight weight) {
    // With distance factors, every earlier term is doubled once per later pair. For radius 3, the
    // centre and pair 0 end up weighted ×4, pair 1 ×2 and pair 2 ×1, relative to their tents.
    for (int k = 0; k < radius; ++k) {
        AddTerm(s, weight(sample[2 * k]), sample[2 * k]);
        AddTerm(s, weight(sample[2 * k + 1]), sample[2 * k + 1]);
        if (distanceFactors && k + 1 < radius) {
            s.num = s.num + s.num;
            s.den = s.den + s.den;
        }
    }
}

// Entries 0 .. 2*radius-1 are the neighbour planes, and entry[2*radius] is the centre, read
// separately.
template <int radius>
inline void LoadSamples(const TemporalWindow& window, size_t index, float (&sample)[2 * radius]) {
    for (int i = 0; i < 2 * radius; ++i) sample[i] = window.entry[i][index];
}

// Fills the four lanes of VectorScratch[0] (floats 0..3) and [3] (floats 12..15) as the SSE forms
// leave them. Vector [2] is not written.
inline void PutRange(const TemporalScratch& scratch, float range, float wideRange) {
    for (int lane = 0; lane < 4; ++lane) {
        scratch.vectors[lane] = range;
        scratch.vectors[12 + lane] = wideRange;
    }
}

// Each coefficient's estimate lands in its lane of VectorScratch[1], as the
// SSE forms leave it.
inline float KeepEstimate(const TemporalScratch& scratch, int j, float estimate) {
    // Lane j & 3 of floats 4..7, so each lane keeps the estimate of the last coefficient written
    // into it.
    scratch.vectors[4 + (j & 3)] = estimate;
    return estimate;
}

}  // namespace

template <int radius, TemporalMode mode>
void LowBandFilter_c(int endColumn, float* result, const TemporalWindow& window, float strength,
                     const TemporalScratch& scratch) {
    const float* centrePlane = window.entry[2 * radius];
    float* lineState = scratch.lineState;
    const int lowBand = window.LowBandFloats();
    const size_t column = size_t(window.columnFloats);
    // Seeding from column 0 makes column 0's carried value equal to its own centre coefficient,
    // whose squared tent is the full range².
    for (int j = 0; j < lowBand; ++j) lineState[j] = centrePlane[j];

    // For strength 2: range 2, wide 3, centreWeight 2·4 = 8, wideSquared 9.
    const float range = strength, wide = strength * 1.5f;
    PutRange(scratch, range, wide);
    const float rangeSquared = range * range;
    const float centreWeight = rangeSquared + rangeSquared;
    const float wideSquared = wide * wide;

    for (int c = 0; c < endColumn; ++c) {
        const size_t base = size_t(c) * column;
        for (int j = 0; j < lowBand; ++j) {
            float sample[2 * radius];
            LoadSamples<radius>(window, base + j, sample);
            const float x = centrePlane[base + j];
            const float carried = lineState[j];
            // The carried term is added after all doubling, so it is not scaled by distance. The
            // result becomes the next column's line state for this coefficient.
            if constexpr (mode == TemporalMode::kPlain) {
                Sums s = StartSums(centreWeight, x);
                AddPairs<radius, true>(s, sample, [&](float v) { return TentSquared(v, x, range); });
                AddTerm(s, TentSquared(carried, x, range), carried);
                result[base + j] = lineState[j] = Quotient(s);
            } else {
                // Anime carries the first-pass estimate, not the result. The second pass centres
                // its tents on the estimate, uses distance factors and leaves out the carried
                // value.
                Sums first = StartSums(wideSquared, x);
                AddPairs<radius, false>(first, sample, [&](float v) { return TentSquared(v, x, wide); });
                AddTerm(first, TentSquared(carried, x, wide), carried);
                const float estimate = KeepEstimate(scratch, j, Quotient(first));
                lineState[j] = estimate;
                Sums s = StartSums(centreWeight, x);
                AddPairs<radius, true>(s, sample, [&](float v) { return TentSquared(v, estimate, range); });
                result[base + j] = Quotient(s);
            }
        }
    }
}

template <int radius, TemporalMode mode>
void HighBandFilter_c(int firstColumn, int endColumn, float* result, const TemporalWindow& window, float threshold,
                      int level, const TemporalScratch& scratch) {
    const float* centrePlane = window.entry[2 * radius];
    // Level `level` spans [N >> level, 2·(N >> level)). For a 1120-float column, level 3 is
    // 140..279 and level 1 is 560..1119, just above the low band's 0..139.
    const int bandStart = window.columnFloats >> level;
    const size_t column = size_t(window.columnFloats);
    const int bandEnd = 2 * bandStart;

    const float range = threshold, wide = threshold * 1.5f;
    PutRange(scratch, range, wide);
    const float rangeSquared = range * range;
    const float twiceRangeSquared = rangeSquared + rangeSquared;
    const float wideSquared = wide * wide;

    for (int c = firstColumn; c < endColumn; ++c) {
        const size_t base = size_t(c) * column;
        for (int j = bandStart; j < bandEnd; ++j) {
            float sample[2 * radius];
            LoadSamples<radius>(window, base + j, sample);
            const float x = centrePlane[base + j];
            if constexpr (mode == TemporalMode::kPlain) {
                // The first pass uses linear tents around the centre, whose own tent is range. The
                // second uses squared tents around that estimate, with centre weight 2·range² and
                // distance factors.
                Sums first = StartSums(range, x);
                AddPairs<radius, false>(first, sample, [&](float v) { return TentLinear(v, x, range); });
                const float estimate = KeepEstimate(scratch, j, Quotient(first));
                Sums s = StartSums(twiceRangeSquared, x);
                AddPairs<radius, true>(s, sample, [&](float v) { return TentSquared(v, estimate, range); });
                result[base + j] = Quotient(s);
            } else {
                Sums first = StartSums(wideSquared, x);
                AddPairs<radius, false>(first, sample, [&](float v) { return TentSquared(v, x, wide); });
                const float rough = Quotient(first);
                const float magnitude = std::fabs(rough);
                // Coring keeps the rough estimate only where 2|rough| >= wide, that is |rough| >=
                // 0.75·threshold; a NaN fails and gives 0. For threshold 4 (wide 6), rough 2.5
                // gives 5 < 6 and so 0, while rough 3 gives 6 and is kept.
                const float estimate = KeepEstimate(scratch, j, magnitude + magnitude >= wide ? rough : 0.0f);
                Sums s = StartSums(twiceRangeSquared, x);
                // In anime mode the second pass has no distance factors, unlike the plain one.
                AddPairs<radius, false>(s, sample, [&](float v) { return TentSquared(v, estimate, range); });
                result[base + j] = Quotient(s);
            }
        }
    }
}

// The four band calls of the stage, one after the other: every coefficient
// gets the operations of the SIMD sweeps in the same order.
template <int radius, TemporalMode mode>
void TemporalSweep_c(const SweepBands& bands, float* result, const TemporalWindow& window,
                     const TemporalScratch& scratch) {
    // Ignores lowBegin, highBegin, resultStride and formedLow and forms the whole stage, which
    // matches sweepsInParts being false for the twins. The high bands run from level 3 down, so
    // scratch ends with level 1's range and estimates.
    LowBandFilter_c<radius, mode>(bands.endColumn, result, window, bands.strength, scratch);
    for (int level = 3; level >= 1; --level)
        HighBandFilter_c<radius, mode>(bands.firstColumn, bands.endColumn, result, window,
                                       bands.thresholds[level - 1], level, scratch);
}

// Instantiates every radius and mode that the tables in temporal_kernels.cpp take addresses of.
// Without these, those tables would not link.
#define QUORVANE_TEMPORAL_KERNELS(radius, mode)                                                                  \
    template void LowBandFilter_c<radius, mode>(int, float*, const TemporalWindow&, float, const TemporalScratch&); \
    template void HighBandFilter_c<radius, mode>(int, int, float*, const TemporalWindow&, float, int,             \
                                                 const TemporalScratch&);                                  \
    template void TemporalSweep_c<radius, mode>(const SweepBands&, float*, const TemporalWindow&,                \
                                                const TemporalScratch&);
QUORVANE_FOR_EACH_TEMPORAL_FORM(QUORVANE_TEMPORAL_KERNELS)
#undef QUORVANE_TEMPORAL_KERNELS

}  // namespace quorvane
