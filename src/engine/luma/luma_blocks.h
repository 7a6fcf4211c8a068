// The detail luma of a frame in the order the column plane build reads it,
// written by the x86-64 band split as it goes, so that the build never walks
// down the detail image (one sample per 19,200 bytes) to gather it.
//
// Block b holds frame cells 8b to 8b + 7 of every row, row after row: 8
// values (16 bytes) per row, lane i holding cell kLumaBlockLaneCell[i] of the
// block (the order in which the Y values fall out of three blocks of the
// interleaved Y, Cb, Cr row with no shuffle). A block of 1088 rows is 17,408
// bytes; the blocks are kept in the slot's own column plane, block b at the
// start of the eight plane columns it becomes (35,840 bytes), so each block is
// read before its columns are written and no other block is touched.
#ifndef QUORVANE_ENGINE_LUMA_LUMA_BLOCKS_H
#define QUORVANE_ENGINE_LUMA_LUMA_BLOCKS_H

#include <cstddef>
#include <cstdint>

#include "engine/lifecycle/working_memory.h"

namespace quorvane {

inline constexpr int kLumaBlockCells = 8;
inline constexpr int kLumaBlockLaneCell[kLumaBlockCells] = {0, 3, 6, 1, 4, 7, 2, 5};

// first: block 0, 16-byte aligned; stride: int16 values from one block to
// the next (a multiple of 8).
struct LumaBlocks {
    int16_t* first;
    std::ptrdiff_t stride;
};

// Reference for what the band split leaves in the blocks: the Y of the
// detail image's cells 0 to width - 1 (width a multiple of 8) of rows 0 to
// height - 1 (rows of rowValues int16).
void WriteLumaBlocks_c(const int16_t* detail, int width, int height, LumaBlocks blocks,
                       int rowValues = kImageRowValues);

// The eight plane columns of one block (columns, columns + columnFloats, ...:
// 16-byte aligned), both fields, as LoadFieldColumn lays them out: margin
// floats of the field's first row, 4 x each of its height / 2 rows, margin
// floats of its last row. height a multiple of 16, margin a multiple of 4,
// columnFloats a multiple of 8.
void GatherLumaBlock_c(const int16_t* block, int height, int margin, float* columns,
                       int columnFloats = kColumnFloats);
void GatherLumaBlock_sse2(const int16_t* block, int height, int margin, float* columns,
                          int columnFloats = kColumnFloats);
void GatherLumaBlock_avx2(const int16_t* block, int height, int margin, float* columns,
                          int columnFloats = kColumnFloats);
// The margins of the SIMD forms' columns: margin floats of each field's
// first row before its samples, and of its last row after them.
void FillLumaBlockMargins_sse2(const int16_t* block, int height, int margin, float* columns, int columnFloats);

}  // namespace quorvane

#endif
