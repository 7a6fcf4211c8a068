// The row walk of the band split shared by its x86-64 forms, written once
// over a set of vector operations (Ops: the lane count, loads and stores,
// saturating arithmetic, the edge lanes and the luma block merge). Included
// only by kernel files; everything here has internal linkage, so each form
// gets a copy compiled for its own instruction set.
//
// Every step is a saturating add, a subtract or an arithmetic shift applied
// to each component on its own, so a row is handled as one run of
// 3 x width 16-bit values, kLanes at a time, whatever cell each value belongs
// to: the horizontal neighbours of a value are the values three before and
// three after it. Only the edge cells (the first three and the last three
// values of a row) take other formulas; they fall into the first and the last
// block and are blended in there. 3 x width is a multiple of 48 (width a
// multiple of 16), so blocks of 8 or 16 tile the row exactly and no read or
// write leaves it.
//
// The field rows hold the filtered rows of each field packed, 3 x width
// values each: the row two above the current one and the current row of that
// field. The newly filtered row below takes the place of the one above, and
// the two swap roles, so each filtered row is written once.
//
// Neither image is read again until the chroma stage of this and the
// following frames (the column plane build reads the luma blocks). The
// caller chooses whether both go past the caches with streaming stores
// (when aligned) or through them (see EngineConfig::streamLoads). Forms whose
// Ops are planar (kPlanar) hand each block to Ops::PlanarImages, which writes
// the planar layout of engine/lifecycle/slot_layout.h; the others write the
// interleaved rows as they are computed.
#ifndef QUORVANE_ENGINE_LUMA_BAND_SPLIT_ROWS_H
#define QUORVANE_ENGINE_LUMA_BAND_SPLIT_ROWS_H

#include <xmmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "engine/lifecycle/working_memory.h"
#include "engine/luma/luma_blocks.h"
#include "quorvane/yc_pixel.h"

namespace quorvane {
namespace {

// A block of kLanes values and the same lanes one cell to the left and to
// the right. In the first block the left lanes of cell 0, and in the last
// block the right lanes of the last cell, lie outside the row: Ops fills them
// (FirstLeft, LastRight) without reading outside the row, with values that
// only the edge formulas' lanes would see, and those lanes are replaced.
template <class Ops>
struct Block {
    typename Ops::Vec left, here, right;
};

// Where a block lies in its row: its phase, i / kLanes modulo 3 (three
// blocks hold kLanes cells), and whether it lies in the row's first or last
// three blocks, the only ones that may hold an edge cell. Both are known
// where the walk is compiled, so the interior blocks carry no edge tests.
template <int kPhase, bool kMayHoldEdge>
struct BlockPlace {
    static constexpr int phase = kPhase;
    static constexpr bool mayHoldEdge = kMayHoldEdge;
};

// Calls step(i, place) for every block of a row of count values in order
// (i = 0, kLanes, 2 kLanes, ...), three blocks at a time: count is a
// multiple of 3 x kLanes (3 x width, width a multiple of 16).
template <class Ops, class Step>
__attribute__((always_inline)) inline void ForEachBlock(int count, Step&& step) {
    constexpr int kGroup = 3 * Ops::kLanes;
    const auto group = [&](int i, auto edges) __attribute__((always_inline)) {
        constexpr bool kEdges = decltype(edges)::value;
        step(i, BlockPlace<0, kEdges>{});
        step(i + Ops::kLanes, BlockPlace<1, kEdges>{});
        step(i + 2 * Ops::kLanes, BlockPlace<2, kEdges>{});
    };
    group(0, std::true_type{});
    for (int i = kGroup; i < count - kGroup; i += kGroup) group(i, std::false_type{});
    if (count > kGroup) group(count - kGroup, std::true_type{});
}

template <class Ops, class Place>
inline Block<Ops> Around(const int16_t* row, int i, int count, Place) {
    Block<Ops> b;
    b.here = Ops::Load(row + i);
    if constexpr (!Place::mayHoldEdge) {
        b.left = Ops::Load(row + i - 3);
        b.right = Ops::Load(row + i + 3);
        return b;
    }
    b.left = i > 0 ? Ops::Load(row + i - 3) : Ops::FirstLeft(row);
    // i + kLanes < count means i + 2 kLanes <= count: the load ends at i + kLanes + 2.
    b.right = i + Ops::kLanes < count ? Ops::Load(row + i + 3) : Ops::LastRight(row + i);
    return b;
}

// Which lanes of block i belong to the first or the last cell.
template <class Ops>
struct EdgeLanes {
    bool any;
    typename Ops::Vec mask;
};

template <class Ops, class Place>
inline EdgeLanes<Ops> EdgesOf(int i, int count, Place) {
    if constexpr (Place::mayHoldEdge) {
        if (i == 0) return {true, Ops::FirstCellLanes()};
        if (i + Ops::kLanes == count) return {true, Ops::LastCellLanes()};
    }
    return {false, Ops::Zero()};
}

// The two-pixel edge form: the quarters of the edge cell and its one
// neighbour (cell 0 with cell 1, the last cell with the one before it).
template <class Ops>
inline typename Ops::Vec EdgeForm(const Block<Ops>& b, int i) {
    using O = Ops;
    return i == 0 ? O::Add(O::Shr(b.here, 2), O::Shr(b.right, 2)) : O::Add(O::Shr(b.left, 2), O::Shr(b.here, 2));
}

// Rows 0 to 3: each pixel shifted before the sum.
template <class Ops>
inline typename Ops::Vec PreShifted(const Block<Ops>& b, int i, const EdgeLanes<Ops>& e) {
    using O = Ops;
    const auto h = O::Add(O::Add(O::Shr(b.left, 2), O::Shr(b.here, 1)), O::Shr(b.right, 2));
    return e.any ? O::Select(e.mask, EdgeForm(b, i), h) : h;
}

// Rows 4 and below: summed, then shifted (saturates above 8191).
template <class Ops>
inline typename Ops::Vec Full(const Block<Ops>& b, int i, const EdgeLanes<Ops>& e) {
    using O = Ops;
    const auto h = O::Shr(O::Add(O::Add(b.left, O::Add(b.here, b.here)), b.right), 2);
    return e.any ? O::Select(e.mask, EdgeForm(b, i), h) : h;
}

// The outputs of one row: smooth, detail = (source >> 2) - smooth, and, when
// asked for, the detail's Y values into the row's place in the luma blocks
// (Ops::LumaMerge gathers them, see luma_blocks.h).
template <class Ops>
class OutputRow {
public:
    using Vec = typename Ops::Vec;
    OutputRow(int16_t* smooth, int16_t* detail, bool stream, int16_t* luma, std::ptrdiff_t lumaStride)
        : smooth_(smooth), detail_(detail), stream_(stream), luma_(luma), lumaStride_(lumaStride) {}

    // Blocks are put in order, i = 0, kLanes, 2 kLanes, ...
    template <class Place>
    void Put(int i, Place, Vec smoothValues, Vec source) {
        const Vec detailValues = Ops::Sub(Ops::Shr(source, 2), smoothValues);
        if constexpr (Ops::kPlanar) {
            images_.template Put<Place::phase>(i, smoothValues, detailValues, smooth_, detail_, stream_);
        } else if (stream_) {
            Ops::Stream(smooth_ + i, smoothValues);
            Ops::Stream(detail_ + i, detailValues);
        } else {
            Ops::Store(smooth_ + i, smoothValues);
            Ops::Store(detail_ + i, detailValues);
        }
        if (luma_) merge_.template Take<Place::phase>(i, detailValues, luma_, lumaStride_);
    }

private:
    int16_t* smooth_;
    int16_t* detail_;
    bool stream_;
    int16_t* luma_;
    std::ptrdiff_t lumaStride_;
    typename Ops::LumaMerge merge_;
    [[no_unique_address]] typename Ops::PlanarImages images_;
};

// Rows 0 and 1: this row and the one two below, both pre-shifted, start the
// field rows. The vertical pair is shifted by 3, by 2 at the edge cells
// whose horizontal form has half the gain.
template <class Ops>
void FirstRow(const int16_t* row, const int16_t* below, int count, OutputRow<Ops> out, int16_t* above,
              int16_t* here) {
    ForEachBlock<Ops>(count, [&](int i, auto place) __attribute__((always_inline)) {
        using O = Ops;
        const EdgeLanes<Ops> e = EdgesOf<Ops>(i, count, place);
        const Block<Ops> b = Around<Ops>(row, i, count, place);
        const auto upper = PreShifted(b, i, e), lower = PreShifted(Around<Ops>(below, i, count, place), i, e);
        const auto sum = O::Add(upper, lower);
        const auto smooth = e.any ? O::Select(e.mask, O::Shr(sum, 2), O::Shr(sum, 3)) : O::Shr(sum, 3);
        out.Put(i, place, smooth, b.here);
        O::Store(above + i, upper);
        O::Store(here + i, lower);
    });
}

// Rows 2 to height - 3: row y + 2 is filtered now and overwrites row y - 2.
// next is the source row the following row filters (y + 3), fetched a row
// ahead: at the first and the third block of each three, so that every
// line of it is asked for (three blocks of sixteen values are 96 bytes).
template <class Ops>
void MiddleRow(const int16_t* row, const int16_t* below, const int16_t* next, int count, OutputRow<Ops> out,
               int16_t* above, const int16_t* here) {
    ForEachBlock<Ops>(count, [&](int i, auto place) __attribute__((always_inline)) {
        using O = Ops;
        if constexpr (decltype(place)::phase != 1) _mm_prefetch(reinterpret_cast<const char*>(next + i), _MM_HINT_T0);
        const EdgeLanes<Ops> e = EdgesOf<Ops>(i, count, place);
        const auto filtered = Full(Around<Ops>(below, i, count, place), i, e);
        const auto up = O::Load(above + i), mid = O::Load(here + i);
        auto smooth = O::Shr(O::Add(O::Add(up, O::Add(mid, mid)), filtered), 4);
        if (e.any) smooth = O::Select(e.mask, O::Shr(O::Add(O::Add(O::Add(up, mid), mid), filtered), 3), smooth);
        out.Put(i, place, smooth, O::Load(row + i));
        O::Store(above + i, filtered);
    });
}

// Rows height - 2 and height - 1: the row above and this one.
template <class Ops>
void LastRow(const int16_t* row, int count, OutputRow<Ops> out, const int16_t* above, const int16_t* here) {
    ForEachBlock<Ops>(count, [&](int i, auto place) __attribute__((always_inline)) {
        using O = Ops;
        const EdgeLanes<Ops> e = EdgesOf<Ops>(i, count, place);
        const auto sum = O::Add(O::Load(above + i), O::Load(here + i));
        const auto smooth = e.any ? O::Select(e.mask, O::Shr(sum, 2), O::Shr(sum, 3)) : O::Shr(sum, 3);
        out.Put(i, place, smooth, O::Load(row + i));
    });
}

// The filtered form of source row r that the vertical pass reads: rows 0
// to 3 pre-shifted, the rest full (what FirstRow and MiddleRow store).
template <class Ops>
void FilteredRow(const int16_t* row, int r, int count, int16_t* out) {
    ForEachBlock<Ops>(count, [&](int i, auto place) __attribute__((always_inline)) {
        const EdgeLanes<Ops> e = EdgesOf<Ops>(i, count, place);
        const Block<Ops> b = Around<Ops>(row, i, count, place);
        Ops::Store(out + i, r < 4 ? PreShifted(b, i, e) : Full(b, i, e));
    });
}

// Rows firstRow .. endRow - 1 of the split, each with the bytes the walk
// over the whole frame gives it: before row r (r >= 2) of field r & 1 the
// walk holds the filtered rows r - 2 and r, which a range that starts below
// the top forms first for its first row of each field. Ranges that tile the
// frame may run at once, each with field rows of its own.
template <class Ops>
void SplitRowRange(const YcPixel* pixels, int width, int height, int stride, int16_t* smooth, int16_t* detail,
                   uint8_t* const fieldRows[2], LumaBlocks luma, bool streamImages, int rowValues, int firstRow,
                   int endRow) {
    const int count = kCellValues * width;
    const int16_t* source = &pixels->y;
    auto sourceRow = [&](int y) { return source + std::ptrdiff_t(y) * stride * kCellValues; };
    // Image rows are 9600 bytes in the plug-in (a multiple of 16 for every
    // geometry): aligned images keep every block aligned, as the streaming
    // stores need.
    const bool stream =
        streamImages && (reinterpret_cast<uintptr_t>(smooth) | reinterpret_cast<uintptr_t>(detail)) % 16 == 0;
    auto outputRow = [&](int y) {
        const std::ptrdiff_t offset = std::ptrdiff_t(y) * rowValues;
        return OutputRow<Ops>(smooth + offset, detail + offset, stream,
                              luma.first ? luma.first + y * kLumaBlockCells : nullptr, luma.stride);
    };
    // Per field: the filtered row two above the current one, and the current.
    int16_t* above[2];
    int16_t* here[2];
    for (int f = 0; f < 2; ++f) {
        above[f] = reinterpret_cast<int16_t*>(fieldRows[f]);
        here[f] = above[f] + count;
    }
    for (int r = firstRow; r < firstRow + 2 && r < endRow; ++r)
        if (r >= 2) {
            FilteredRow<Ops>(sourceRow(r - 2), r - 2, count, above[r & 1]);
            FilteredRow<Ops>(sourceRow(r), r, count, here[r & 1]);
        }

    for (int y = firstRow; y < endRow; ++y) {
        const int f = y & 1;
        if (y < 2) {
            FirstRow<Ops>(sourceRow(y), sourceRow(y + 2), count, outputRow(y), above[f], here[f]);
        } else if (y < height - 2) {
            MiddleRow<Ops>(sourceRow(y), sourceRow(y + 2), sourceRow(std::min(y + 3, height - 1)), count, outputRow(y), above[f], here[f]);
            std::swap(above[f], here[f]);
        } else {
            LastRow<Ops>(sourceRow(y), count, outputRow(y), above[f], here[f]);
        }
    }
}

}  // namespace
}  // namespace quorvane

#endif
