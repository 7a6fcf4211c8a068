// Scalar twins of the luma block kernels.
#include "engine/lifecycle/working_memory.h"
#include "engine/luma/luma_blocks.h"

namespace quorvane {

// Block b, row y, lane i takes cell 8b + kLumaBlockLaneCell[i]. For example, b = 1, i = 1 takes
// cell 11. Cells past the last whole block of eight are not written.
void WriteLumaBlocks_c(const int16_t* detail, int width, int height, LumaBlocks blocks, int rowValues) {
    for (int b = 0; b < width / kLumaBlockCells; ++b)
        for (int y = 0; y < height; ++y)
            for (int i = 0; i < kLumaBlockCells; ++i) {
                const int cell = kLumaBlockCells * b + kLumaBlockLaneCell[i];
                blocks.first[b * blocks.stride + y * kLumaBlockCells + i] =
                    detail[std::ptrdiff_t(y) * rowValues + kCellValues * cell];
            }
}

// Field f's sample k is block row 2k + f. For example, field 1, sample 3 is block row 7.
void GatherLumaBlock_c(const int16_t* block, int height, int margin, float* columns, int columnFloats) {
    const int count = height / 2;
    for (int i = 0; i < kLumaBlockCells; ++i) {
        float* column = columns + std::ptrdiff_t(kLumaBlockLaneCell[i]) * columnFloats;
        for (int f = 0; f < 2; ++f) {
            // The second field starts half a column in, at columnFloats / 2.
            float* half = column + f * (columnFloats / 2);
            auto value = [&](int k) { return int(block[(2 * k + f) * kLumaBlockCells + i]); };
            // The margins hold the edge rows' detail itself; the samples 4 x
            // (at most 131072 in size: exact in float).
            for (int k = 0; k < margin; ++k) {
                // Margins hold the edge rows unscaled, while the samples between them are scaled
                // by four.
                half[k] = float(value(0));
                half[margin + count + k] = float(value(count - 1));
            }
            for (int k = 0; k < count; ++k) half[margin + k] = float(4 * value(k));
        }
    }
}

}  // namespace quorvane
