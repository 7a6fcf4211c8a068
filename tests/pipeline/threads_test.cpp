// The filter call on any number of threads gives the bytes of the calling
// thread alone: at every kernel level and on the scalar twins, single and
// pair calls, at sizes whose rows, bands and columns do not divide evenly
// among the threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "engine/driver/engine.h"
#include "engine_internals.h"
#include "synthetic_clip.h"
#include "test_clip.h"

namespace quorvane {
namespace {

using testing::TestClip;
using Frames = std::vector<std::vector<YcPixel>>;

constexpr int kThreadCounts[] = {1, 2, 3, 8};
constexpr int kFrames = 6;

// The thread count comes from the configuration alone.
void ClearThreadLimit() {
#if defined(_WIN32)
    _putenv("QUORVANE_THREADS=");
#else
    unsetenv("QUORVANE_THREADS");
#endif
}

struct Settings {
    int level;     // 0: the scalar twins of level 2
    int radius;
    bool anime;
};

// Every frame of the clip, forward, then frames 1 and 2 as a pair (the
// pair pass at level 3, frame by frame elsewhere), and the temp buffer
// after the last single call.
Frames Filter(Engine& engine, int detected, const Settings& run, int width, int height) {
    EngineInternals::Level(engine) = run.level == 0 ? std::min(detected, 2) : std::min(run.level, detected);
    EngineInternals::Config(engine).scalarKernels = run.level == 0;

    TestClip clip(width, height, kFrames), second(width, height, kFrames);
    clip.Fill([](int n, int x, int y) { return testing::NoisyPixel(n, x, y, 60); });
    clip.SetTrack(0, run.radius);
    clip.controls.anime = run.anime ? 1 : 0;
    clip.Configure(engine);
    Frames out;
    for (int n = 0; n < kFrames; ++n) {
        clip.Filter(engine, n);
        out.push_back(clip.Output());
        EXPECT_TRUE(clip.GuardsIntact());
    }
    const YcPixel* temp = clip.TempPicture();
    out.emplace_back(temp, temp + size_t(clip.Stride()) * size_t(clip.Rows()));
    engine.Flush();
    clip.FilterPair(engine, 1, second);
    out.push_back(clip.Output());
    out.push_back(second.Output());
    engine.Flush();
    return out;
}

TEST(EngineThreads, EveryThreadCountGivesTheSameBytes) {
    ClearThreadLimit();
    // Engines that exit when the test ends, however it ends.
    struct ExitingEngine : Engine {
        ~ExitingEngine() { Exit(); }
    };
    std::unique_ptr<ExitingEngine> engines[std::size(kThreadCounts)];
    for (size_t i = 0; i < std::size(kThreadCounts); ++i) {
        EngineConfig config;
        config.threads = kThreadCounts[i];
        engines[i] = std::make_unique<ExitingEngine>();
        engines[i]->Init(config);
        ASSERT_EQ(engines[i]->Threads(), kThreadCounts[i]);
    }
    const int detected = engines[0]->Level();
    struct Size {
        int width, height;
    };
    // Padded 48 x 32 (fewer bands than threads), 208 x 112 (four bands, the
    // last one short; 26 column blocks) and 608 x 304 (ten bands, the last
    // one short).
    std::vector<Size> sizes = {{40, 22}, {200, 100}};
    if (!testing::kEmulated && !testing::kSanitized) sizes.push_back({600, 290});
    const Settings runs[] = {{3, 3, false}, {1, 3, false}, {2, 2, true}, {3, 1, true}, {0, 2, false}};
    for (const Size size : sizes)
        for (const Settings& run : runs) {
            SCOPED_TRACE(::testing::Message() << size.width << "x" << size.height << " level " << run.level
                                              << " radius " << run.radius << " anime " << run.anime);
            const Frames reference = Filter(*engines[0], detected, run, size.width, size.height);
            for (size_t e = 1; e < std::size(engines); ++e) {
                const int threads = kThreadCounts[e];
                const Frames frames = Filter(*engines[e], detected, run, size.width, size.height);
                ASSERT_EQ(frames.size(), reference.size());
                for (size_t i = 0; i < frames.size(); ++i)
                    ASSERT_EQ(0, std::memcmp(frames[i].data(), reference[i].data(), frames[i].size() * sizeof(YcPixel)))
                        << threads << " threads, picture " << i;
            }
        }
}

}  // namespace
}  // namespace quorvane
