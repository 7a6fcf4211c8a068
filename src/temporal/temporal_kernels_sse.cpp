// The twelve temporal kernels on SSE (no SSE2: they serve SIMD level 1 as
// well), four coefficients per step. Every group of four is independent of
// its neighbours in the column; only the low band's line state links one
// column to the next.
//
// Sums are formed in one fixed order, which the scalar twins repeat: the
// centre's term first, then the pairs by distance with the previous side
// before the next, both running sums doubled after every pair but the last
// (which gives the centre 2^radius and the pair at distance k 2^(radius-k)
// times the weight of a plain pair), the line state's term last.
#include <xmmintrin.h>

#include <bit>
#include <cstddef>
#include <utility>

#include "temporal/temporal_kernels.h"

namespace quorvane {
namespace {

// Every bit but the sign: clearing the sign bit takes an exact absolute value.
inline __m128 MagnitudeMask() { return _mm_set1_ps(std::bit_cast<float>(0x7FFFFFFFu)); }

inline __m128 Magnitude(__m128 v) { return _mm_and_ps(v, MagnitudeMask()); }

// |x - ref|
inline __m128 Distance(__m128 x, __m128 ref) { return Magnitude(_mm_sub_ps(x, ref)); }

// range - |x - ref| where |x - ref| < range (strict: a sample exactly one range
// away takes no part), +0 elsewhere.
inline __m128 TentLinear(__m128 x, __m128 ref, __m128 range) {
    const __m128 d = Distance(x, ref);
    return _mm_and_ps(_mm_cmplt_ps(d, range), _mm_sub_ps(range, d));
}

// Squared before the mask is applied: the same bits as squaring the masked
// tent, one register copy fewer.
inline __m128 TentSquared(__m128 x, __m128 ref, __m128 range) {
    const __m128 d = Distance(x, ref);
    const __m128 w = _mm_sub_ps(range, d);
    return _mm_and_ps(_mm_cmplt_ps(d, range), _mm_mul_ps(w, w));
}

struct Sums {
    __m128 num, den;
};

inline Sums StartSums(__m128 centreWeight, __m128 centre) { return {_mm_mul_ps(centreWeight, centre), centreWeight}; }

inline void AddTerm(Sums& s, __m128 weight, __m128 x) {
    s.num = _mm_add_ps(s.num, _mm_mul_ps(weight, x));
    s.den = _mm_add_ps(s.den, weight);
}

inline void DoubleSums(Sums& s) {
    s.num = _mm_add_ps(s.num, s.num);
    s.den = _mm_add_ps(s.den, s.den);
}

// The denominator is at least the centre's weight, so it is positive; the
// estimate's relative error is below 1.5 * 2^-12.
inline __m128 Quotient(const Sums& s) { return _mm_mul_ps(s.num, _mm_rcp_ps(s.den)); }

// Calls f(g) for g = 0..count-1, written out at compile time.
template <int count, class F>
inline void Unrolled(F f) {
    [&]<int... g>(std::integer_sequence<int, g...>) { (f(g), ...); }(std::make_integer_sequence<int, count>{});
}

// Column `base` of every window entry but the centre, in window order.
template <int radius>
struct Neighbours {
    const float* column[2 * radius];

    Neighbours(const TemporalWindow& window, size_t base) {
        for (int i = 0; i < 2 * radius; ++i) column[i] = window.entry[i] + base;
    }
};

// A block is `groups` groups of four coefficients at j, j+4, ...: their sums
// are independent, so the long chain of additions of one group overlaps with
// the others' instead of stalling on it.
//
// Adds one entry's samples of the block, starting at `samples`, to its sums.
template <int groups, class Weight>
inline void AddSide(Sums (&s)[groups], const float* samples, Weight weight) {
    Unrolled<groups>([&](int g) {
        const __m128 v = _mm_load_ps(samples + 4 * g);
        AddTerm(s[g], weight(v, g), v);
    });
}

// The pairs of the window, written out: pair k is entries 2k (previous side)
// and 2k+1 (next side); with distance factors both sums are doubled after
// every pair but the last.
template <int radius, bool distanceFactors, int groups, class Weight>
inline void AddPairs(Sums (&s)[groups], const Neighbours<radius>& n, size_t j, Weight weight) {
    [&]<int... k>(std::integer_sequence<int, k...>) {
        ((AddSide<groups>(s, n.column[2 * k] + j, weight), AddSide<groups>(s, n.column[2 * k + 1] + j, weight),
          (distanceFactors && k + 1 < radius) ? Unrolled<groups>([&](int g) { DoubleSums(s[g]); }) : void()),
         ...);
    }(std::make_integer_sequence<int, radius>{});
}

inline size_t ColumnBase(int c) { return size_t(c) * kColumnFloats; }

// The centre's next column is fetched while this one is worked on; the
// non-temporal hint keeps the planes, read once per band, from pushing other
// data out of the caches.
inline void PrefetchCentre(const float* nextColumn, size_t j) {
    _mm_prefetch(reinterpret_cast<const char*>(nextColumn + j), _MM_HINT_NTA);
}

inline void PutRange(const TemporalScratch& scratch, float range, float wideRange) {
    _mm_store_ps(scratch.vectors, _mm_set1_ps(range));
    _mm_store_ps(scratch.vectors + 12, _mm_set1_ps(wideRange));
}

// The first-pass estimate goes through VectorScratch[1]; the second pass
// reads it back from there.
inline __m128 KeepEstimate(const TemporalScratch& scratch, __m128 estimate) {
    _mm_store_ps(scratch.vectors + 4, estimate);
    return _mm_load_ps(scratch.vectors + 4);
}

// The ranges of one call, in registers.
struct Ranges {
    __m128 range, wide, rangeSquared, twiceRangeSquared, wideSquared;

    explicit Ranges(const TemporalScratch& scratch)
        : range(_mm_load_ps(scratch.vectors)), wide(_mm_load_ps(scratch.vectors + 12)),
          rangeSquared(_mm_mul_ps(range, range)), twiceRangeSquared(_mm_add_ps(rangeSquared, rangeSquared)),
          wideSquared(_mm_mul_ps(wide, wide)) {}
};

// Coefficients of one column of the low band; `lineState` holds the values
// the previous column left and receives this column's.
template <int radius, TemporalMode mode, int groups>
inline void LowBandBlock(const Ranges& r, const Neighbours<radius>& n, const float* centre, float* lineState,
                         float* out, size_t j, const TemporalScratch& scratch) {
    __m128 x[groups], carried[groups];
    Unrolled<groups>([&](int g) {
        x[g] = _mm_load_ps(centre + j + 4 * g);
        carried[g] = _mm_load_ps(lineState + j + 4 * g);
    });
    Sums s[groups];
    if constexpr (mode == TemporalMode::kPlain) {
        Unrolled<groups>([&](int g) { s[g] = StartSums(r.twiceRangeSquared, x[g]); });
        AddPairs<radius, true>(s, n, j, [&](__m128 v, int g) { return TentSquared(v, x[g], r.range); });
        Unrolled<groups>([&](int g) {
            AddTerm(s[g], TentSquared(carried[g], x[g], r.range), carried[g]);
            const __m128 value = Quotient(s[g]);
            _mm_stream_ps(out + j + 4 * g, value);
            _mm_store_ps(lineState + j + 4 * g, value);
        });
    } else {
        Sums first[groups];
        Unrolled<groups>([&](int g) { first[g] = StartSums(r.wideSquared, x[g]); });
        AddPairs<radius, false>(first, n, j, [&](__m128 v, int g) { return TentSquared(v, x[g], r.wide); });
        __m128 estimate[groups];
        Unrolled<groups>([&](int g) {
            AddTerm(first[g], TentSquared(carried[g], x[g], r.wide), carried[g]);
            estimate[g] = KeepEstimate(scratch, Quotient(first[g]));
            _mm_store_ps(lineState + j + 4 * g, estimate[g]);
            s[g] = StartSums(r.twiceRangeSquared, x[g]);
        });
        AddPairs<radius, true>(s, n, j, [&](__m128 v, int g) { return TentSquared(v, estimate[g], r.range); });
        Unrolled<groups>([&](int g) { _mm_stream_ps(out + j + 4 * g, Quotient(s[g])); });
    }
}

template <int radius, TemporalMode mode, int groups>
inline void HighBandBlock(const Ranges& r, const Neighbours<radius>& n, const float* centre, float* out, size_t j,
                          const TemporalScratch& scratch) {
    __m128 x[groups], estimate[groups];
    Unrolled<groups>([&](int g) { x[g] = _mm_load_ps(centre + j + 4 * g); });
    Sums first[groups], s[groups];
    if constexpr (mode == TemporalMode::kPlain) {
        Unrolled<groups>([&](int g) { first[g] = StartSums(r.range, x[g]); });
        AddPairs<radius, false>(first, n, j, [&](__m128 v, int g) { return TentLinear(v, x[g], r.range); });
        Unrolled<groups>([&](int g) {
            estimate[g] = KeepEstimate(scratch, Quotient(first[g]));
            s[g] = StartSums(r.twiceRangeSquared, x[g]);
        });
        AddPairs<radius, true>(s, n, j, [&](__m128 v, int g) { return TentSquared(v, estimate[g], r.range); });
    } else {
        Unrolled<groups>([&](int g) { first[g] = StartSums(r.wideSquared, x[g]); });
        AddPairs<radius, false>(first, n, j, [&](__m128 v, int g) { return TentSquared(v, x[g], r.wide); });
        Unrolled<groups>([&](int g) {
            const __m128 rough = Quotient(first[g]);
            // Coring: an estimate with 2|M| below the wide range becomes 0.
            const __m128 magnitude = Magnitude(rough);
            const __m128 kept = _mm_cmpge_ps(_mm_add_ps(magnitude, magnitude), r.wide);
            estimate[g] = KeepEstimate(scratch, _mm_and_ps(kept, rough));
            // Every frame weighs alike here: the centre 2t^2, each pair once.
            s[g] = StartSums(r.twiceRangeSquared, x[g]);
        });
        AddPairs<radius, false>(s, n, j, [&](__m128 v, int g) { return TentSquared(v, estimate[g], r.range); });
    }
    Unrolled<groups>([&](int g) { _mm_stream_ps(out + j + 4 * g, Quotient(s[g])); });
}

// Groups per block. Every band (140, 280 or 560 coefficients) is a multiple
// of 4 * 35; a band that is not a multiple of the block ends in single groups.
constexpr int kBlockGroups = 2;

}  // namespace

template <int radius, TemporalMode mode>
void LowBandFilter_sse(int endColumn, float* result, const TemporalWindow& window, float strength,
                       const TemporalScratch& scratch) {
    const float* centrePlane = window.entry[2 * radius];
    float* lineState = scratch.lineState;
    for (int j = 0; j < kLowBandFloats; j += 4) _mm_store_ps(lineState + j, _mm_load_ps(centrePlane + j));

    // The wide range is 1.5 * strength rounded to float, as in the twin.
    PutRange(scratch, strength, strength * 1.5f);
    const Ranges r(scratch);
    for (int c = 0; c < endColumn; ++c) {
        const size_t base = ColumnBase(c);
        const Neighbours<radius> n(window, base);
        const float* centre = centrePlane + base;
        const float* nextCentre = c + 1 < endColumn ? centre + kColumnFloats : centre;
        float* out = result + base;
        size_t j = 0;
        for (; j + 4 * kBlockGroups <= size_t(kLowBandFloats); j += 4 * kBlockGroups) {
            PrefetchCentre(nextCentre, j);
            LowBandBlock<radius, mode, kBlockGroups>(r, n, centre, lineState, out, j, scratch);
        }
        for (; j < size_t(kLowBandFloats); j += 4)
            LowBandBlock<radius, mode, 1>(r, n, centre, lineState, out, j, scratch);
    }
    // The streamed result must be globally visible before a later stage reads it.
    _mm_sfence();
}

template <int radius, TemporalMode mode>
void HighBandFilter_sse(int firstColumn, int endColumn, float* result, const TemporalWindow& window, float threshold,
                        int level, const TemporalScratch& scratch) {
    const float* centrePlane = window.entry[2 * radius];
    // Level 1..3: the band is [1120 >> level, 2 * (1120 >> level)), 140 to 560
    // coefficients starting on a multiple of four.
    const size_t bandStart = size_t(kColumnFloats >> level);
    const size_t bandEnd = 2 * bandStart;

    PutRange(scratch, threshold, threshold * 1.5f);
    const Ranges r(scratch);
    for (int c = firstColumn; c < endColumn; ++c) {
        const size_t base = ColumnBase(c);
        const Neighbours<radius> n(window, base);
        const float* centre = centrePlane + base;
        const float* nextCentre = c + 1 < endColumn ? centre + kColumnFloats : centre;
        float* out = result + base;
        size_t j = bandStart;
        for (; j + 4 * kBlockGroups <= bandEnd; j += 4 * kBlockGroups) {
            PrefetchCentre(nextCentre, j);
            HighBandBlock<radius, mode, kBlockGroups>(r, n, centre, out, j, scratch);
        }
        for (; j < bandEnd; j += 4) HighBandBlock<radius, mode, 1>(r, n, centre, out, j, scratch);
    }
    _mm_sfence();
}

#define QUORVANE_TEMPORAL_KERNELS(radius, mode)                                                                  \
    template void LowBandFilter_sse<radius, mode>(int, float*, const TemporalWindow&, float,                      \
                                                  const TemporalScratch&);                                        \
    template void HighBandFilter_sse<radius, mode>(int, int, float*, const TemporalWindow&, float, int,           \
                                                   const TemporalScratch&);
QUORVANE_TEMPORAL_KERNELS(1, TemporalMode::kPlain)
QUORVANE_TEMPORAL_KERNELS(2, TemporalMode::kPlain)
QUORVANE_TEMPORAL_KERNELS(3, TemporalMode::kPlain)
QUORVANE_TEMPORAL_KERNELS(1, TemporalMode::kAnime)
QUORVANE_TEMPORAL_KERNELS(2, TemporalMode::kAnime)
QUORVANE_TEMPORAL_KERNELS(3, TemporalMode::kAnime)
#undef QUORVANE_TEMPORAL_KERNELS

}  // namespace quorvane
