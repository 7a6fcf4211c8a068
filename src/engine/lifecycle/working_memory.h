// Every buffer the filter works in, allocated once at init and freed at exit.
#ifndef QUORVANE_ENGINE_LIFECYCLE_WORKING_MEMORY_H
#define QUORVANE_ENGINE_LIFECYCLE_WORKING_MEMORY_H

#include <cstdint>

namespace quorvane {

// Slot images: 1120 rows of 1600 cells of Y, Cb, Cr (int16 each).
inline constexpr int kImageRows = 1120;
inline constexpr int kImageCells = 1600;
inline constexpr int kCellValues = 3;
inline constexpr int kImageRowValues = kImageCells * kCellValues;          // int16 per image row
inline constexpr int kImageBytes = kImageRows * kImageRowValues * 2;       // 10,752,000

// Column planes: 1600 columns of 1120 floats, column-major.
inline constexpr int kPlaneColumns = 1600;
inline constexpr int kColumnFloats = 1120;
inline constexpr int kHalfColumnFloats = 560;
inline constexpr int kPlaneFloats = kPlaneColumns * kColumnFloats;
inline constexpr int kPlaneBytes = kPlaneFloats * 4;                       // 7,168,000

inline constexpr int kCacheSlots = 8;
inline constexpr int kFieldRowEntries = 1600;
inline constexpr int kFieldRowBytes = kFieldRowEntries * 16;               // 25,600
inline constexpr int kColumnScratchFloats = 1600;
inline constexpr int kOutputScratchValues = 6400;
inline constexpr int kGammaEntries = 8192;

// Frame limits the driver admits, and the padded limits every stage sees.
inline constexpr int kMaxWidth = 1440;
inline constexpr int kMaxHeight = 1080;
inline constexpr int kMaxPaddedHeight = 1088;

struct WorkingMemory {
    int16_t* smoothImage[kCacheSlots] = {};
    int16_t* detailImage[kCacheSlots] = {};
    uint8_t* fieldRowScratch[2] = {};

    void* columnScratchBlock = nullptr;   // as the allocator returned it; null when not allocated
    float* columnScratch = nullptr;       // 16-byte aligned

    void* planeBlock = nullptr;
    float* columnPlane[kCacheSlots] = {};
    // The temporal stage's result; at x86-64 level 3 the luma detail stage
    // leaves the frame's int16 detail rows here instead.
    float* resultPlane = nullptr;

    void* vectorScratchBlock = nullptr;
    float* vectorScratch[4] = {};         // four consecutive vectors of four floats

    void* outputScratchBlock = nullptr;
    int16_t* outputScratch = nullptr;

    int16_t* gammaTable = nullptr;

    bool Allocated() const { return columnScratchBlock != nullptr; }
};

// Allocates every buffer in the fixed order. On a failed allocation whatever
// was obtained is released again and false is returned, leaving the memory
// in its unallocated state.
bool AllocateWorkingMemory(WorkingMemory& memory);

// Frees every buffer once; safe on unallocated memory and when called twice.
void FreeWorkingMemory(WorkingMemory& memory);

}  // namespace quorvane

#endif
