#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "engine/driver/engine.h"
#include "engine_internals.h"

namespace quorvane {
namespace {

bool Aligned(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15) == 0; }

TEST(WorkingMemory, LayoutAfterInit) {
    Engine engine;
    ASSERT_EQ(engine.Init(), 1);
    const WorkingMemory& m = EngineInternals::Memory(engine);
    ASSERT_TRUE(m.Allocated());
    const auto* start = reinterpret_cast<const char*>(
        (reinterpret_cast<uintptr_t>(m.planeBlock) + 15) & ~uintptr_t{15});
    for (int s = 0; s < kCacheSlots; ++s) {
        EXPECT_EQ(reinterpret_cast<const char*>(m.columnPlane[s]), start + size_t(s) * 7168000);
        EXPECT_NE(m.smoothImage[s], nullptr);
        EXPECT_NE(m.detailImage[s], nullptr);
    }
    EXPECT_EQ(reinterpret_cast<const char*>(m.resultPlane), start + 57344000);
    EXPECT_TRUE(Aligned(m.resultPlane));
    EXPECT_TRUE(Aligned(m.columnScratch));
    EXPECT_TRUE(Aligned(m.outputScratch));
    for (int v = 0; v < 4; ++v) EXPECT_EQ(m.vectorScratch[v], m.vectorScratch[0] + 4 * v);
    EXPECT_TRUE(Aligned(m.vectorScratch[0]));
    EXPECT_EQ(engine.Exit(), 1);
    EXPECT_FALSE(EngineInternals::Memory(engine).Allocated());
}

// The geometry the tool gives a frame beyond the plug-in's, over sizes from
// just past the limit to 8192 on a side, odd ones and portrait included:
// every admitted frame has at least the plug-in's widest margins (80
// columns) and its tallest field margin (8 floats), a whole vector of four;
// the column length keeps the bands on multiples of four; and the kernels'
// other rules hold (Valid). The plug-in's default is its fixed shape.
TEST(EngineGeometry, HoldingRuleKeepsTheMarginsAndAlignment) {
    const EngineGeometry plugin;
    EXPECT_TRUE(plugin.Valid());
    EXPECT_EQ(plugin.MarginColumns(), 80);
    EXPECT_EQ(plugin.FieldMargin(), 8);
    EXPECT_EQ(plugin.ImageBytes(), uint64_t(kImageBytes));
    EXPECT_EQ(plugin.PlaneFloats(), uint64_t(kPlaneFloats));
    const std::pair<int, int> sizes[] = {{1441, 1080}, {1456, 1080}, {1440, 1081}, {1440, 1096}, {1920, 1080},
                                         {1080, 1920}, {3840, 2160}, {2160, 3840}, {7680, 4320}, {8192, 8192},
                                         {8191, 17},   {17, 8191},   {4097, 2049}};
    for (const auto& [width, height] : sizes) {
        SCOPED_TRACE(::testing::Message() << width << "x" << height);
        const EngineGeometry g = GeometryHolding(width, height);
        EXPECT_TRUE(g.Valid());
        EXPECT_EQ(g.maxWidth, width);
        EXPECT_EQ(g.maxHeight, height);
        EXPECT_GE(g.MarginColumns(), 80);
        EXPECT_GE(g.FieldMargin(), 8);
        EXPECT_EQ(g.FieldMargin() % 4, 0);
        EXPECT_EQ(g.columnFloats % 32, 0);
        EXPECT_LE(g.columnFloats, kMaxColumnFloats);
    }
    // About 1.2 GB for 3840x2160, as the documentation has it.
    const double gb = double(GeometryHolding(3840, 2160).WorkingMemoryBytes()) / 1e9;
    EXPECT_GT(gb, 1.1);
    EXPECT_LT(gb, 1.3);
}

// A geometry the kernels cannot work in is never allocated: frames are
// then cleared, as without memory.
TEST(EngineGeometry, InvalidGeometryIsNotAllocated) {
    EngineGeometry odd;
    odd.columnFloats = 1136;   // a multiple of 16, not 32
    EngineGeometry narrow;
    narrow.planeColumns = 1456;   // eight margin columns for 1440
    for (const EngineGeometry& g : {odd, narrow}) {
        EXPECT_FALSE(g.Valid());
        WorkingMemory memory;
        EXPECT_FALSE(AllocateWorkingMemory(memory, g));
        EXPECT_FALSE(memory.Allocated());
    }
}

TEST(WorkingMemory, ExitBeforeInitAndTwice) {
    Engine engine;
    EXPECT_EQ(engine.Exit(), 1);
    EXPECT_EQ(engine.Init(), 1);
    EXPECT_EQ(engine.Exit(), 1);
    EXPECT_EQ(engine.Exit(), 1);
}

TEST(WorkingMemory, FlushEmptiesEveryTag) {
    Engine engine;
    for (int s = 0; s < kCacheSlots; ++s) EngineInternals::CacheTags(engine)[s] = s + 8;
    EXPECT_EQ(engine.Flush(), 1);
    for (int32_t tag : EngineInternals::CacheTags(engine)) EXPECT_EQ(tag, -1);
}

#if defined(__linux__)
// How many of the pages under [p, p + bytes) the process holds.
size_t ResidentPages(const void* p, size_t bytes, size_t& pages) {
    const auto page = size_t(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = reinterpret_cast<uintptr_t>(p) & ~(page - 1);
    const uintptr_t end = reinterpret_cast<uintptr_t>(p) + bytes;
    pages = (end - begin + page - 1) / page;
    std::vector<unsigned char> resident(pages);
    if (mincore(reinterpret_cast<void*>(begin), end - begin, resident.data()) != 0) return 0;
    size_t held = 0;
    for (unsigned char r : resident) held += r & 1;
    return held;
}

// An engine told to touch its memory holds every page of its slot images,
// its planes and each thread's scratch once init returns. One that is not
// leaves its planes (a block the allocator maps afresh each time, unlike
// smaller blocks, which may come back with pages an earlier engine held) to
// the first calls. The frames are the same either way: the golden tests
// run the plug-in, which touches.
TEST(WorkingMemory, TouchedAtInitWhenConfigured) {
    for (bool touch : {false, true}) {
        SCOPED_TRACE(touch ? "touched" : "untouched");
        Engine engine;
        EngineConfig config;
        config.touchMemory = touch;
        config.threads = 3;
        ASSERT_EQ(engine.Init(config), 1);
        const WorkingMemory& m = EngineInternals::Memory(engine);
        const EngineGeometry& g = m.geometry;
        size_t held = 0, total = 0;
        const auto count = [&](const void* p, size_t bytes) {
            size_t n = 0;
            held += ResidentPages(p, bytes, n);
            total += n;
        };
        count(m.columnPlane[0], size_t(kCacheSlots + 1) * size_t(g.PlaneFloats()) * 4);
        if (!touch) {
            EXPECT_LT(held, total / 2);
        } else {
            for (int s = 0; s < kCacheSlots; ++s) {
                count(m.smoothImage[s], size_t(g.ImageBytes()));
                count(m.detailImage[s], size_t(g.ImageBytes()));
            }
            ThreadPool& pool = EngineInternals::Pool(engine);
            ASSERT_EQ(pool.Parts(), 3);
            for (int part = 0; part < pool.Parts(); ++part)
                count(pool.Scratch(part).blockSamples, 8 * size_t(g.columnFloats) * 4);
            count(pool.LowBand().floats, size_t(g.planeColumns) * size_t(pool.LowBand().stride) * 4);
            EXPECT_EQ(held, total);
        }
        engine.Exit();
    }
}
#endif

}  // namespace
}  // namespace quorvane
