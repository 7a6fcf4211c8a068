// Every buffer the filter works in, allocated once at init and freed at exit.
#ifndef QUORVANE_ENGINE_LIFECYCLE_WORKING_MEMORY_H
#define QUORVANE_ENGINE_LIFECYCLE_WORKING_MEMORY_H

#include <cstddef>
#include <cstdint>

namespace quorvane {

// The plug-in's shape (EngineGeometry's defaults; an engine's own geometry
// may be larger). Slot images: 1120 rows of 1600 cells of Y, Cb, Cr (int16
// each).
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

// The plug-in's frame limits: what its driver admits, and the padded sizes
// its stages see.
inline constexpr int kMaxWidth = 1440;
inline constexpr int kMaxHeight = 1080;
inline constexpr int kMaxPaddedHeight = 1088;

// The largest frame side any geometry is made for, and the longest column
// (that of a frame 8192 rows high).
inline constexpr int kMaxFrameSide = 8192;
inline constexpr int kMaxColumnFloats = kMaxFrameSide + 32;

// The shape of an engine's working memory, fixed at init: the slot images,
// the column planes and the frame sizes the driver admits. The defaults are
// the plug-in's (images of 1120 rows of 1600 cells, planes of 1600 columns
// of 1120 floats, frames up to 1440 x 1080); GeometryHolding gives the one
// for a larger frame. Every frame of an engine is centred in the same
// planes, so smaller frames get wider margins.
struct EngineGeometry {
    int imageRows = kImageRows;
    int imageCells = kImageCells;
    int planeColumns = kPlaneColumns;
    // The column length: a multiple of 32, so that each of the three levels'
    // bands (a column's eighth, quarter and half) and each field's half of
    // them start on a multiple of four floats, and columns stay 32-byte
    // apart.
    int columnFloats = kColumnFloats;
    // The largest frame the driver admits; larger frames are cleared.
    int maxWidth = kMaxWidth;
    int maxHeight = kMaxHeight;

    constexpr int ImageRowValues() const { return imageCells * kCellValues; }
    // Sizes in 64 bits: at 8192 x 8192 they pass what a 32-bit size holds.
    constexpr uint64_t ImageBytes() const { return uint64_t(imageRows) * uint64_t(ImageRowValues()) * 2; }
    constexpr uint64_t PlaneFloats() const { return uint64_t(planeColumns) * uint64_t(columnFloats); }
    constexpr int MaxPaddedWidth() const { return (maxWidth + 15) & ~15; }
    constexpr int MaxPaddedHeight() const { return (maxHeight + 15) & ~15; }
    // The fewest margin columns on either side of a frame, and the smallest
    // field margin: those of the largest frame admitted.
    constexpr int MarginColumns() const { return (planeColumns - MaxPaddedWidth()) / 2; }
    constexpr int FieldMargin() const { return (columnFloats - MaxPaddedHeight()) / 4; }
    // The column scratch holds a column (and the low band's line state).
    constexpr int ColumnScratchFloats() const {
        return columnFloats > kColumnScratchFloats ? columnFloats : kColumnScratchFloats;
    }
    // Cells of the field row scratch: one per image cell.
    constexpr int FieldRowBytes() const { return imageCells * 16; }
    // What the working memory takes (every buffer, alignment slack left out).
    constexpr uint64_t WorkingMemoryBytes() const {
        return uint64_t(2 * kCacheSlots) * ImageBytes() + uint64_t(kCacheSlots + 1) * PlaneFloats() * 4 +
               2 * uint64_t(FieldRowBytes()) + uint64_t(ColumnScratchFloats()) * 4 +
               uint64_t(kOutputScratchValues) * 2 + uint64_t(kGammaEntries) * 2;
    }
    // Pixels of one of the staging pictures (engine/driver/staging_pictures.h).
    constexpr size_t StagingPixels() const { return size_t(MaxPaddedWidth()) * size_t(MaxPaddedHeight()); }
    // Whether the process can address the whole working memory (a 32-bit
    // one cannot at the largest sizes).
    constexpr bool Addressable() const {
        return WorkingMemoryBytes() < uint64_t(SIZE_MAX) / 2 &&
               uint64_t(kCacheSlots + 1) * PlaneFloats() * 4 < uint64_t(SIZE_MAX) / 2;
    }

    // Whether the kernels' rules hold for every admitted frame: whole
    // column blocks of margin (the direct levels work in the last nine
    // plane columns), a field margin that is a whole vector, rows and cells
    // (and the spare cell the kernels may load) inside the images, each
    // luma block's rows inside its eight columns, two frames' detail rows
    // inside the result plane short of its last 32 columns, and columns no
    // longer than the wide sweeps' buffers.
    constexpr bool Valid() const {
        const int w = MaxPaddedWidth(), h = MaxPaddedHeight();
        return maxWidth >= 16 && maxHeight >= 16 && columnFloats % 32 == 0 && columnFloats <= kMaxColumnFloats &&
               planeColumns % 16 == 0 && MarginColumns() >= 9 && (columnFloats - h) % 16 == 0 &&
               FieldMargin() >= 0 && imageRows >= h && imageCells >= w + 16 && h <= 2 * columnFloats &&
               2 * size_t(w) * size_t(h) * 2 <= size_t(planeColumns - 32) * size_t(columnFloats) * 4;
    }
};

// The geometry the command-line tool gives a frame larger than the plug-in
// admits: as many margin columns on either side as the plug-in's widest
// frame has (80) and at least the field margin of its tallest (8 floats),
// the plane columns rounded up to a multiple of 32 and the column length to
// the multiple of 32 its alignment needs; slot images of a plane's columns
// in cells and of a column's length in rows, as the plug-in's. The frame
// itself is the largest admitted.
constexpr EngineGeometry GeometryHolding(int width, int height) {
    const int w = (width + 15) & ~15, h = (height + 15) & ~15;
    EngineGeometry g;
    g.planeColumns = (w + 2 * 80 + 31) & ~31;
    g.columnFloats = (h + 4 * 8 + 31) & ~31;
    g.imageCells = g.planeColumns;
    g.imageRows = g.columnFloats;
    g.maxWidth = width;
    g.maxHeight = height;
    return g;
}

// The geometry for an engine that filters frames of width x height: the
// plug-in's where the frame fits it, so that such frames get the plug-in's
// bytes; GeometryHolding's for larger ones, filtered by the same method with
// no tiles.
constexpr EngineGeometry GeometryFitting(int width, int height) {
    const EngineGeometry plugin;
    if (width <= plugin.maxWidth && height <= plugin.maxHeight) return plugin;
    return GeometryHolding(width, height);
}

struct WorkingMemory {
    // The shape the buffers were allocated in.
    EngineGeometry geometry{};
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
    // Whether the gamma table is the identity clamped at its end value (the
    // neutral curve's), which lets the chroma pass clamp instead of looking
    // up. Set by whoever builds the table, from what it built; false until
    // then, which always gives the lookups.
    bool gammaClampedIdentity = false;

    bool Allocated() const { return columnScratchBlock != nullptr; }
};

// Allocates every buffer in the fixed order, in the shape the geometry
// gives. On a failed allocation, or a geometry that is not Valid(),
// whatever was obtained is released again and false is returned, leaving
// the memory in its unallocated state.
bool AllocateWorkingMemory(WorkingMemory& memory, const EngineGeometry& geometry = {});

// Frees every buffer once; safe on unallocated memory and when called twice.
void FreeWorkingMemory(WorkingMemory& memory);

// Writes one byte in every page of every buffer (nothing on unallocated
// memory), so that the system gives the process its pages now rather than
// in the first process calls, which would otherwise fault them in one by
// one (more than half a second at 1440 x 1080 on a busy machine). Only the
// pages change hands: no stage reads a byte of the working memory that it
// or an earlier stage has not written.
void TouchWorkingMemory(WorkingMemory& memory);

// Writes one byte in every page of [block, block + bytes).
void TouchPages(void* block, size_t bytes);

// A block of `bytes` (or null) for large buffers: on Linux aligned to 2 MiB
// and advised as transparent huge pages, which the system grants or not, so
// that its first writes fault in a page per 2 MiB instead of one per 4 KiB;
// elsewhere from the ordinary heap. Released with std::free.
void* TakeHugePageBlock(size_t bytes);

}  // namespace quorvane

#endif
