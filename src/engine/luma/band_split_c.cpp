// Scalar twin of the band split: the same saturating steps, in the same
// association, one component at a time.
#include <cstddef>
#include <cstring>

#include "engine/lifecycle/working_memory.h"
#include "engine/luma/band_split.h"

namespace quorvane {
namespace {

// A cell of three components; the scratch entries keep the SIMD form's
// layout (two 8-byte cells, the fourth lane unused).
struct Cell {
    int16_t v[3];
};

int16_t Saturate(int value) { return int16_t(value < -32768 ? -32768 : value > 32767 ? 32767 : value); }
int16_t Add(int16_t a, int16_t b) { return Saturate(a + b); }
int16_t Sub(int16_t a, int16_t b) { return Saturate(a - b); }

Cell LoadCell(const YcPixel* row, int x) { return Cell{{row[x].y, row[x].cb, row[x].cr}}; }

enum class Form { kPreShifted, kFull };

// Horizontal filter of one cell.
Cell Horizontal(const YcPixel* row, int x, int width, Form form) {
    Cell h;
    if (x == 0 || x == width - 1) {
        const Cell a = LoadCell(row, x == 0 ? 0 : width - 2), b = LoadCell(row, x == 0 ? 1 : width - 1);
        for (int c = 0; c < 3; ++c) h.v[c] = Add(int16_t(a.v[c] >> 2), int16_t(b.v[c] >> 2));
        return h;
    }
    const Cell l = LoadCell(row, x - 1), m = LoadCell(row, x), r = LoadCell(row, x + 1);
    for (int c = 0; c < 3; ++c) {
        if (form == Form::kPreShifted)
            h.v[c] = Add(Add(int16_t(l.v[c] >> 2), int16_t(m.v[c] >> 1)), int16_t(r.v[c] >> 2));
        else
            h.v[c] = int16_t(Add(Add(l.v[c], Add(m.v[c], m.v[c])), r.v[c]) >> 2);
    }
    return h;
}

struct FieldEntry {
    Cell upper;
    int16_t spare0;
    Cell lower;
    int16_t spare1;
};
static_assert(sizeof(FieldEntry) == 16);

FieldEntry ReadEntry(const uint8_t* fieldRow, int x) {
    FieldEntry e;
    std::memcpy(&e, fieldRow + 16 * x, sizeof e);
    return e;
}

void WriteEntry(uint8_t* fieldRow, int x, const Cell& upper, const Cell& lower) {
    const FieldEntry e{upper, 0, lower, 0};
    std::memcpy(fieldRow + 16 * x, &e, sizeof e);
}

// Writes the smooth cell and the detail cell (source >> 2) - smooth.
void Store(int16_t* smoothRow, int16_t* detailRow, int x, const Cell& a, const Cell& s) {
    for (int c = 0; c < 3; ++c) {
        smoothRow[3 * x + c] = a.v[c];
        detailRow[3 * x + c] = Sub(int16_t(s.v[c] >> 2), a.v[c]);
    }
}

}  // namespace

void SplitBands_c(const YcPixel* pixels, int width, int height, int stride, int16_t* smooth, int16_t* detail,
                  uint8_t* const fieldRows[2], int rowValues) {
    auto sourceRow = [&](int y) { return pixels + std::ptrdiff_t(y) * stride; };
    auto smoothRow = [&](int y) { return smooth + std::ptrdiff_t(y) * rowValues; };
    auto detailRow = [&](int y) { return detail + std::ptrdiff_t(y) * rowValues; };

    // Rows 0 and 1: the pre-shifted horizontal form for rows 0 to 3.
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool edge = x == 0 || x == width - 1;
            const Cell upper = Horizontal(sourceRow(y), x, width, Form::kPreShifted);
            const Cell lower = Horizontal(sourceRow(y + 2), x, width, Form::kPreShifted);
            Cell a;
            for (int c = 0; c < 3; ++c) a.v[c] = int16_t(Add(upper.v[c], lower.v[c]) >> (edge ? 2 : 3));
            Store(smoothRow(y), detailRow(y), x, a, LoadCell(sourceRow(y), x));
            WriteEntry(fieldRows[y & 1], x, upper, lower);
        }
    }
    // Rows 2 to height - 3: the field row holds rows y - 2 and y; row y + 2
    // is filtered now (full form) and replaces row y - 2.
    for (int y = 2; y < height - 2; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool edge = x == 0 || x == width - 1;
            const FieldEntry e = ReadEntry(fieldRows[y & 1], x);
            const Cell below = Horizontal(sourceRow(y + 2), x, width, Form::kFull);
            Cell a;
            for (int c = 0; c < 3; ++c) {
                const int16_t above = e.upper.v[c], here = e.lower.v[c], next = below.v[c];
                a.v[c] = edge ? int16_t(Add(Add(Add(above, here), here), next) >> 3)
                              : int16_t(Add(Add(above, Add(here, here)), next) >> 4);
            }
            Store(smoothRow(y), detailRow(y), x, a, LoadCell(sourceRow(y), x));
            WriteEntry(fieldRows[y & 1], x, e.lower, below);
        }
    }
    // The last row of each field: only the row above it.
    for (int y = height - 2; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool edge = x == 0 || x == width - 1;
            const FieldEntry e = ReadEntry(fieldRows[y & 1], x);
            Cell a;
            for (int c = 0; c < 3; ++c) a.v[c] = int16_t(Add(e.upper.v[c], e.lower.v[c]) >> (edge ? 2 : 3));
            Store(smoothRow(y), detailRow(y), x, a, LoadCell(sourceRow(y), x));
        }
    }
}

}  // namespace quorvane
