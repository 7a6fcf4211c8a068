#include <gtest/gtest.h>

#include <cstdint>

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

}  // namespace
}  // namespace quorvane
