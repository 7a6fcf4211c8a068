// A randomized soak: process calls with random frames, sizes and settings,
// flushes and Cache Reset clicks in between. Whatever the cache holds, every
// output must equal a fresh engine's output for the same frame and settings.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "engine/lifecycle/derived_params.h"
#include "engine/driver/engine.h"
#include "plugin/settings_window.h"
#include "synthetic_clip.h"
#include "test_host.h"

namespace quorvane {
namespace {

using testing::TestHost;

int SoakCalls() {
    if (const char* env = std::getenv("QUORVANE_SOAK_CALLS")) return std::atoi(env);
    return testing::kEmulated ? 60 : 1500;
}

TEST(Soak, CacheNeverChangesAResult) {
    const char* replay = std::getenv("QUORVANE_TEST_SEED");
    const unsigned seed = replay ? unsigned(std::strtoul(replay, nullptr, 10)) : std::random_device{}();
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    auto pick = [&random](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };

    Engine engine, fresh;
    SettingsWindow settings;
    ASSERT_EQ(engine.Init(), 1);
    ASSERT_EQ(fresh.Init(), 1);

    struct Clip {
        std::unique_ptr<TestHost> host;
    };
    std::vector<Clip> clips;
    const int maxSide = testing::kEmulated ? 40 : 120;
    for (int i = 0; i < 3; ++i) {
        const int frames = pick(1, 12);
        auto host = std::make_unique<TestHost>(pick(1, maxSide), pick(1, maxSide), frames);
        const double sigma = pick(0, 80);
        host->Fill([sigma](int n, int x, int y) { return testing::NoisyPixel(n, x, y, sigma); });
        clips.push_back({std::move(host)});
    }

    TestHost* current = clips[0].host.get();
    // One set of controls, whichever clip the host shows.
    std::vector<int32_t> tracks(std::begin(kTrackDefaults), std::end(kTrackDefaults));
    int32_t check = 0;
    const int calls = SoakCalls();
    for (int call = 0; call < calls; ++call) {
        const int action = pick(0, 19);
        if (std::getenv("QUORVANE_SOAK_TRACE"))
            std::printf("call %d: action %d, clip %dx%d\n", call, action, current->Width(), current->Height());
        if (action == 0) {
            engine.Flush();
        } else if (action == 1) {
            // Cache Reset click, allowed or not by the host.
            current->queryAnswer = pick(0, 1);
            settings.Message(engine, nullptr, 0x111, 40001, 0, current->Record());
        } else if (action <= 3) {
            // Another clip. The cache is keyed by frame number and frame
            // size: a host shows another clip of the same padded size only
            // after a flush; one of another size needs none.
            TestHost* next = clips[pick(0, int(clips.size()) - 1)].host.get();
            auto padded = [](int v) { return (v + 15) & ~15; };
            if (next != current && padded(next->Width()) == padded(current->Width()) &&
                padded(next->Height()) == padded(current->Height()))
                engine.Flush();
            current = next;
        } else if (action <= 5) {
            const int track = pick(0, kTrackCount - 1);
            tracks[track] = pick(kTrackMinima[track], kTrackMaxima[track]);
            check = pick(0, 2);
            current->trackValues = tracks;
            current->checkValues[0] = check;
            current->Update(engine);
        }
        current->trackValues = tracks;
        current->checkValues[0] = check;
        const int n = pick(0, current->FrameCount() - 1);
        current->Process(engine, n);
        const auto output = current->Output();
        ASSERT_TRUE(current->GuardsIntact()) << "call " << call;

        current->Update(fresh);  // empties fresh's cache
        current->Process(fresh, n);
        const auto expected = current->Output();
        ASSERT_EQ(0, std::memcmp(output.data(), expected.data(), output.size() * sizeof(YcPixel)))
            << "call " << call << ", frame " << n << " of " << current->FrameCount() << ", " << current->Width()
            << "x" << current->Height();
    }
    engine.Exit();
    fresh.Exit();
}

}  // namespace
}  // namespace quorvane
