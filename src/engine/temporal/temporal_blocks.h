// The arithmetic of the temporal kernels on vectors of coefficients, written
// once for every vector width: four lanes (__m128, the SSE forms), eight
// (__m256, the AVX2 forms of x86-64 builds) and sixteen (__m512, their
// AVX-512 forms).
//
// A kernel body shared across widths (README, "Kernel bodies shared across
// widths"): no include guard, namespace or includes of its own. Each width's
// unit includes it inside `namespace quorvane::<width> { namespace { ... } }`,
// after <immintrin.h> (or <xmmintrin.h>), <algorithm>, <cstddef>, <cstdint>,
// <type_traits>, <utility> and engine/temporal/temporal_kernels.h, and after
// its operations on each vector type it runs (Broadcast, Add, Sub, Mul, And,
// Magnitude, PositivePart, AtLeast, Reciprocal, LoadPlane, StreamResult,
// LoadState, StoreState, LastFour) as inline functions in that namespace:
// temporal_vector_sse.h for four lanes, which every width runs at a band's
// ends, and the wide units' own for eight and sixteen.
//
// Sums are formed in one fixed order, which the scalar twins repeat: the
// centre's term first, then the pairs by distance with the previous side
// before the next, both running sums doubled after every pair but the last
// (which gives the centre 2^radius and the pair at distance k 2^(radius-k)
// times the weight of a plain pair), the line state's term last. Each lane is
// one coefficient and no operation mixes lanes, so the width changes which
// coefficients share an instruction, never a coefficient's bits.
template <class V>
inline constexpr size_t kLanes = sizeof(V) / sizeof(float);

// The vector of `lanes` floats. Class templates are indexed by the lane count,
// not the vector type: a vector type as a template argument would drop its
// attributes.
template <int lanes>
struct VectorType;
template <>
struct VectorType<4> {
    using type = __m128;
};
#if defined(__AVX__)
template <>
struct VectorType<8> {
    using type = __m256;
};
#endif
#if defined(__AVX512F__)
template <>
struct VectorType<16> {
    using type = __m512;
};
#endif
template <int lanes>
using Vector = typename VectorType<lanes>::type;

template <class V>
struct Sums {
    V num, den;
};

template <class V>
inline Sums<V> StartSums(V centreWeight, V centre) {
    return {Mul(centreWeight, centre), centreWeight};
}

template <class V>
inline void AddTerm(Sums<V>& s, V weight, V x) {
    s.num = Add(s.num, Mul(weight, x));
    s.den = Add(s.den, weight);
}

template <class V>
inline void DoubleSums(Sums<V>& s) {
    s.num = Add(s.num, s.num);
    s.den = Add(s.den, s.den);
}

// The denominator is at least the centre's weight, so it is positive.
template <class V>
inline V Quotient(const Sums<V>& s) {
    return Mul(s.num, Reciprocal(s.den));
}

// range - |x - ref| where |x - ref| < range (strict: a sample exactly one
// range away takes no part), +0 elsewhere. The difference of two unequal
// floats is never zero, so range - |x - ref| > 0 exactly when |x - ref| <
// range; a NaN distance weighs 0. (Under flush-to-zero a tiny positive
// difference becomes +0, the same weight the comparison would give it.)
template <class V>
inline V TentLinear(V x, V ref, V range) {
    return PositivePart(Sub(range, Magnitude(Sub(x, ref))));
}

template <class V>
inline V TentSquared(V x, V ref, V range) {
    const V w = TentLinear(x, ref, range);
    return Mul(w, w);
}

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

// A block is `groups` vectors of coefficients at j, j + lanes, ...: their
// sums are independent, so the long chain of additions of one vector overlaps
// with the others' instead of stalling on it.
//
// Adds one entry's samples of the block, starting at `samples`, to its sums.
template <class V, int groups, class Weight>
inline void AddSide(Sums<V> (&s)[groups], const float* samples, Weight weight) {
    Unrolled<groups>([&](int g) {
        const V v = LoadPlane(V{}, samples + kLanes<V> * g);
        AddTerm(s[g], weight(v, g), v);
    });
}

// The pairs of the window, written out: pair k is entries 2k (previous side)
// and 2k+1 (next side); with distance factors both sums are doubled after
// every pair but the last.
template <int radius, bool distanceFactors, class V, int groups, class Weight>
inline void AddPairs(Sums<V> (&s)[groups], const Neighbours<radius>& n, size_t j, Weight weight) {
    [&]<int... k>(std::integer_sequence<int, k...>) {
        ((AddSide<V, groups>(s, n.column[2 * k] + j, weight), AddSide<V, groups>(s, n.column[2 * k + 1] + j, weight),
          (distanceFactors && k + 1 < radius) ? Unrolled<groups>([&](int g) { DoubleSums(s[g]); }) : void()),
         ...);
    }(std::make_integer_sequence<int, radius>{});
}

// Results go to the result plane with streaming stores; a sweep that
// finishes each column in a buffer of its own (see SweepColumns) stores them
// there plainly, to read them straight back.
template <bool kStreamed, class V>
inline void PutResult(float* p, V v) {
    if constexpr (kStreamed)
        StreamResult(p, v);
    else
        StoreState(p, v);
}

// The ranges of one band: h, the wide range 1.5 * h rounded to float (as in
// the scalar twins), and their products.
template <int lanes>
struct BandRanges {
    using V = Vector<lanes>;
    V range, wide, rangeSquared, twiceRangeSquared, wideSquared;

    explicit BandRanges(float h)
        : range(Broadcast(V{}, h)), wide(Broadcast(V{}, h * 1.5f)), rangeSquared(Mul(range, range)),
          twiceRangeSquared(Add(rangeSquared, rangeSquared)), wideSquared(Mul(wide, wide)) {}
};

// A band's ranges at the wide width and at four lanes, for the groups of four
// at the band's ends that the wide stores cannot take.
template <int wideLanes>
struct Ranges {
    BandRanges<wideLanes> wide;
    BandRanges<4> four;

    explicit Ranges(float h) : wide(h), four(h) {}

    template <class V>
    const BandRanges<int(kLanes<V>)>& Of() const {
        if constexpr (kLanes<V> == wideLanes)
            return wide;
        else
            return four;
    }
};

template <class V>
using RangesOf = BandRanges<int(kLanes<V>)>;
template <class Wide>
using ColumnRanges = Ranges<int(kLanes<Wide>)>;

// One block of the low band. `lineState` holds the values the previous column
// left and receives this column's; `lastEstimate` receives the first-pass
// estimate of the block's last four coefficients (anime mode).
template <int radius, TemporalMode mode, class V, int groups, bool kStreamed = true>
inline void LowBandBlock(const RangesOf<V>& r, const Neighbours<radius>& n, const float* centre, float* lineState,
                         float* out, size_t j, __m128& lastEstimate) {
    constexpr size_t lanes = kLanes<V>;
    V x[groups], carried[groups];
    Unrolled<groups>([&](int g) {
        x[g] = LoadPlane(V{}, centre + j + lanes * g);
        carried[g] = LoadState(V{}, lineState + j + lanes * g);
    });
    Sums<V> s[groups];
    if constexpr (mode == TemporalMode::kPlain) {
        Unrolled<groups>([&](int g) { s[g] = StartSums(r.twiceRangeSquared, x[g]); });
        AddPairs<radius, true>(s, n, j, [&](V v, int g) { return TentSquared(v, x[g], r.range); });
        Unrolled<groups>([&](int g) {
            AddTerm(s[g], TentSquared(carried[g], x[g], r.range), carried[g]);
            const V value = Quotient(s[g]);
            PutResult<kStreamed>(out + j + lanes * g, value);
            StoreState(lineState + j + lanes * g, value);
        });
    } else {
        Sums<V> first[groups];
        Unrolled<groups>([&](int g) { first[g] = StartSums(r.wideSquared, x[g]); });
        AddPairs<radius, false>(first, n, j, [&](V v, int g) { return TentSquared(v, x[g], r.wide); });
        V estimate[groups];
        Unrolled<groups>([&](int g) {
            AddTerm(first[g], TentSquared(carried[g], x[g], r.wide), carried[g]);
            estimate[g] = Quotient(first[g]);
            StoreState(lineState + j + lanes * g, estimate[g]);
            s[g] = StartSums(r.twiceRangeSquared, x[g]);
        });
        AddPairs<radius, true>(s, n, j, [&](V v, int g) { return TentSquared(v, estimate[g], r.range); });
        Unrolled<groups>([&](int g) { PutResult<kStreamed>(out + j + lanes * g, Quotient(s[g])); });
        lastEstimate = LastFour(estimate[groups - 1]);
    }
}

// One block of a high band; `lastEstimate` as for the low band.
template <int radius, TemporalMode mode, class V, int groups, bool kStreamed = true>
inline void HighBandBlock(const RangesOf<V>& r, const Neighbours<radius>& n, const float* centre, float* out,
                          size_t j, __m128& lastEstimate) {
    constexpr size_t lanes = kLanes<V>;
    V x[groups], estimate[groups];
    Unrolled<groups>([&](int g) { x[g] = LoadPlane(V{}, centre + j + lanes * g); });
    Sums<V> first[groups], s[groups];
    if constexpr (mode == TemporalMode::kPlain) {
        Unrolled<groups>([&](int g) { first[g] = StartSums(r.range, x[g]); });
        AddPairs<radius, false>(first, n, j, [&](V v, int g) { return TentLinear(v, x[g], r.range); });
        Unrolled<groups>([&](int g) {
            estimate[g] = Quotient(first[g]);
            s[g] = StartSums(r.twiceRangeSquared, x[g]);
        });
        AddPairs<radius, true>(s, n, j, [&](V v, int g) { return TentSquared(v, estimate[g], r.range); });
    } else {
        Unrolled<groups>([&](int g) { first[g] = StartSums(r.wideSquared, x[g]); });
        AddPairs<radius, false>(first, n, j, [&](V v, int g) { return TentSquared(v, x[g], r.wide); });
        Unrolled<groups>([&](int g) {
            const V rough = Quotient(first[g]);
            // Coring: an estimate with 2|M| below the wide range becomes 0.
            const V magnitude = Magnitude(rough);
            estimate[g] = And(AtLeast(Add(magnitude, magnitude), r.wide), rough);
            // Every frame weighs alike here: the centre 2t^2, each pair once.
            s[g] = StartSums(r.twiceRangeSquared, x[g]);
        });
        AddPairs<radius, false>(s, n, j, [&](V v, int g) { return TentSquared(v, estimate[g], r.range); });
    }
    Unrolled<groups>([&](int g) { PutResult<kStreamed>(out + j + lanes * g, Quotient(s[g])); });
    lastEstimate = LastFour(estimate[groups - 1]);
}

// Runs step<V, groups>(j) over the coefficients [begin, end) of a column
// (both multiples of four) whose result starts at `out`: groups of four up to
// the first address the wide streaming store can take, blocks of `groups`
// wide vectors, single wide vectors, then groups of four to the end. Only the
// result's alignment decides; the planes are read with loads that take any
// 16-byte aligned address.
template <class Wide, int groups, class Step>
inline void StepBand(const float* out, size_t begin, size_t end, Step step) {
    constexpr size_t lanes = kLanes<Wide>;
    size_t j = begin;
    if constexpr (lanes > 4)
        for (; j < end && reinterpret_cast<uintptr_t>(out + j) % sizeof(Wide) != 0; j += 4)
            step.template operator()<__m128, 1>(j);
    for (; j + groups * lanes <= end; j += groups * lanes) step.template operator()<Wide, groups>(j);
    if constexpr (groups > 1)
        for (; j + lanes <= end; j += lanes) step.template operator()<Wide, 1>(j);
    if constexpr (lanes > 4)
        for (; j < end; j += 4) step.template operator()<__m128, 1>(j);
}

// How far ahead the sweeps fetch their planes (see SweepColumns). A
// prefetch past a plane's end cannot fault.
inline constexpr size_t kSweepPrefetchFloats = 512;
inline constexpr int kLowRunColumnsAhead = 8;

inline size_t ColumnBase(int c, int columnFloats) { return size_t(c) * size_t(columnFloats); }

// The level's band (1..3): [N >> level, 2 * (N >> level)), 140 to 560
// coefficients in the plug-in's columns, starting on a multiple of four.
inline size_t HighBandStart(int level, int columnFloats) { return size_t(columnFloats >> level); }

// The low band's coefficients [begin, end) of one column. `prefetch(j)` is
// called once per block.
template <int radius, TemporalMode mode, class Wide, int groups, bool kStreamed = true, class Prefetch>
inline void LowBandColumn(const ColumnRanges<Wide>& r, const Neighbours<radius>& n, const float* centre,
                          float* lineState, float* out, size_t begin, size_t end, __m128& lastEstimate,
                          Prefetch prefetch) {
    StepBand<Wide, groups>(out, begin, end, [&]<class V, int g>(size_t j) {
        prefetch(j);
        LowBandBlock<radius, mode, V, g, kStreamed>(r.template Of<V>(), n, centre, lineState, out, j, lastEstimate);
    });
}

// A high band's coefficients [begin, end) of one column.
template <int radius, TemporalMode mode, class Wide, int groups, bool kStreamed = true, class Prefetch>
inline void HighBandColumn(const ColumnRanges<Wide>& r, const Neighbours<radius>& n, const float* centre, float* out,
                           size_t begin, size_t end, __m128& lastEstimate, Prefetch prefetch) {
    StepBand<Wide, groups>(out, begin, end, [&]<class V, int g>(size_t j) {
        prefetch(j);
        HighBandBlock<radius, mode, V, g, kStreamed>(r.template Of<V>(), n, centre, out, j, lastEstimate);
    });
}

// VectorScratch as a band call leaves it: vector 0 the range, vector 3 the
// wide range, vector 1 the last first-pass estimate the call formed.
inline void LeaveScratch(const TemporalScratch& scratch, float h, const __m128* lastEstimate) {
    _mm_store_ps(scratch.vectors, _mm_set1_ps(h));
    _mm_store_ps(scratch.vectors + 12, _mm_set1_ps(h * 1.5f));
    if (lastEstimate) _mm_store_ps(scratch.vectors + 4, *lastEstimate);
}

// The line state starts as the centre's column 0.
inline void SeedLineState(float* lineState, const float* centrePlane, int lowBandFloats) {
    for (int j = 0; j < lowBandFloats; j += 4) _mm_store_ps(lineState + j, _mm_load_ps(centrePlane + j));
}

// The whole stage in one pass over the columns: for each column the low band
// (every column below endColumn, for the line state it passes on), then the
// high bands of levels 3, 2 and 1 (columns firstColumn..endColumn-1). Each
// plane is thus read front to back once instead of once per band. Every
// coefficient is formed by the same operations as in the band calls, and
// the line state still runs from column to column in increasing order, so
// the result is bit for bit that of the four band calls; the scratch is left
// as they leave it. `prefetch(at)` is called once per block, with the place
// in the planes (base + j plus the fetch distance) to fetch.
//
// With a Finish other than NoFinish, each column's coefficients go to
// finish.column (a column's floats, 32-byte aligned) instead, and
// finish(finish.column, c) runs once frame column c's bands are complete;
// the margin columns' low band, formed only for the line state, is left
// there. Only finish.spans of each band are formed (see
// FinishedCoefficientsFor).
struct NoFinish {
    float* column = nullptr;
};

template <int radius, TemporalMode mode, class Wide, int groups, bool kMarginsFromFirstColumn, class Prefetch,
          class Finish = NoFinish>
inline void SweepColumns(const SweepBands& b, float* result, const TemporalWindow& window,
                         const TemporalScratch& scratch, Prefetch prefetch, Finish finish = {}) {
    constexpr bool kFinishing = !std::is_same_v<Finish, NoFinish>;
    const int columnFloats = window.columnFloats, stride = window.ColumnStride();
    const float* centrePlane = window.entry[2 * radius];
    // The line state starts as the centre's column 0 (see kMarginsFromFirstColumn
    // below): its low band, or all of a run's copy.
    SeedLineState(scratch.lineState, centrePlane + (kMarginsFromFirstColumn ? ColumnBase(b.firstColumn, stride) : 0),
                  std::min(window.LowBandFloats(), stride));
    // Every coefficient without a finish (formed once per call).
    FinishedCoefficients every{};
    if constexpr (!kFinishing) every = EveryCoefficient(columnFloats);
    const FinishedCoefficients& formed = [&]() -> const FinishedCoefficients& {
        if constexpr (kFinishing) return finish.spans;
        else return every;
    }();
    using BandConstants = ColumnRanges<Wide>;
    const BandConstants low(b.strength);
    const BandConstants high[3] = {BandConstants(b.thresholds[0]), BandConstants(b.thresholds[1]),
                                   BandConstants(b.thresholds[2])};
    __m128 lastEstimate = _mm_setzero_ps();
    bool estimated = false;
    // The part of the stage this call forms (SweepBands): the low band's
    // coefficients within its range, the high bands of the columns within
    // its range.
    CoefficientSpans lowSpans{};
    for (int i = 0; i < formed.band[0].count; ++i) {
        const int begin = std::max(formed.band[0].begin[i], b.lowBegin);
        const int end = std::min(formed.band[0].end[i], b.lowEnd);
        if (begin < end) {
            lowSpans.begin[lowSpans.count] = begin;
            lowSpans.end[lowSpans.count] = end;
            ++lowSpans.count;
        }
    }
    const int highBegin = std::max(b.firstColumn, b.highBegin), highEnd = std::min(b.endColumn, b.highEnd);
    const int resultStride = b.resultStride ? b.resultStride : columnFloats;
    // A sweep down whole columns reads each plane front to back and fetches
    // it kSweepPrefetchFloats ahead. A part that carries only low-band
    // chains reads one short run of each column, the next one a column's
    // length further on, which the prefetchers do not follow: it fetches the
    // same run kLowRunColumnsAhead columns on.
    const size_t fetchDistance =
        highBegin < highEnd ? kSweepPrefetchFloats : size_t(kLowRunColumnsAhead) * size_t(stride);
    // Without a low band to carry, the sweep starts at its first high column.
    const int endColumn = lowSpans.count ? b.endColumn : std::min(b.endColumn, highEnd);
    for (int c = lowSpans.count ? 0 : highBegin; c < endColumn; ++c) {
        // With kMarginsFromFirstColumn the margin columns left of the frame
        // are taken to be copies of its first column, whatever the planes
        // hold there, and that column, already in the cache, is read in
        // their place.
        const bool leftMargin = c < b.firstColumn;
        const size_t base = ColumnBase(kMarginsFromFirstColumn && leftMargin ? b.firstColumn : c, stride);
        const Neighbours<radius> n(window, base);
        const float* centre = centrePlane + base;
        float* out = kFinishing ? finish.column : result + ColumnBase(c, resultStride);
        const auto ahead = [&](size_t j) { prefetch(base + j + fetchDistance); };
        for (int i = 0; i < lowSpans.count; ++i)
            LowBandColumn<radius, mode, Wide, groups, !kFinishing>(low, n, centre, scratch.lineState, out,
                                                                  lowSpans.begin[i], lowSpans.end[i], lastEstimate,
                                                                  ahead);
        estimated = estimated || (mode == TemporalMode::kAnime && lowSpans.count);
        if (c < highBegin || c >= highEnd) continue;   // the left margin too: highBegin >= firstColumn
        if constexpr (kFinishing) {
            // The low band as a low-band part formed it.
            if (!lowSpans.count && b.formedLow) {
                const float* from = b.formedLow + ColumnBase(c, b.formedLowStride);
                for (int i = 0; i < formed.band[0].count; ++i)
                    for (int j = formed.band[0].begin[i]; j < formed.band[0].end[i]; j += 4)
                        _mm_store_ps(out + j, _mm_loadu_ps(from + j));
            }
        }
        for (int level = 3; level >= 1; --level) {
            const CoefficientSpans& spans = formed.band[level];
            for (int i = 0; i < spans.count; ++i)
                HighBandColumn<radius, mode, Wide, groups, !kFinishing>(high[level - 1], n, centre, out,
                                                                       spans.begin[i], spans.end[i], lastEstimate,
                                                                       ahead);
        }
        estimated = true;
        if constexpr (kFinishing) finish(finish.column, c);
    }
    // The streamed result must be globally visible before a later stage reads it.
    _mm_sfence();
    LeaveScratch(scratch, b.thresholds[0], estimated ? &lastEstimate : nullptr);
}

// The wide forms' (AVX2, AVX-512) planes fetched ahead: up to seven are read
// beside the streamed result, each fetched at the place SweepColumns
// chooses, so the reads do not wait for the prefetchers to pick the stream
// up again at every 4 KiB page.
template <int radius>
auto FetchAhead(const TemporalWindow& window) {
    return [&window](size_t at) {
        for (int e = 0; e <= 2 * radius; ++e)
            _mm_prefetch(reinterpret_cast<const char*>(window.entry[e] + at), _MM_HINT_T0);
    };
}

// The column buffer of a finishing sweep; finish gets it with the column's
// coefficients.
struct FinishColumn {
    float* column;
    const FinishedCoefficients& spans;
    const ColumnFinish& finish;
    void operator()(float* coefficients, int c) const { finish.take(finish.state, coefficients, c); }
};

// A wide form's finishing sweep, its column buffer on the stack: as large as
// the plug-in's columns need where that is enough, so that the plug-in's
// sweeps keep their small frame. Flattened: the block code, its lambdas
// included, is inlined whole, so the sums of a block stay in registers.
template <int radius, TemporalMode mode, class Wide, int groups, int kColumnBuffer>
[[gnu::flatten]] void SweepFinishingWith(const SweepBands& bands, float* result, const TemporalWindow& window,
                               const TemporalScratch& scratch, const ColumnFinish& finish) {
    // The places the sweep leaves alone stay zero: the synthesis of rows
    // nobody reads then stays finite (no NaN or denormal slows it down).
    alignas(64) float column[kColumnBuffer] = {};
    SweepColumns<radius, mode, Wide, groups, true>(bands, result, window, scratch, FetchAhead<radius>(window),
                                                   FinishColumn{column, *finish.needed, finish});
}

