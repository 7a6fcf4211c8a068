// Hosts that describe their pictures and records in ways a careful host
// would not: the filter must neither crash nor touch memory it was not given.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/dispatch/simd_level.h"
#include "engine/lifecycle/derived_params.h"
#include "engine/driver/engine.h"
#include "synthetic_clip.h"
#include "plugin/host_adapter.h"
#include "test_host.h"
#include "engine_internals.h"

namespace quorvane {
namespace {

using testing::TestHost;

bool SameFrames(const std::vector<YcPixel>& a, const std::vector<YcPixel>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(YcPixel)) == 0;
}

void FillNoisy(TestHost& host) {
    host.Fill([](int n, int x, int y) { return testing::NoisyPixel(n, x, y, 40); });
}

class HostileHostTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(engine.Init(), 1); }
    void TearDown() override { engine.Exit(); }
    Engine engine;
};

TEST_F(HostileHostTest, PicturesWithoutRoomForPaddingStillFilterIdentically) {
    struct Case {
        int width, height;
    };
    std::vector<Case> cases = {{40, 20}, {17, 33}, {16, 18}};
    if (!testing::kEmulated) cases.push_back({1440, 1080});
    for (const Case c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
        // Pictures exactly the frame's size, and pictures with room whose
        // area beyond the frame holds edge copies: the same frames result.
        TestHost tight(c.width, c.height, 4, c.width, c.height);
        TestHost roomy(c.width, c.height, 4);
        FillNoisy(tight);
        FillNoisy(roomy);
        for (TestHost* host : {&tight, &roomy}) host->SetTrack(0, 2);
        for (int n = 0; n < 4; ++n) {
            tight.Update(engine);
            tight.Process(engine, n);
            const auto fromTight = tight.Output();
            ASSERT_TRUE(tight.GuardsIntact()) << "frame " << n;
            EXPECT_EQ(tight.Info().width, c.width);
            EXPECT_EQ(tight.Info().height, c.height);
            roomy.Update(engine);
            roomy.Process(engine, n);
            ASSERT_TRUE(SameFrames(fromTight, roomy.Output())) << "frame " << n;
        }
    }
}

TEST_F(HostileHostTest, MissingPicturesLeaveTheFrameOrFallBackToTheCentre) {
    TestHost host(32, 16, 5);
    FillNoisy(host);
    host.SetTrack(0, 2);
    host.Update(engine);
    // The current frame cannot be fetched: it is handed back as it came.
    host.missingFrames = {2};
    host.Process(engine, 2);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) {
            const YcPixel a = host.EditPixel(x, y), b = host.ClipPixel(2, x, y);
            ASSERT_TRUE(a.y == b.y && a.cb == b.cb && a.cr == b.cr) << x << "," << y;
        }
    // A neighbour cannot be fetched: filtered all the same, and asked for again next time.
    engine.Flush();
    host.missingFrames = {3};
    host.ClearLog();
    host.Process(engine, 2);
    EXPECT_EQ(host.FetchedFrames(), (std::vector<int32_t>{0, 1, 2, 3, 4}));
    host.missingFrames.clear();
    host.ClearLog();
    host.Process(engine, 2);
    EXPECT_EQ(host.FetchedFrames(), (std::vector<int32_t>{3}));
    EXPECT_TRUE(host.GuardsIntact());
}

TEST_F(HostileHostTest, EmptyOrInconsistentFramesAreLeftAlone) {
    struct Case {
        int width, height, maxWidth, maxHeight;
    };
    for (const Case c : {Case{0, 16, 16, 16}, Case{16, 0, 16, 16}, Case{-5, 16, 16, 16}, Case{16, -1, 16, 16},
                         Case{24, 16, 16, 16}, Case{16, 24, 16, 16}}) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " in " << c.maxWidth << "x" << c.maxHeight);
        TestHost host(16, 16, 2, 16, 16);
        FillNoisy(host);
        host.Update(engine);
        host.PrepareFrame(0);
        host.Info().width = c.width;
        host.Info().height = c.height;
        host.Info().maxWidth = c.maxWidth;
        host.Info().maxHeight = c.maxHeight;
        EXPECT_EQ(ProcessForHost(engine, host.Record(), &host.Info()), 1);
        EXPECT_TRUE(host.calls.empty());
        EXPECT_EQ(host.EditPixel(5, 5).y, host.ClipPixel(0, 5, 5).y);
        EXPECT_TRUE(host.GuardsIntact());
    }
}

// A host that gives every picture in one buffer, each fetch writing its
// picture over the last one.
class OneBufferSource final : public FrameSource {
public:
    explicit OneBufferSource(testing::TestClip& clip)
        : clip_(clip), buffer_(size_t(clip.Stride()) * size_t(clip.Rows())) {}
    const YcPixel* Picture(int32_t k) override {
        const YcPixel* picture = clip_.Picture(k);
        if (!picture) return nullptr;
        std::copy(picture, picture + buffer_.size(), buffer_.begin());
        return buffer_.data();
    }
    bool FetchesBesideTheThreads() const override { return true; }

private:
    testing::TestClip& clip_;
    std::vector<YcPixel> buffer_;
};

TEST(OneBufferHost, EachPictureIsReadBeforeTheNextFetch) {
    struct Case {
        const char* name;
        EngineConfig config;
    };
    const Case cases[] = {{"own level", {}},
                          {"level 2", {.simdMask = kSimdSse | kSimdSse3}},
                          {"scalar twins", {.scalarKernels = true}}};
    for (const Case& c : cases)
        for (const int threads : {1, 4}) {
            SCOPED_TRACE(::testing::Message() << c.name << ", " << threads << " thread(s)");
            EngineConfig config = c.config;
            config.threads = threads;
            Engine engine;
            ASSERT_EQ(engine.Init(config), 1);
            testing::TestClip clip(64, 48, 12);
            clip.Fill([](int n, int x, int y) { return testing::NoisyPixel(n, x, y, 40); });
            clip.SetTrack(0, 3);
            // Frame 5 loads its whole window, frame 6 one frame more: first
            // from a picture per frame, then from the one buffer.
            std::vector<std::vector<YcPixel>> expected;
            clip.Configure(engine);
            for (const int n : {5, 6}) {
                clip.Filter(engine, n);
                expected.push_back(clip.Output());
            }
            OneBufferSource oneBuffer(clip);
            clip.Configure(engine);
            for (const int n : {5, 6}) {
                engine.Filter(clip.PrepareFrame(n), oneBuffer);
                EXPECT_TRUE(SameFrames(expected[size_t(n - 5)], clip.Output())) << "frame " << n;
            }
            engine.Exit();
        }
}

TEST(LifecycleOrder, CallbacksOutsideInitAndExit) {
    Engine engine;
    TestHost host(16, 16, 3);
    FillNoisy(host);
    // Before init: update derives values, process clears the frame.
    EXPECT_EQ(host.Update(engine), 1);
    EXPECT_EQ(engine.Flush(), 1);
    EXPECT_EQ(host.Process(engine, 1), 1);
    EXPECT_EQ(host.EditPixel(3, 3).y, 0);
    EXPECT_TRUE(host.calls.empty());
    // A process call right after init, before any update, still filters.
    ASSERT_EQ(engine.Init(), 1);
    Engine fresh;
    ASSERT_EQ(fresh.Init(), 1);
    host.Process(fresh, 1);
    const auto withoutUpdate = host.Output();
    host.Update(engine);
    host.Process(engine, 1);
    EXPECT_TRUE(SameFrames(withoutUpdate, host.Output()));
    fresh.Exit();
    // After exit: cleared again, and exit may come twice.
    EXPECT_EQ(engine.Exit(), 1);
    EXPECT_EQ(engine.Exit(), 1);
    host.Process(engine, 1);
    EXPECT_EQ(host.EditPixel(3, 3).y, 0);
}

// Exit, init again, and a frame before any update: the values are derived
// and the new gamma table built from the record, as after the first init.
TEST(LifecycleOrder, ReinitialisedEngineBuildsItsTablesBeforeItsFirstFrame) {
    TestHost host(16, 16, 3);
    FillNoisy(host);
    host.SetTrack(kTrackGamma, 17);
    host.SetTrack(kTrackGainCb, 40);
    Engine fresh;
    ASSERT_EQ(fresh.Init(), 1);
    host.Update(fresh);
    host.Process(fresh, 1);
    const auto expected = host.Output();
    fresh.Exit();

    Engine engine;
    ASSERT_EQ(engine.Init(), 1);
    host.Update(engine);
    engine.Exit();
    ASSERT_EQ(engine.Init(), 1);
    host.Process(engine, 1);
    EXPECT_TRUE(SameFrames(expected, host.Output()));
    engine.Exit();
}

TEST(LifecycleOrder, FailedAllocationClearsFrames) {
    Engine engine;
    EngineInternals::Level(engine) = 1;  // as if init had detected SSE but got no memory
    TestHost host(16, 16, 2);
    FillNoisy(host);
    host.Update(engine);
    EXPECT_EQ(host.Process(engine, 0), 1);
    for (const YcPixel& p : host.Output()) ASSERT_EQ(p.y | p.cb | p.cr, 0);
}

}  // namespace
}  // namespace quorvane
