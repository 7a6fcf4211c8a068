// The engine's threads through the host's call orders: the workers start
// once, with the first call, serve every call after it and end with exit;
// exit while idle, init and exit repeated, a process call after exit and a
// flush between calls all stay safe and keep every frame's bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <dirent.h>
#endif

#include "engine/driver/engine.h"
#include "engine_internals.h"
#include "synthetic_clip.h"
#include "test_host.h"

namespace quorvane {
namespace {

using testing::TestHost;

constexpr int kWidth = testing::kEmulated ? 40 : 120;
constexpr int kHeight = testing::kEmulated ? 24 : 70;
constexpr int kFrames = 5;

// The process's threads, where the system tells; -1 elsewhere.
int ThreadsOfProcess() {
#if defined(__linux__)
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return -1;
    int count = 0;
    while (const dirent* entry = readdir(tasks))
        if (entry->d_name[0] != '.') ++count;
    closedir(tasks);
    return count;
#else
    return -1;
#endif
}

// The process's threads once they are back to `expected`, or after a
// second: a joined thread may stay listed a moment longer (under emulation
// especially), an idle worker never leaves.
int ThreadsSettledAt(int expected) {
    int count = ThreadsOfProcess();
    for (int i = 0; i < 200 && count != expected; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        count = ThreadsOfProcess();
    }
    return count;
}

bool SameFrames(const std::vector<YcPixel>& a, const std::vector<YcPixel>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(YcPixel)) == 0;
}

EngineConfig Threads(int n) {
    EngineConfig config;
    config.threads = n;
    return config;
}

class ThreadLifecycleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The counts come from the configuration alone.
#if defined(_WIN32)
        _putenv("QUORVANE_THREADS=");
#else
        unsetenv("QUORVANE_THREADS");
#endif
        host_.Fill([](int n, int x, int y) { return testing::NoisyPixel(n, x, y, 45); });
        host_.SetTrack(0, 2);
        // The host's thread alone gives the reference frames.
        Engine single;
        ASSERT_EQ(single.Init(Threads(1)), 1);
        host_.Update(single);
        for (int n = 0; n < kFrames; ++n) {
            host_.Process(single, n);
            reference_.push_back(host_.Output());
        }
        single.Exit();
    }
    // Frames from..to-1 through the engine, each against the reference.
    void ExpectFrames(Engine& engine, int from, int to) {
        for (int n = from; n < to; ++n) {
            EXPECT_EQ(host_.Process(engine, n), 1);
            EXPECT_TRUE(SameFrames(host_.Output(), reference_[size_t(n)])) << "frame " << n;
        }
    }
    TestHost host_{kWidth, kHeight, kFrames};
    std::vector<std::vector<YcPixel>> reference_;
};

TEST_F(ThreadLifecycleTest, WorkersLiveFromTheFirstCallToExit) {
    const int before = ThreadsOfProcess();
    const bool counted = before >= 0;
    Engine engine;
    ASSERT_EQ(engine.Init(Threads(4)), 1);
    ASSERT_EQ(engine.Threads(), 4);
    EXPECT_EQ(ThreadsSettledAt(before), before) << "init starts no thread";
    host_.Update(engine);
    // The three workers, and whatever thread a sanitizer's runtime starts
    // beside the first thread of a process.
    int running = -1;
    for (int n = 0; n < kFrames; ++n) {
        host_.Process(engine, n);
        EXPECT_TRUE(SameFrames(host_.Output(), reference_[size_t(n)])) << "frame " << n;
        if (n == 0) {
            running = ThreadsOfProcess();
            if (counted) {
                EXPECT_GE(running, before + 3);
            }
        }
        // The same workers for every call: none started anew, none left over.
        EXPECT_EQ(ThreadsSettledAt(running), running) << "after frame " << n;
    }
    // Exit and flush while idle, then a call after exit: a cleared frame.
    EXPECT_EQ(engine.Flush(), 1);
    EXPECT_EQ(ThreadsSettledAt(running), running) << "flush keeps the idle workers";
    EXPECT_EQ(engine.Exit(), 1);
    const int afterExit = counted ? running - 3 : -1;
    EXPECT_EQ(ThreadsSettledAt(afterExit), afterExit) << "exit ends the workers";
    EXPECT_EQ(host_.Process(engine, 2), 1);
    EXPECT_EQ(engine.Threads(), 1);
    for (const YcPixel& p : host_.Output()) ASSERT_EQ(p.y | p.cb | p.cr, 0);
    EXPECT_EQ(ThreadsSettledAt(afterExit), afterExit);
}

TEST_F(ThreadLifecycleTest, InitAndExitRepeatedKeepTheFrames) {
    Engine engine;
    const int counts[] = {3, 8, 1, 2, 8};
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        ASSERT_EQ(engine.Init(Threads(counts[round])), 1);
        host_.Update(engine);
        ExpectFrames(engine, round % 2, kFrames);
        if (round == 2) {
            // A second init without exit takes the new count.
            ASSERT_EQ(engine.Init(Threads(5)), 1);
            EXPECT_EQ(engine.Threads(), 5);
            host_.Update(engine);
            ExpectFrames(engine, 0, kFrames);
        }
        EXPECT_EQ(engine.Exit(), 1);
    }
}

// The distinct threads that run the parts of one spread of work on the
// engine's threads: each part waits (up to two seconds in all) until
// `expected` threads have joined, so that no thread takes every part
// before the others wake.
size_t ThreadsRunningParts(Engine& engine, size_t expected) {
    std::mutex mutex;
    std::set<std::thread::id> ids;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    engine.RunOnThreads(64, [&](int, int) {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            ids.insert(std::this_thread::get_id());
        }
        for (;;) {
            {
                const std::lock_guard<std::mutex> lock(mutex);
                if (ids.size() >= expected) return;
            }
            if (std::chrono::steady_clock::now() >= until) return;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    return ids.size();
}

// Exit ends the workers and the next init's calls start them again: every
// round runs on as many threads as the first, with the same frames.
TEST_F(ThreadLifecycleTest, WorkersStartAgainAfterExitAndInit) {
    Engine engine;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        const int before = ThreadsOfProcess();
        ASSERT_EQ(engine.Init(Threads(4)), 1);
        host_.Update(engine);
        ExpectFrames(engine, 0, kFrames);
        EXPECT_EQ(EngineInternals::Pool(engine).Workers(), 3);
        if (before >= 0) {
            EXPECT_GE(ThreadsOfProcess(), before + 3);
        }
        EXPECT_EQ(ThreadsRunningParts(engine, 4), 4u);
        EXPECT_EQ(engine.Exit(), 1);
        EXPECT_EQ(ThreadsSettledAt(before), before) << "exit ends the workers";
    }
}

// A host that updates before init and processes right after it gets the
// frames of init, update, process: the call derives the values and builds
// the gamma table the early update had no memory for.
TEST_F(ThreadLifecycleTest, UpdateBeforeInitStillBuildsTheGammaTable) {
    for (const int gamma : {kTrackDefaults[kTrackGamma], kTrackDefaults[kTrackGamma] + 20}) {
        SCOPED_TRACE(::testing::Message() << "gamma " << gamma);
        host_.SetTrack(kTrackGamma, gamma);
        std::vector<std::vector<YcPixel>> expected;
        {
            Engine normal;
            ASSERT_EQ(normal.Init(Threads(1)), 1);
            host_.Update(normal);
            for (int n = 0; n < kFrames; ++n) {
                host_.Process(normal, n);
                expected.push_back(host_.Output());
            }
            normal.Exit();
        }
        Engine early;
        host_.Update(early);
        ASSERT_EQ(early.Init(Threads(1)), 1);
        // Whatever the new table's memory held (here maybe a table built
        // just now by another engine): nothing the call may rely on.
        WorkingMemory& memory = EngineInternals::Memory(early);
        ASSERT_NE(memory.gammaTable, nullptr);
        std::fill_n(memory.gammaTable, kGammaEntries, int16_t(0x5A5A));
        for (int n = 0; n < kFrames; ++n) {
            EXPECT_EQ(host_.Process(early, n), 1);
            EXPECT_TRUE(SameFrames(host_.Output(), expected[size_t(n)])) << "frame " << n;
        }
        early.Exit();
    }
    host_.SetTrack(kTrackGamma, kTrackDefaults[kTrackGamma]);
}

TEST_F(ThreadLifecycleTest, FlushBetweenCallsRefillsTheWindow) {
    Engine engine;
    ASSERT_EQ(engine.Init(Threads(3)), 1);
    host_.Update(engine);
    ExpectFrames(engine, 0, 2);
    for (int n : {4, 1, 3}) {
        EXPECT_EQ(engine.Flush(), 1);
        ExpectFrames(engine, n, n + 1);
    }
    engine.Exit();
}

}  // namespace
}  // namespace quorvane
