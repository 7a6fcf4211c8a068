// Clips too short for the window: no value may come from a slot that holds
// no frame of the clip. Every slot is poisoned first, so a stray read shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "engine/driver/engine.h"
#include "synthetic_clip.h"
#include "test_clip.h"
#include "engine_internals.h"

namespace quorvane {
namespace {

using testing::TestClip;

// The clips below are 24x18 (32x32 padded): poisoning the first 64 image
// rows and every plane covers all that a stage could read for them.
void Poison(Engine& engine) {
    const size_t imageValues = size_t(64) * kImageRowValues;
    for (int s = 0; s < kCacheSlots; ++s) {
        std::fill(EngineInternals::Memory(engine).smoothImage[s], EngineInternals::Memory(engine).smoothImage[s] + imageValues, int16_t{7000});
        std::fill(EngineInternals::Memory(engine).detailImage[s], EngineInternals::Memory(engine).detailImage[s] + imageValues, int16_t{-7000});
        std::fill(EngineInternals::Memory(engine).columnPlane[s], EngineInternals::Memory(engine).columnPlane[s] + kPlaneFloats, 30000.0f);
    }
}

TEST(ShortClips, EveryRadiusReadsOnlyFramesOfTheClip) {
    Engine engine;
    ASSERT_EQ(engine.Init(), 1);
    for (int frames : {1, 2, 3}) {
        for (int radius = 1; radius <= 3; ++radius) {
            for (int anime : {0, 1}) {
                SCOPED_TRACE(::testing::Message() << frames << " frames, radius " << radius << " anime " << anime);
                Poison(engine);
                engine.Flush();
                TestClip clip(24, 18, frames);
                clip.Fill([](int n, int x, int y) { return testing::CleanPixel(n, x, y); });
                clip.SetTrack(0, radius);
                clip.controls.anime = anime;
                clip.Configure(engine);
                for (int n = 0; n < frames; ++n) {
                    clip.Filter(engine, n);
                    for (int y = 0; y < 18; ++y)
                        for (int x = 0; x < 24; ++x) {
                            const YcPixel o = clip.OutputPixel(x, y), in = clip.ClipPixel(n, x, y);
                            // Clean, slowly moving content: the output stays close to the input.
                            ASSERT_LE(std::abs(o.y - in.y), 64) << n << " " << x << "," << y;
                            ASSERT_LE(std::abs(o.cb - in.cb), 64) << n << " " << x << "," << y;
                            ASSERT_LE(std::abs(o.cr - in.cr), 64) << n << " " << x << "," << y;
                        }
                    ASSERT_TRUE(clip.GuardsIntact());
                }
            }
        }
    }
    engine.Exit();
}

}  // namespace
}  // namespace quorvane
