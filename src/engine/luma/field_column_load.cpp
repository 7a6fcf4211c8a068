// Gathering fields of detail-image columns into floats. Walking down a
// column touches one sample per two image rows (19,200 bytes apart), a stride
// the hardware prefetchers do not follow, so the rows a few steps ahead are
// asked for explicitly. The lines are fetched into every cache level: the
// neighbouring columns read the same lines again.
#include <xmmintrin.h>

#include <cstddef>

#include "engine/lifecycle/working_memory.h"
#include "engine/luma/column_plane.h"

namespace quorvane {
namespace {

// Rows ahead of the one being read: far enough to hide a miss to memory,
// near enough that the lines are still there when their turn comes.
constexpr int kPrefetchRows = 16;

// columns adjacent frame columns, the destination columns columnFloats
// apart: each source row is visited once for all of them.
template <int columns>
void GatherFields(const int16_t* source, int count, int margin, int step, float* destination,
                  std::ptrdiff_t columnFloats) {
    const std::ptrdiff_t stepValues = std::ptrdiff_t(step) * kCellValues;
    const std::ptrdiff_t lastValue = kCellValues * (columns - 1);  // Y of the last column's cell
    auto prefetch = [&](const int16_t* row) {
        _mm_prefetch(reinterpret_cast<const char*>(row), _MM_HINT_T0);
        if (columns > 1) _mm_prefetch(reinterpret_cast<const char*>(row + lastValue), _MM_HINT_T0);
    };
    for (int k = 0; k < kPrefetchRows && k < count; ++k) prefetch(source + k * stepValues);

    const int16_t* row = source;
    for (int k = 0; k < count; ++k, row += stepValues) {
        if (k + kPrefetchRows < count) prefetch(row + kPrefetchRows * stepValues);
        // |4 * value| <= 131072: exact in float.
        for (int c = 0; c < columns; ++c)
            destination[c * columnFloats + margin + k] = float(4 * int(row[kCellValues * c]));
    }

    // The margins repeat each field's edge rows at image scale: the detail
    // value itself, a quarter of what the samples between them hold.
    const int16_t* lastRow = source + std::ptrdiff_t(count - 1) * stepValues;
    for (int c = 0; c < columns; ++c) {
        float* column = destination + c * columnFloats;
        const float top = float(source[kCellValues * c]), bottom = float(lastRow[kCellValues * c]);
        for (int i = 0; i < margin; ++i) {
            column[i] = top;
            column[margin + count + i] = bottom;
        }
    }
}

}  // namespace

void LoadFieldColumnBlock(const int16_t* source, int count, int margin, int step, float* destination,
                          int columnFloats) {
    GatherFields<kFieldColumnBlock>(source, count, margin, step, destination, columnFloats);
}

}  // namespace quorvane
