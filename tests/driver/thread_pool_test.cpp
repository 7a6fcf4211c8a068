// The engine's thread pool: the count it settles on, every part run once on
// a thread of its own, the same workers for every call until release, and
// scratch that no two parts share.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "engine/driver/thread_pool.h"

namespace quorvane {
namespace {

TEST(ThreadCount, ConfigurationCoresCapAndEnvironment) {
    const int cores = std::min(ProcessorCores(), kMaxEngineThreads);
    struct Case {
        int configured;
        const char* limit;
        int expected;
    };
    const Case cases[] = {
        {0, nullptr, cores}, {4, nullptr, 4},  {40, nullptr, kMaxEngineThreads}, {8, "2", 2}, {2, "8", 2},
        {0, "1", 1},         {8, "0", 8},      {8, "-3", 8},  {8, "x", 8},  {8, "3x", 8}, {8, "", 8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EngineThreadCount(c.configured, c.limit), c.expected)
            << c.configured << " with " << (c.limit ? c.limit : "(unset)");
}

struct Seen {
    std::atomic<int> calls[kMaxEngineThreads] = {};
    std::thread::id ids[kMaxEngineThreads];
    int parts[kMaxEngineThreads] = {};
};

void Record(void* job, int part, int parts) {
    auto& seen = *static_cast<Seen*>(job);
    seen.calls[part]++;
    seen.ids[part] = std::this_thread::get_id();
    seen.parts[part] = parts;
}

TEST(ThreadPool, EveryPartOnceEachOnItsOwnThreadAcrossCalls) {
    ThreadPool pool;
    EXPECT_EQ(pool.Parts(), 1);
    ASSERT_TRUE(pool.Configure(5, EngineGeometry{}));
    ASSERT_EQ(pool.Parts(), 5);
    EXPECT_EQ(pool.Workers(), 0) << "no worker before the first call";
    // Every run of every call on the same workers, whether the call began
    // (the workers waiting awake) or not (asleep).
    std::thread::id first[kMaxEngineThreads];
    for (int call = 0; call < 3; ++call) {
        if (call != 1) pool.Begin();
        for (int run = 0; run < 4; ++run) {
            Seen seen;
            pool.Run(Record, &seen);
            EXPECT_EQ(pool.Workers(), 4);
            EXPECT_EQ(seen.ids[0], std::this_thread::get_id());
            for (int i = 0; i < 5; ++i) {
                EXPECT_EQ(seen.calls[i].load(), 1) << "part " << i;
                EXPECT_EQ(seen.parts[i], 5);
                for (int k = 0; k < i; ++k) EXPECT_NE(seen.ids[i], seen.ids[k]) << i << " and " << k;
                if (call == 0 && run == 0) first[i] = seen.ids[i];
                EXPECT_EQ(seen.ids[i], first[i]) << "part " << i << " moved to another thread";
            }
        }
        pool.Finish();
    }
    pool.Release();
    EXPECT_EQ(pool.Parts(), 1);
    Seen seen;
    pool.Run(Record, &seen);
    EXPECT_EQ(seen.calls[0].load(), 1);
    EXPECT_EQ(seen.parts[0], 1);
    EXPECT_EQ(seen.ids[0], std::this_thread::get_id());
}

TEST(ThreadPool, MeanwhileRunsOnceOnTheCallingThreadWithTheParts) {
    // Configured ready, the workers are there before the first call.
    for (const bool ready : {false, true})
        for (const int parts : {1, 5}) {
            SCOPED_TRACE(::testing::Message() << parts << " part(s), ready " << ready);
            ThreadPool pool;
            ASSERT_TRUE(pool.Configure(parts, EngineGeometry{}, ready));
            EXPECT_EQ(pool.Workers(), ready ? parts - 1 : 0);
            struct Own {
                int calls = 0;
                std::thread::id id;
            } own;
            Seen seen;
            pool.Begin();
            pool.Run(Record, &seen, Meanwhile{[](void* arg) {
                                                  auto& o = *static_cast<Own*>(arg);
                                                  ++o.calls;
                                                  o.id = std::this_thread::get_id();
                                              },
                                              &own});
            // Every part has run by the time Run returns, and the calling
            // thread's work once.
            EXPECT_EQ(own.calls, 1);
            EXPECT_EQ(own.id, std::this_thread::get_id());
            for (int i = 0; i < parts; ++i) EXPECT_EQ(seen.calls[i].load(), 1) << "part " << i;
            // A run after it runs as ever.
            Seen next;
            pool.Run(Record, &next);
            for (int i = 0; i < parts; ++i) EXPECT_EQ(next.calls[i].load(), 1) << "part " << i;
            // A run started by the calling thread's own work runs there
            // alone, as one part, while the run it is in goes on.
            struct Nested {
                ThreadPool* pool;
                Seen inner;
            } nested{&pool, {}};
            Seen outer;
            pool.Run(Record, &outer, Meanwhile{[](void* arg) {
                                                   auto& n = *static_cast<Nested*>(arg);
                                                   n.pool->Run(Record, &n.inner);
                                               },
                                               &nested});
            for (int i = 0; i < parts; ++i) EXPECT_EQ(outer.calls[i].load(), 1) << "part " << i;
            EXPECT_EQ(nested.inner.calls[0].load(), 1);
            EXPECT_EQ(nested.inner.ids[0], std::this_thread::get_id());
            EXPECT_EQ(nested.inner.parts[0], 1);
            pool.Finish();
        }
}

TEST(ThreadPool, PartsScratchIsDisjointAndAligned) {
    ThreadPool pool;
    const EngineGeometry geometry = GeometryHolding(1000, 600);
    ASSERT_TRUE(pool.Configure(3, geometry));
    struct Range {
        const char *begin, *end;
    };
    std::vector<Range> ranges;
    for (int part = 0; part < 3; ++part) {
        const PartScratch& s = pool.Scratch(part);
        ASSERT_GE(s.detailStride, geometry.MaxPaddedWidth());
        const size_t columnBytes = size_t(geometry.columnFloats) * 4;
        const auto add = [&](const void* p, size_t bytes) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 32, 0u);
            ranges.push_back({static_cast<const char*>(p), static_cast<const char*>(p) + bytes});
        };
        add(s.detailRows, size_t(kPartDetailRows) * size_t(s.detailStride) * 2);
        add(s.columnScratch, size_t(geometry.ColumnScratchFloats()) * 4);
        add(s.blockSamples, 8 * columnBytes);
        add(s.blockWork, columnBytes);
        add(s.vectors, 16 * 4);
        add(s.columnBlock, size_t(kPartColumnBlock) * columnBytes);
    }
    const LowBandPlane low = pool.LowBand();
    EXPECT_GE(low.stride, geometry.columnFloats / 8);
    EXPECT_EQ(low.stride % 8, 0);
    ranges.push_back({reinterpret_cast<const char*>(low.floats),
                      reinterpret_cast<const char*>(low.floats + size_t(geometry.planeColumns) * size_t(low.stride))});
    // The low band's copies (x86-64 builds): one run per part, together the
    // whole low band, every run of every slot 16-byte aligned.
    const LowBandRuns copies = pool.LowBandCopies();
#if defined(__x86_64__)
    EXPECT_LE(copies.runs, 3);
    EXPECT_GE(copies.runs * copies.runFloats, geometry.columnFloats / 8);
    EXPECT_EQ(copies.runFloats % 4, 0);
    EXPECT_GE(copies.columns, geometry.planeColumns);
    for (int slot = 0; slot < kCacheSlots; ++slot)
        for (int r = 0; r < copies.runs; ++r) EXPECT_EQ(reinterpret_cast<uintptr_t>(copies.Run(slot, r)) % 16, 0u);
    ranges.push_back({reinterpret_cast<const char*>(copies.Run(0, 0)),
                      reinterpret_cast<const char*>(copies.Run(kCacheSlots - 1, copies.runs - 1) +
                                                    size_t(copies.columns) * size_t(copies.runFloats))});
#else
    EXPECT_EQ(copies.floats, nullptr);
#endif
    for (size_t i = 0; i < ranges.size(); ++i)
        for (size_t k = 0; k < i; ++k)
            EXPECT_TRUE(ranges[i].end <= ranges[k].begin || ranges[k].end <= ranges[i].begin) << i << " and " << k;
    // All of it within the bytes the pool reports (what the tool budgets).
    const auto first = std::min_element(ranges.begin(), ranges.end(), [](Range a, Range b) { return a.begin < b.begin; });
    const auto last = std::max_element(ranges.begin(), ranges.end(), [](Range a, Range b) { return a.end < b.end; });
    EXPECT_LE(size_t(last->end - first->begin), ThreadPool::ScratchBytes(3, geometry));
    EXPECT_EQ(ThreadPool::ScratchBytes(1, geometry), 0u);
}

}  // namespace
}  // namespace quorvane
