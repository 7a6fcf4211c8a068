// The driver: admission, the window's pictures asked for, the cache rules;
// and through the plug-in's adapter, the host's fetch sequence and its
// frame record left as it came.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <cstdlib>

#include "engine/chroma/chroma_kernels.h"
#include "engine/dispatch/simd_level.h"
#include "engine/driver/engine.h"
#include "engine/temporal/temporal_kernels.h"
#include "engine_internals.h"
#include "test_clip.h"
#include "plugin/host_adapter.h"
#include "test_host.h"

namespace quorvane {
namespace {

using testing::HostCall;
using testing::TestClip;
using testing::TestHost;

// Each test starts from a freshly initialised engine (Init must return 1), and Exit runs even
// after a failed assertion.
class DriverTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(engine.Init(), 1); }
    void TearDown() override { engine.Exit(); }

    // Luma depends on the frame number and the position, so a wrong frame or a shifted pixel shows
    // in the output.
    static YcPixel Pattern(int n, int x, int y) { return YcPixel{int16_t(n * 50 + x + y), int16_t(x - y), int16_t(n)}; }

    // Trackbar 0 sets the window's radius, and Configure must follow the fill so the engine sees
    // this clip's geometry.
    std::unique_ptr<TestClip> MakeClip(int width, int height, int frames, int radius) {
        auto clip = std::make_unique<TestClip>(width, height, frames);
        clip->Fill(Pattern);
        clip->SetTrack(0, radius);
        clip->Configure(engine);
        return clip;
    }

    std::unique_ptr<TestHost> MakeHost(int width, int height, int frames, int radius) {
        auto host = std::make_unique<TestHost>(width, height, frames);
        host->Fill(Pattern);
        host->SetTrack(0, radius);
        host->Update(engine);
        return host;
    }

    Engine engine;
};

TEST_F(DriverTest, ClipStartFetchesWindowInOrderWithPrepareFetch) {
    auto host = MakeHost(32, 16, 10, 3);
    EXPECT_EQ(host->Process(engine, 0), 1);
    // Radius 3 at frame 0 gives the window 0..3, four frames, each fetched as a PrepareFetch
    // followed by a FetchFrame, so eight calls.
    ASSERT_EQ(host->calls.size(), 8u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(host->calls[2 * i], (HostCall{HostCall::kPrepareFetch, host->MaxWidth(), host->MaxHeight(), 3, 0}));
        // The host's edit handle is passed through unchanged.
        EXPECT_EQ(host->calls[2 * i + 1], (HostCall{HostCall::kFetchFrame, i, 1}));
    }
    host->ClearLog();
    host->Process(engine, 1);
    // Moving to frame 1 needs only frame 4, because 0..3 are still cached.
    EXPECT_EQ(host->FetchedFrames(), (std::vector<int32_t>{4}));
}

TEST_F(DriverTest, WindowStopsAtClipEnd) {
    auto clip = MakeClip(16, 16, 6, 2);
    clip->Filter(engine, 5);
    // Radius 2 at the last frame, 5, clips the window to 3..5; a one-frame clip asks for frame 0
    // once, and the repeat asks nothing.
    EXPECT_EQ(clip->asked, (std::vector<int32_t>{3, 4, 5}));
    auto single = MakeClip(16, 16, 1, 3);
    single->Filter(engine, 0);
    single->Filter(engine, 0);
    EXPECT_EQ(single->asked, (std::vector<int32_t>{0}));
}

TEST_F(DriverTest, SharedSlotsAreReloaded) {
    auto clip = MakeClip(16, 16, 30, 3);
    clip->Filter(engine, 12);
    clip->ClearLog();
    clip->Filter(engine, 20);
    // Frame 12's window, 9..15, shares no frame with frame 20's, 17..23, so all seven are fetched
    // again.
    EXPECT_EQ(clip->asked, (std::vector<int32_t>{17, 18, 19, 20, 21, 22, 23}));
}

TEST_F(DriverTest, EveryEmptyingRefetchesTheWholeWindow) {
    auto clip = MakeClip(16, 16, 10, 1);
    clip->Filter(engine, 4);
    for (int way = 0; way < 2; ++way) {
        clip->ClearLog();
        if (way == 0) {
            // Changing trackbar 7 with a reconfigure, or an explicit Flush, must empty the cache:
            // the window 3..5 is fetched whole again.
            clip->SetTrack(7, 10);  // only a colour trackbar changes
            clip->Configure(engine);
        } else {
            engine.Flush();
        }
        clip->Filter(engine, 4);
        EXPECT_EQ(clip->asked, (std::vector<int32_t>{3, 4, 5})) << way;
    }
}

TEST_F(DriverTest, FrameSizeChangeWithoutUpdateEmptiesTheCache) {
    auto small = MakeClip(32, 32, 10, 1);
    small->Filter(engine, 4);
    auto large = std::make_unique<TestClip>(48, 32, 10);
    large->SetTrack(0, 1);
    large->Filter(engine, 4);  // no update in between
    // The engine was configured for 32 x 32, and a 48 x 32 clip with no Configure in between still
    // gets a full refetch.
    EXPECT_EQ(large->asked, (std::vector<int32_t>{3, 4, 5}));
    large->ClearLog();
    large->Filter(engine, 5);
    // Frame 5 then needs only frame 6, showing the refetched frames were kept at the new size.
    EXPECT_EQ(large->asked, (std::vector<int32_t>{6}));
    // Same padded size (33 pads to 48): the slots stay valid.
    auto similar = std::make_unique<TestClip>(33, 32, 10, 48, 32);
    // A 33-wide frame pads to 48 like the last one, so frames 4..6 are still cached and nothing is
    // asked.
    similar->Filter(engine, 5);
    EXPECT_TRUE(similar->asked.empty());
}

TEST_F(DriverTest, OversizeFramesAreClearedAcrossTheStride) {
    struct Case {
        int width, height;
    };
    // Each case goes past 1440 x 1080 by one pixel on one side, inside a 1456 x 1096 buffer.
    for (const Case c : {Case{1441, 1080}, Case{1440, 1081}}) {
        TestHost host(c.width, c.height, 3, 1456, 1096);
        host.Fill([](int, int, int) { return YcPixel{7, 8, 9}; });
        host.Update(engine);
        host.PrepareFrame(1);
        // Make the row beyond `height` recognisable: it must stay.
        YcPixel* edit = host.EditBuffer();
        // A marker in the first row past the height must survive, proving the clearing stops at
        // the frame's last row.
        edit[size_t(c.height) * 1456] = {1, 2, 3};
        // Oversize frames are cleared without any host fetch, and the reported width and height
        // are left as they came.
        EXPECT_EQ(ProcessForHost(engine, host.Record(), &host.Info()), 1);
        EXPECT_TRUE(host.calls.empty());
        EXPECT_EQ(host.Info().width, c.width);
        EXPECT_EQ(host.Info().height, c.height);
        // Every pixel of every row up to the height is zero across the whole stride, not only the
        // frame's width.
        for (size_t i = 0; i < size_t(c.height) * 1456; ++i) ASSERT_EQ(edit[i].y | edit[i].cb | edit[i].cr, 0) << i;
        EXPECT_EQ(edit[size_t(c.height) * 1456].y, 1);
    }
}

TEST_F(DriverTest, NoUsableSseClearsEveryFrame) {
    // Level 0 is what init settles on without usable SSE.
    ASSERT_EQ(engine.Init(EngineConfig{.levelCap = 0}), 1);
    EXPECT_EQ(engine.Level(), 0);
    auto clip = MakeClip(16, 16, 3, 1);
    clip->Filter(engine, 1);
    // At level 0 nothing is fetched and the output is all zeros.
    EXPECT_TRUE(clip->asked.empty());
    for (const YcPixel& p : clip->Output()) ASSERT_EQ(p.y | p.cb | p.cr, 0);
}

// The mask the engine settles on picks level 3's tables: the AVX-512 forms
// unless the configuration or QUORVANE_SIMD=avx2 lowers them away.
TEST_F(DriverTest, MaskLowersLevel3ToItsAvx2Forms) {
    if (ProcessSimdLevel() < 3) GTEST_SKIP() << "no level 3 here";
    // Checks that the engine's stage context points at level 3's chroma and temporal tables for
    // the given AVX-512 choice, and takes the wide planar path.
    auto tablesTaken = [this](bool avx512) {
        const StageContext context = EngineInternals::Context(engine);
        return engine.Level() == 3 && &context.chroma == &ChromaKernelsFor(3, false, avx512) &&
               &context.temporal == &TemporalKernelsFor(3, false, avx512) && context.path == KernelPath::kPlanarWide;
    };
    // By default the AVX-512 forms are taken only when they are usable and the process mask
    // includes them.
    EXPECT_TRUE(tablesTaken(Avx512Usable() && TakesAvx512(ProcessSimdMask())));
    ASSERT_EQ(engine.Init(EngineConfig{.simdMask = kSimdAll & ~kSimdAvx512}), 1);
    EXPECT_TRUE(tablesTaken(false));
#if !defined(_WIN32)
    // Runs only when the variable is unset, so a value set by the user is neither overwritten nor
    // removed; it is read during Init and cleared right after.
    if (!std::getenv("QUORVANE_SIMD")) {
        setenv("QUORVANE_SIMD", "avx2", 1);
        ASSERT_EQ(engine.Init(), 1);
        unsetenv("QUORVANE_SIMD");
        EXPECT_TRUE(tablesTaken(false));
    }
#endif
    // A mask with only SSE and SSE3 settles the engine at level 2.
    ASSERT_EQ(engine.Init(EngineConfig{.simdMask = kSimdSse | kSimdSse3}), 1);
    EXPECT_EQ(engine.Level(), 2);
}

TEST_F(DriverTest, HostSizesRestoredAfterPadding) {
    // 30 x 20 is padded internally to 32 x 32, yet the host's record must show 30 x 20 again
    // afterwards with its guards reported intact.
    auto host = MakeHost(30, 20, 3, 1);
    host->Process(engine, 0);
    EXPECT_EQ(host->Info().width, 30);
    EXPECT_EQ(host->Info().height, 20);
    EXPECT_TRUE(host->GuardsIntact());
}

}  // namespace
}  // namespace quorvane
