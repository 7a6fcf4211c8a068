// How a row of a slot image holds its cells.
//
// Interleaved (the 32-bit plug-in, the x86-64 levels 1 and 2, the scalar
// twins): each cell's Y, Cb and Cr side by side, value 3x + k of the row.
//
// Planar (x86-64 level 3), in blocks of 16 cells: a smooth-image block is the
// block's 16 Y values followed by its 16 Cb, Cr pairs (48 values, block b at
// value 48b); a detail-image block is its 16 pairs only (32 values, block b
// at value 32b). The detail Y goes to the column plane while the frame is
// loaded, and the chroma filter never reads it (its gain is 0). One
// component kind per word lets the wide kernels fill whole registers with
// values that take the same threshold, gain and rotation; dropping the
// detail Y spares the chroma filter a sixth of the bytes it reads; and each
// row is still one run read front to back.
//
// Row y starts at value y x kImageRowValues in every layout.
#ifndef QUORVANE_ENGINE_LIFECYCLE_SLOT_LAYOUT_H
#define QUORVANE_ENGINE_LIFECYCLE_SLOT_LAYOUT_H

#include "engine/lifecycle/working_memory.h"

namespace quorvane {

inline constexpr int kPlanarBlockCells = 16;

enum class SlotRow { kInterleaved, kPlanarSmooth, kPlanarDetail };

// Value index of component k (0 Y, 1 Cb, 2 Cr) of cell x in a row (for a
// planar detail row, k is 1 or 2).
constexpr int SlotValueIndex(SlotRow row, int x, int k) {
    const int block = x / kPlanarBlockCells, cell = x % kPlanarBlockCells;
    switch (row) {
        case SlotRow::kInterleaved: return kCellValues * x + k;
        case SlotRow::kPlanarSmooth:
            return 3 * kPlanarBlockCells * block + (k == 0 ? cell : kPlanarBlockCells + 2 * cell + (k - 1));
        case SlotRow::kPlanarDetail: return 2 * kPlanarBlockCells * block + 2 * cell + (k - 1);
    }
    return 0;
}

}  // namespace quorvane

#endif
