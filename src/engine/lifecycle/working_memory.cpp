#include "engine/lifecycle/working_memory.h"

#include <cstdint>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace quorvane {
namespace {

// Aligned blocks are over-allocated by 15 bytes and their usable start is
// rounded up to a multiple of 16; the returned address is kept for freeing.
template <typename T>
T* AlignedStart(void* block) {
    return reinterpret_cast<T*>((reinterpret_cast<uintptr_t>(block) + 15) & ~uintptr_t{15});
}

void ReleaseAll(WorkingMemory& m);

#if defined(__linux__)
constexpr size_t kHugePage = size_t{2} << 20;
#endif

// The slot images and the plane block, 226 MB of the plug-in engine's memory,
// on huge pages where the system grants them (TakeHugePageBlock): the first
// writes to a fresh engine then fault in a hundred-odd pages instead of some
// 55,000, which matters when the tool starts engines side by side and their
// faults contend in the kernel. Every image row (9600 bytes; a multiple of 64
// wherever the cells are a multiple of 32) also starts a cache line, so no
// 32-byte access of the wide kernels' rows straddles two lines. On Linux
// the block is rounded up to whole huge pages. The plug-in takes them from
// the ordinary heap.
void* TakeLarge(size_t bytes) {
#if defined(__linux__)
    bytes = (bytes + kHugePage - 1) & ~(kHugePage - 1);
#endif
    return TakeHugePageBlock(bytes);
}

}  // namespace

bool AllocateWorkingMemory(WorkingMemory& m, const EngineGeometry& geometry) {
    if (m.Allocated()) return true;
    if (!geometry.Valid() || !geometry.Addressable()) return false;
    const EngineGeometry& g = geometry;
    bool ok = true;
    auto take = [&ok](size_t bytes, bool large = false) -> void* {
        void* p = ok ? (large ? TakeLarge(bytes) : std::malloc(bytes)) : nullptr;
        if (!p) ok = false;
        return p;
    };
    for (int s = 0; s < kCacheSlots; ++s) {
        m.smoothImage[s] = static_cast<int16_t*>(take(size_t(g.ImageBytes()), true));
        m.detailImage[s] = static_cast<int16_t*>(take(size_t(g.ImageBytes()), true));
    }
    m.fieldRowScratch[0] = static_cast<uint8_t*>(take(size_t(g.FieldRowBytes())));
    m.fieldRowScratch[1] = static_cast<uint8_t*>(take(size_t(g.FieldRowBytes())));
    m.columnScratchBlock = take(size_t(g.ColumnScratchFloats()) * 4 + 15);
    m.planeBlock = take(size_t(kCacheSlots + 1) * size_t(g.PlaneFloats()) * 4 + 15, true);
    m.vectorScratchBlock = take(64 + 15);
    m.outputScratchBlock = take(kOutputScratchValues * 2 + 15);
    m.gammaTable = static_cast<int16_t*>(take(kGammaEntries * 2));
    if (!ok) {
        // A half-allocated engine is never used: the driver clears frames
        // while the memory is not allocated.
        ReleaseAll(m);
        return false;
    }

    m.columnScratch = AlignedStart<float>(m.columnScratchBlock);
    float* planes = AlignedStart<float>(m.planeBlock);
    for (int s = 0; s < kCacheSlots; ++s) m.columnPlane[s] = planes + size_t(s) * size_t(g.PlaneFloats());
    m.resultPlane = planes + size_t(kCacheSlots) * size_t(g.PlaneFloats());
    float* vectors = AlignedStart<float>(m.vectorScratchBlock);
    for (int v = 0; v < 4; ++v) m.vectorScratch[v] = vectors + 4 * v;
    m.outputScratch = AlignedStart<int16_t>(m.outputScratchBlock);
    m.geometry = g;
    return true;
}

namespace {

void ReleaseAll(WorkingMemory& m) {
    for (int s = 0; s < kCacheSlots; ++s) {
        std::free(m.smoothImage[s]);
        std::free(m.detailImage[s]);
    }
    std::free(m.fieldRowScratch[0]);
    std::free(m.fieldRowScratch[1]);
    std::free(m.columnScratchBlock);
    std::free(m.planeBlock);
    std::free(m.vectorScratchBlock);
    std::free(m.outputScratchBlock);
    std::free(m.gammaTable);
    m = WorkingMemory{};
}

}  // namespace

void* TakeHugePageBlock(size_t bytes) {
#if defined(__linux__)
    void* p = nullptr;
    if (posix_memalign(&p, kHugePage, bytes) != 0) return nullptr;
    madvise(p, bytes, MADV_HUGEPAGE);   // advice only: refused, the block keeps small pages
    return p;
#else
    return std::malloc(bytes);
#endif
}

void TouchPages(void* block, size_t bytes) {
    // The smallest page of the systems the engine runs on; with larger ones
    // some writes land on pages already had.
    constexpr size_t kPage = 4096;
    auto* bytesOf = static_cast<volatile unsigned char*>(block);
    for (size_t i = 0; i < bytes; i += kPage) bytesOf[i] = 0;
    if (bytes) bytesOf[bytes - 1] = 0;
}

void TouchWorkingMemory(WorkingMemory& m) {
    if (!m.Allocated()) return;
    const EngineGeometry& g = m.geometry;
    for (int s = 0; s < kCacheSlots; ++s) {
        TouchPages(m.smoothImage[s], size_t(g.ImageBytes()));
        TouchPages(m.detailImage[s], size_t(g.ImageBytes()));
    }
    TouchPages(m.columnPlane[0], size_t(kCacheSlots + 1) * size_t(g.PlaneFloats()) * 4);
    TouchPages(m.fieldRowScratch[0], size_t(g.FieldRowBytes()));
    TouchPages(m.fieldRowScratch[1], size_t(g.FieldRowBytes()));
    TouchPages(m.columnScratch, size_t(g.ColumnScratchFloats()) * 4);
    TouchPages(m.outputScratch, kOutputScratchValues * 2);
    TouchPages(m.gammaTable, kGammaEntries * 2);
}

void FreeWorkingMemory(WorkingMemory& m) {
    // The column scratch block doubles as the "allocated" mark: exit before
    // init, or a second exit, frees nothing.
    if (!m.Allocated()) return;
    ReleaseAll(m);
}

}  // namespace quorvane
