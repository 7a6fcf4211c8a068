// The parallel runner: the same bytes for any number of threads and any run
// length, a frame range equal to the same frames of a whole run, bounded
// read-ahead, and errors and interruptions that stop every thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "cli/cli_error.h"
#include "cli/demo_clip.h"
#include "cli/parallel_runner.h"
#include "test_clip.h"

namespace quorvane::cli {
namespace {

using Frames = std::vector<FrameBytes>;

struct Clip {
    Y4mFormat format;
    Frames frames;
};

Clip NoisyClip(int frames) {
    DemoOptions demo;
    demo.width = 64;
    demo.height = 48;
    Clip clip{DemoHeader(demo).format, {}};
    GaussianNoise noise(7);
    for (int t = 0; t < frames; ++t) {
        clip.frames.push_back(DemoFrame(demo, t));
        AddNoise(clip.frames.back(), 6.0, noise);
    }
    return clip;
}

struct Outcome {
    Frames written;
    RunResult result;
    int64_t maxLead = 0;   // how far the reader ran ahead of the writer
};

Outcome RunClip(const Clip& clip, const RunSettings& settings) {
    Outcome o;
    std::atomic<bool> stop{false}, halt{false};
    std::atomic<int64_t> written{0};
    int64_t expected = settings.seek;
    o.result = RunFilter(
        clip.format, settings,
        [&](FrameBytes& frame, int64_t n) {
            o.maxLead = std::max(o.maxLead, n - (settings.seek + written.load()));
            if (n >= int64_t(clip.frames.size())) return false;
            frame = clip.frames[size_t(n)];
            return true;
        },
        [&](const FrameBytes& frame, int64_t n) {
            EXPECT_EQ(n, expected++);
            o.written.push_back(frame);
            ++written;
        },
        stop, halt);
    return o;
}

RunSettings Settings(int radius, int threads, int runLength) {
    RunSettings s;
    s.filter.tracks[kTrackFrame] = radius;
    s.threads = threads;
    s.runLength = runLength;
    return s;
}

const int kFrames = testing::kEmulated ? 10 : 21;

TEST(ParallelRunner, OutputDoesNotDependOnThreadsOrRunLength) {
    const Clip clip = NoisyClip(kFrames);
    struct Case {
        int radius;
        bool anime;
        int threads, runLength;
        int simdLevel = 0;   // 0: as detected
        int engineThreads = 1;
    };
    // Runs of one frame restart an engine at every frame; runs longer than
    // the clip's share per thread leave workers idle; runs of 9 follow a
    // first round of 8; engines that split their calls across threads.
    const Case cases[] = {{1, false, 3, 4},       {3, false, 2, 1},       {3, false, 4, 7},
                          {2, true, 3, 2},        {3, false, 2, 9},       {3, false, 3, 2, 1},
                          {3, false, 1, 1000, 0, 3}, {2, true, 2, 5, 0, 4}, {3, false, 2, 3, 2, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE("radius " + std::to_string(c.radius) + (c.anime ? " anime, " : ", ") + std::to_string(c.threads) +
                     " engines of " + std::to_string(c.engineThreads) + " threads, runs of " +
                     std::to_string(c.runLength) + ", level " + std::to_string(c.simdLevel));
        RunSettings single = Settings(c.radius, 1, 1000);
        single.filter.anime = c.anime;
        RunSettings parallel = Settings(c.radius, c.threads, c.runLength);
        parallel.filter.anime = c.anime;
        parallel.filter.engineThreads = c.engineThreads;
        quorvane_set_level_cap(c.simdLevel > 0 ? c.simdLevel : -1);
        const Outcome whole = RunClip(clip, single), cut = RunClip(clip, parallel);
        quorvane_set_level_cap(-1);
        ASSERT_EQ(whole.written.size(), clip.frames.size());
        ASSERT_EQ(cut.written.size(), whole.written.size());
        for (size_t n = 0; n < whole.written.size(); ++n) ASSERT_EQ(cut.written[n], whole.written[n]) << n;
    }
}

TEST(ParallelRunner, RangeMatchesTheSameFramesOfAWholeRun) {
    const Clip clip = NoisyClip(kFrames);
    const Outcome whole = RunClip(clip, Settings(3, 1, 1000));
    const int64_t last = kFrames - 1;
    for (auto [seek, frames] : {std::pair<int64_t, int64_t>{0, 4}, {5, 3}, {2, 1}, {last - 1, -1}, {last - 4, 100}}) {
        SCOPED_TRACE("seek " + std::to_string(seek) + " frames " + std::to_string(frames));
        for (int threads : {1, 3}) {
            RunSettings s = Settings(3, threads, 2);
            s.seek = seek;
            s.frames = frames;
            const Outcome part = RunClip(clip, s);
            const int64_t count = frames < 0 ? kFrames - seek : std::min<int64_t>(frames, kFrames - seek);
            ASSERT_EQ(int64_t(part.written.size()), count);
            for (int64_t i = 0; i < count; ++i) ASSERT_EQ(part.written[size_t(i)], whole.written[size_t(seek + i)]) << i;
        }
    }
}

TEST(ParallelRunner, ReadsOnlyAsFarAheadAsTheWorkersNeed) {
    const Clip clip = NoisyClip(kFrames);
    for (auto [threads, runLength] : {std::pair{1, 2}, std::pair{2, 2}}) {
        const Outcome o = RunClip(clip, Settings(3, threads, runLength));
        EXPECT_EQ(int64_t(o.written.size()), kFrames);
        // Runs start at most threads runs past the oldest unwritten frame, and
        // the reader keeps a window of threads + 1 runs plus the context.
        EXPECT_LE(o.maxLead, int64_t(2 * threads + 1) * runLength + 2 * 3 + 2);
    }
    // A range stops reading at its last frame's temporal context.
    RunSettings s = Settings(2, 2, 3);
    s.frames = 3;
    const Outcome o = RunClip(clip, s);
    EXPECT_EQ(o.result.read, 5);
    EXPECT_FALSE(o.result.inputEnded);
}

TEST(ParallelRunner, RunLengthFollowsRadiusClipAndMemory) {
    constexpr size_t kFrame = 1440 * 1080 * 3 / 2;
    constexpr uint64_t kPlenty = uint64_t(6) << 30;
    struct Case {
        int64_t total;
        int threads, radius;
        uint64_t budget;
        int expected;
    } const cases[] = {
        // After a first round of eight runs of 8 frames:
        {1920, 8, 3, kPlenty, 47},    // 16 frames per frame of radius, in five whole rounds
        {1920, 8, 1, kPlenty, 24},    // but never under 24 for memory's sake
        {1000, 8, 3, kPlenty, 39},    // three whole rounds
        {100, 8, 3, kPlenty, 8},      // one round, of runs no shorter than 8
        {60, 8, 3, kPlenty, 48},      // the first round covers the clip
        {-1, 8, 2, kPlenty, 32},      // unknown length: the longest run
        {-1, 8, 3, uint64_t(1) << 30, 27},   // as many as 1 GiB holds
        {-1, 8, 3, uint64_t(100) << 20, 8},  // too little memory: short runs
        {1920, 1, 3, kPlenty, 8},     // one engine reloads nothing between runs: short ones
    };
    for (const Case& c : cases) {
        const int length = ChooseRunLength(c.total, c.threads, c.radius, kFrame, c.budget);
        EXPECT_EQ(length, c.expected) << c.total << " frames, " << c.threads << " threads, radius " << c.radius;
        if (length > 8) {
            EXPECT_LE(uint64_t(2 * c.threads + 1) * uint64_t(length) * kFrame, c.budget);
        }
    }
}

// Engines and the frames in flight at the shortest runs keep within the
// memory allowed: fewer engines than threads where they do not fit, and one
// however little there is.
TEST(ParallelRunner, EnginesFitTheMemoryAllowed) {
    constexpr uint64_t kMiB = uint64_t(1) << 20;
    constexpr size_t k4k = 3840 * 2160 * 3 / 2;
    constexpr uint64_t kEngine4k = 1200 * kMiB;
    struct Case {
        int threads, radius;
        uint64_t engine;
        size_t frame;
        uint64_t allowed;
        int expected;
    } const cases[] = {
        {8, 1, 240 * kMiB, 1440 * 1080 * 3 / 2, 16384 * kMiB, 8},   // the plug-in's sizes: every thread
        {8, 3, kEngine4k, k4k, 16384 * kMiB, 8},                     // 8 x 1.2 GB + 139 frames of 12 MB
        {8, 3, kEngine4k, k4k, 8192 * kMiB, 5},                      // 5 x 1.2 GB + 91 frames
        {8, 3, kEngine4k, k4k, 2048 * kMiB, 1},                      // room for one
        {8, 3, kEngine4k, k4k, 512 * kMiB, 1},                       // never none
        {1, 1, kEngine4k, k4k, 1 << 30, 1},
    };
    for (const Case& c : cases) {
        const int engines = ChooseEngines(c.threads, c.radius, c.engine, c.frame, c.allowed);
        EXPECT_EQ(engines, c.expected) << c.threads << " threads, " << c.allowed / kMiB << " MiB";
        if (engines > 1) {
            const uint64_t frames = uint64_t(2 * engines + 1) * kFirstRunLength + 2 * uint64_t(c.radius) + 1;
            EXPECT_LE(uint64_t(engines) * c.engine + frames * c.frame, c.allowed);
        }
    }
}

// Engines of eight threads while the engines fit; the threads left over
// inside the engines there are; never more threads than asked for.
TEST(ParallelRunner, ThreadsShareOutIntoEnginesAndThreadsPerEngine) {
    constexpr uint64_t kMiB = uint64_t(1) << 20;
    constexpr uint64_t kPlenty = uint64_t(64) << 30;
    constexpr size_t kHd = 1440 * 1080 * 3 / 2, k4k = 3840 * 2160 * 3 / 2, k8k = 7680 * 4320 * 3 / 2;
    struct Case {
        int threads;
        uint64_t engine;
        size_t frame;
        uint64_t allowed;
        int engines, each;
    } const cases[] = {
        {8, 226 * kMiB, kHd, kPlenty, 1, 8},          // 1440x1080 on eight cores: one engine of eight
        {1, 226 * kMiB, kHd, kPlenty, 1, 1},
        {3, 226 * kMiB, kHd, kPlenty, 1, 3},          // fewer than eight: one engine
        {11, 226 * kMiB, kHd, kPlenty, 1, 11},        // the threads left over join the engine there is
        {16, 226 * kMiB, kHd, kPlenty, 2, 8},         // more cores: more engines
        {20, 226 * kMiB, kHd, kPlenty, 2, 10},        // ... sharing the rest
        {16, 226 * kMiB, kHd, 500 * kMiB, 1, 16},     // room for one engine only
        {16, 1200 * kMiB, k4k, kPlenty, 1, 16},       // 3840x2160: two would take 2.3 GiB
        {16, 4700 * kMiB, k8k, kPlenty, 1, 16},       // 7680x4320
        {64, 4700 * kMiB, k8k, kPlenty, 1, 16},       // at most 16 in an engine
        {80, 226 * kMiB, kHd, kPlenty, 9, 8},         // 9 engines fit in 2 GiB
    };
    for (const Case& c : cases) {
        const ThreadShare share = ShareThreads(c.threads, 3, c.engine, c.frame, c.allowed);
        EXPECT_EQ(share.engines, c.engines) << c.threads << " threads, engines of " << c.engine / kMiB << " MiB";
        EXPECT_EQ(share.threadsPerEngine, c.each) << c.threads << " threads, engines of " << c.engine / kMiB << " MiB";
        EXPECT_LE(share.engines * share.threadsPerEngine, std::max(c.threads, 1));
        if (share.engines > 1) {
            EXPECT_LE(uint64_t(share.engines) * c.engine, kEnginesMemoryBound);
        }
    }
}

TEST(ParallelRunner, ReadErrorStopsEveryThreadAndIsReported) {
    const Clip clip = NoisyClip(8);
    std::atomic<bool> stop{false}, halt{false};
    EXPECT_THROW(RunFilter(
                     clip.format, Settings(1, 3, 2),
                     [&](FrameBytes& frame, int64_t n) {
                         if (n == 5) throw CliError("truncated input");
                         frame = clip.frames[size_t(n)];
                         return true;
                     },
                     [](const FrameBytes&, int64_t) {}, stop, halt),
                 CliError);
}

TEST(ParallelRunner, StopFromOutsideAbortsCleanly) {
    const Clip clip = NoisyClip(8);
    std::atomic<bool> stop{false}, halt{false};
    int64_t written = 0;
    const RunResult r = RunFilter(
        clip.format, Settings(1, 2, 2),
        [&](FrameBytes& frame, int64_t n) {
            frame = clip.frames[size_t(n % 8)];
            return true;   // an endless stream
        },
        [&](const FrameBytes&, int64_t n) {
            written = n + 1;
            if (n == 3) stop = true;
        },
        stop, halt);
    EXPECT_TRUE(r.aborted);
    EXPECT_EQ(r.written, written);
    EXPECT_GE(r.written, 4);
}

}  // namespace
}  // namespace quorvane::cli
