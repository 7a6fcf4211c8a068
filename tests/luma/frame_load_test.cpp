// Loading a frame into a slot: band split and column plane together, on the
// SIMD kernels and on the scalar twins.
#include "engine/luma/frame_load.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/dispatch/simd_level.h"
#include "engine/lifecycle/slot_layout.h"
#include "engine/driver/engine.h"
#include "engine/driver/level_context.h"
#include "luma_test_support.h"
#include "engine_internals.h"

namespace quorvane {
namespace {

uint64_t Fnv1a(const void* data, size_t bytes, uint64_t hash = 1469598103934665603ull) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < bytes; ++i) hash = (hash ^ p[i]) * 1099511628211ull;
    return hash;
}

// The frame area of both images and the whole plane of a slot.
uint64_t SlotHash(const WorkingMemory& memory, int slot, int width, int height) {
    uint64_t hash = Fnv1a(memory.columnPlane[slot], size_t(kPlaneBytes));
    for (int y = 0; y < height; ++y) {
        hash = Fnv1a(memory.smoothImage[slot] + size_t(y) * kImageRowValues, size_t(width) * 6, hash);
        hash = Fnv1a(memory.detailImage[slot] + size_t(y) * kImageRowValues, size_t(width) * 6, hash);
    }
    return hash;
}

// A slot loaded at the wide level (planar images, a plane without margin
// columns) against one loaded by the scalar twins (interleaved): the same
// frame columns, and every cell's values that the planar layout keeps.
void ExpectPlanarSlotHoldsTheSameCells(const WorkingMemory& memory, int planar, int interleaved, int width,
                                       int height) {
    const size_t first = size_t(kPlaneColumns - width) / 2 * kColumnFloats;
    EXPECT_EQ(std::memcmp(memory.columnPlane[planar] + first, memory.columnPlane[interleaved] + first,
                          size_t(width) * kColumnFloats * sizeof(float)),
              0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int k = 0; k < 3; ++k) {
                const size_t row = size_t(y) * kImageRowValues;
                const size_t i = row + size_t(SlotValueIndex(SlotRow::kInterleaved, x, k));
                ASSERT_EQ(memory.smoothImage[planar][row + size_t(SlotValueIndex(SlotRow::kPlanarSmooth, x, k))],
                          memory.smoothImage[interleaved][i])
                    << x << "," << y << " component " << k;
                if (k > 0) {
                    ASSERT_EQ(memory.detailImage[planar][row + size_t(SlotValueIndex(SlotRow::kPlanarDetail, x, k))],
                              memory.detailImage[interleaved][i])
                        << x << "," << y << " component " << k;
                }
            }
}

class FrameLoad : public ::testing::Test {
protected:
    void SetUp() override {
        engine.Init();
        ASSERT_TRUE(EngineInternals::Memory(engine).Allocated());
    }
    void TearDown() override { engine.Exit(); }

    bool Load(int variant, bool scalar, int slot, const YcPixel* pixels, int width, int height, int stride,
              bool wide = false) {
        const StageContext context = StageContextFor(EngineInternals::Memory(engine), wide ? 3 : variant + 1, scalar);
        return LoadFrameIntoSlot(context, slot, pixels, GeometryOf(width, height), stride);
    }

    Engine engine;
};

// Both kernel variants, and the wide level standing in for variant 1 where
// the processor has it: the SIMD load and the scalar load of the same frame
// leave the same bits in the slot, images and plane alike.
TEST_F(FrameLoad, SimdAndScalarLoadsAgree) {
    std::vector<std::pair<int, int>> sizes = {{16, 16}, {48, 32}};
    if (!testing::kEmulated) sizes.insert(sizes.end(), {{720, 480}, {1440, 1088}});
    const int levels = DetectSimdLevel() >= 3 ? 3 : 2;
    for (const auto& [width, height] : sizes)
        for (int level = 1; level <= levels; ++level) {
            const int variant = KernelVariant(level);
            const uint32_t seed = testing::TestSeed();
            SCOPED_TRACE(::testing::Message() << width << "x" << height << " level " << level << " seed " << seed);
            std::mt19937 rng(seed);
            testing::FencedPicture picture(width, height);
            for (size_t i = 0; i < picture.size(); ++i)
                picture.data()[i] = {testing::EdgyValue(rng), testing::EdgyValue(rng), testing::EdgyValue(rng)};
            ASSERT_TRUE(Load(variant, false, 2, picture.data(), width, height, width, level == 3));
            ASSERT_TRUE(Load(variant, true, 5, picture.data(), width, height, width));
            if (level == 3)
                ExpectPlanarSlotHoldsTheSameCells(EngineInternals::Memory(engine), 2, 5, width, height);
            else
                EXPECT_EQ(SlotHash(EngineInternals::Memory(engine), 2, width, height), SlotHash(EngineInternals::Memory(engine), 5, width, height));
        }
}

// Stored results of one fixed frame, so that a change in what a load
// computes shows even where SIMD and scalar change together, and the 32-bit
// and 64-bit builds are held to the same bits.
TEST_F(FrameLoad, FixedFrameGivesStoredResult) {
    const int width = 64, height = 32, stride = 70;
    std::vector<YcPixel> source(size_t(stride) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < stride; ++x) {
            const uint32_t h = testing::Hash(x, y, 17);
            source[size_t(y) * stride + x] = {int16_t(h & 0xFFFF), int16_t(int(h >> 16) % 4096 - 2048),
                                              int16_t((x * 37 + y * 11) % 900)};
        }
    const uint64_t expected[2] = {9636150173378460203ull, 5718460189872720446ull};
    for (int variant : {0, 1}) {
        ASSERT_TRUE(Load(variant, false, 0, source.data(), width, height, stride));
        EXPECT_EQ(SlotHash(EngineInternals::Memory(engine), 0, width, height), expected[variant]) << "variant " << variant;
    }
}

// Sizes the slot cannot hold never get a geometry; a picture that is missing
// or narrower than the frame is refused, and the slot keeps its earlier
// frame bit for bit.
TEST_F(FrameLoad, RefusesWhatTheSlotCannotHold) {
    const std::pair<int, int> outside[] = {{0, 16},    {16, 0},  {-16, 16}, {1456, 16},
                                           {16, 1104}, {24, 16}, {16, 40}};
    for (const auto& [width, height] : outside) EXPECT_FALSE(GeometryHolds(width, height)) << width << "x" << height;
    EXPECT_TRUE(GeometryHolds(1440, 1088));

    const int slot = 4;
    std::vector<YcPixel> source(size_t(64) * 16, YcPixel{1000, -20, 30});
    ASSERT_TRUE(Load(0, false, slot, source.data(), 32, 16, 32));
    const uint64_t before = SlotHash(EngineInternals::Memory(engine), slot, 1440, 1088);
    struct Case {
        int stride;
        bool picture;
    };
    for (const Case& c : {Case{31, true}, Case{32, false}}) {
        EXPECT_FALSE(Load(0, false, slot, c.picture ? source.data() : nullptr, 32, 16, c.stride))
            << "stride " << c.stride << (c.picture ? "" : ", no picture");
        EXPECT_EQ(SlotHash(EngineInternals::Memory(engine), slot, 1440, 1088), before);
    }
}

}  // namespace
}  // namespace quorvane
