// MMX form of the band split: one register of four 16-bit lanes per cell (Y,
// Cb, Cr and a spare lane that carries no meaning), saturating adds and
// subtracts, arithmetic shifts. Cells are moved 8 bytes at a time at 6-byte
// steps, except where that would reach past the frame: the last pixel of
// every source row is read as 6 bytes (past it may lie the end of the host's
// picture) and the last cell of every image row is written as 6 bytes (so the
// images keep their contents beyond the frame).
#include <mmintrin.h>

#include <cstddef>
#include <cstring>

#include "engine/lifecycle/working_memory.h"
#include "engine/luma/band_split.h"

namespace quorvane {
namespace {

inline __m64 Load8(const int16_t* cell) {
    __m64 v;
    std::memcpy(&v, cell, 8);
    return v;
}

inline __m64 Load6(const int16_t* cell) {
    int32_t yCb;
    uint16_t cr;
    std::memcpy(&yCb, cell, 4);
    std::memcpy(&cr, cell + 2, 2);
    return _mm_unpacklo_pi32(_mm_cvtsi32_si64(yCb), _mm_cvtsi32_si64(cr));
}

inline void Store8(int16_t* cell, __m64 v) { std::memcpy(cell, &v, 8); }

inline void Store6(int16_t* cell, __m64 v) {
    const int32_t yCb = _mm_cvtsi64_si32(v);
    const uint16_t cr = uint16_t(_mm_cvtsi64_si32(_mm_srli_si64(v, 32)));
    std::memcpy(cell, &yCb, 4);
    std::memcpy(cell + 2, &cr, 2);
}

inline __m64 Add(__m64 a, __m64 b) { return _mm_adds_pi16(a, b); }
inline __m64 Shr(__m64 a, int bits) { return _mm_srai_pi16(a, bits); }

// A source row of width pixels seen as cells: every pixel but the last is
// read 8 bytes wide.
struct SourceRow {
    const int16_t* cells;
    int last;  // width - 1
    __m64 operator[](int x) const { return x < last ? Load8(cells + 3 * x) : Load6(cells + 3 * x); }
};

// A row of the smooth and the detail image.
struct OutputRow {
    int16_t* smooth;
    int16_t* detail;
    int last;
    // detail = (source >> 2) - smooth
    void Put(int x, __m64 smoothCell, __m64 sourceQuarter) const {
        const __m64 detailCell = _mm_subs_pi16(sourceQuarter, smoothCell);
        if (x < last) {
            Store8(smooth + 3 * x, smoothCell);
            Store8(detail + 3 * x, detailCell);
        } else {
            Store6(smooth + 3 * x, smoothCell);
            Store6(detail + 3 * x, detailCell);
        }
    }
};

// Entry x of a field row: the filtered cells of the upper and the lower row.
inline __m64 Upper(const uint8_t* fieldRow, int x) {
    __m64 v;
    std::memcpy(&v, fieldRow + 16 * x, 8);
    return v;
}
inline __m64 Lower(const uint8_t* fieldRow, int x) {
    __m64 v;
    std::memcpy(&v, fieldRow + 16 * x + 8, 8);
    return v;
}
inline void PutEntry(uint8_t* fieldRow, int x, __m64 upper, __m64 lower) {
    std::memcpy(fieldRow + 16 * x, &upper, 8);
    std::memcpy(fieldRow + 16 * x + 8, &lower, 8);
}

// Walks one source row left to right through the pre-shifted horizontal
// form, keeping the quarters of the cells around the current one.
class PreShiftedWalk {
public:
    explicit PreShiftedWalk(const SourceRow& row)
        : row_(row), previousQuarter_(Shr(row[0], 2)), current_(row[1]), currentQuarter_(Shr(current_, 2)) {}

    // Cell 0: (s0 >> 2) + (s1 >> 2), beside s0 >> 2.
    __m64 First() const { return Add(previousQuarter_, currentQuarter_); }
    __m64 FirstQuarter() const { return previousQuarter_; }
    // Cell x, 0 < x < last, visited in order: ((s[x-1] >> 2) + (s[x] >> 1)) + (s[x+1] >> 2).
    __m64 Inner(int x) {
        const __m64 next = row_[x + 1];
        const __m64 nextQuarter = Shr(next, 2);
        const __m64 filtered = Add(Add(previousQuarter_, Shr(current_, 1)), nextQuarter);
        quarter_ = currentQuarter_;
        previousQuarter_ = currentQuarter_;
        current_ = next;
        currentQuarter_ = nextQuarter;
        return filtered;
    }
    // The quarter of the cell Inner() last filtered.
    __m64 Quarter() const { return quarter_; }
    // Cell last, after every inner cell: (s[last-1] >> 2) + (s[last] >> 2).
    __m64 Last() const { return Add(previousQuarter_, currentQuarter_); }
    __m64 LastQuarter() const { return currentQuarter_; }

private:
    SourceRow row_;
    __m64 previousQuarter_, current_, currentQuarter_, quarter_ = _mm_setzero_si64();
};

// Rows 0 and 1: this row and the one two below are both filtered here, in
// the pre-shifted form, and start the field row.
void FirstRow(const SourceRow& row, const SourceRow& below, const OutputRow& out, uint8_t* fieldRow) {
    PreShiftedWalk upper(row), lower(below);
    auto put = [&](int x, __m64 up, __m64 down, __m64 quarter, int shift) {
        out.Put(x, Shr(Add(up, down), shift), quarter);
        PutEntry(fieldRow, x, up, down);
    };
    // The two-pixel edge form has half the gain: shifted one less.
    put(0, upper.First(), lower.First(), upper.FirstQuarter(), 2);
    for (int x = 1; x < out.last; ++x) {
        const __m64 up = upper.Inner(x), down = lower.Inner(x);
        put(x, up, down, upper.Quarter(), 3);
    }
    put(out.last, upper.Last(), lower.Last(), upper.LastQuarter(), 2);
}

// Rows 2 to height - 3: row y + 2 is filtered in the full form and takes the
// place of row y - 2 in the field row.
void MiddleRow(const SourceRow& row, const SourceRow& below, const OutputRow& out, uint8_t* fieldRow) {
    const int last = out.last;
    __m64 previous = below[0], current = below[1];

    // Edge columns: two-pixel form, vertical sum shifted one less.
    auto edge = [&](int x, __m64 filtered) {
        const __m64 above = Upper(fieldRow, x), here = Lower(fieldRow, x);
        out.Put(x, Shr(Add(Add(Add(above, here), here), filtered), 3), Shr(row[x], 2));
        PutEntry(fieldRow, x, here, filtered);
    };
    edge(0, Add(Shr(previous, 2), Shr(current, 2)));

    const int16_t* rowCells = row.cells;
    for (int x = 1; x < last; ++x) {
        const __m64 next = below[x + 1];
        const __m64 filtered = Shr(Add(Add(previous, Add(current, current)), next), 2);
        const __m64 above = Upper(fieldRow, x), here = Lower(fieldRow, x);
        const __m64 smoothCell = Shr(Add(Add(above, Add(here, here)), filtered), 4);
        // Inner cells are never the row's last pixel: an 8-byte read stays
        // inside the frame.
        out.Put(x, smoothCell, Shr(Load8(rowCells + 3 * x), 2));
        PutEntry(fieldRow, x, here, filtered);
        previous = current;
        current = next;
    }
    edge(last, Add(Shr(previous, 2), Shr(current, 2)));
}

// Rows height - 2 and height - 1: the row above and this one.
void LastRow(const SourceRow& row, const OutputRow& out, const uint8_t* fieldRow) {
    for (int x = 0; x <= out.last; ++x) {
        const int shift = x == 0 || x == out.last ? 2 : 3;
        out.Put(x, Shr(Add(Upper(fieldRow, x), Lower(fieldRow, x)), shift), Shr(row[x], 2));
    }
}

}  // namespace

void SplitBands_mmx(const YcPixel* pixels, int width, int height, int stride, int16_t* smooth, int16_t* detail,
                    uint8_t* const fieldRows[2], int rowValues) {
    const int16_t* source = &pixels->y;
    auto sourceRow = [&](int y) { return SourceRow{source + std::ptrdiff_t(y) * stride * 3, width - 1}; };
    auto outputRow = [&](int y) {
        return OutputRow{smooth + std::ptrdiff_t(y) * rowValues, detail + std::ptrdiff_t(y) * rowValues,
                         width - 1};
    };

    for (int y = 0; y < 2; ++y) FirstRow(sourceRow(y), sourceRow(y + 2), outputRow(y), fieldRows[y & 1]);
    for (int y = 2; y < height - 2; ++y) MiddleRow(sourceRow(y), sourceRow(y + 2), outputRow(y), fieldRows[y & 1]);
    for (int y = height - 2; y < height; ++y) LastRow(sourceRow(y), outputRow(y), fieldRows[y & 1]);
    _mm_empty();
}

}  // namespace quorvane
