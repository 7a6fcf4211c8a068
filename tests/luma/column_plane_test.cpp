// Column transforms and the layout of the column planes.
#include "engine/luma/column_plane.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "engine/driver/engine.h"
#include "engine/driver/level_context.h"
#include "engine/luma/reference_luma.h"
#include "luma_test_support.h"
#include "engine_internals.h"

namespace quorvane {
namespace {

using testing::Guarded;

// One kernel choice. Its level and scalar flag pick the kernel set through LumaKernelsFor and, for
// synthesis, the path through KernelPathFor, so each test below sends the same data through all
// four entries of kPaths.
struct Path {
    const char* name;
    int level;
    bool scalar;
    const LumaKernels& Kernels() const { return LumaKernelsFor(level, scalar); }
};
const Path kPaths[] = {{"level 1", 1, false}, {"level 2", 2, false}, {"scalar", 1, true}, {"scalar pairwise", 2, true}};

TEST(ColumnTransform, ZerosStayZeros) {
    for (const Path& path : kPaths) {
        Guarded<float> column(kColumnFloats), scratch(kColumnFloats);
        std::fill(column.data(), column.data() + kColumnFloats, 0.0f);
        // AnalyzeColumn takes only the step kernels, while SynthesizeColumn takes the whole set
        // plus a path. Zero input must come back exactly zero from both, with no rounding residue.
        AnalyzeColumn(path.Kernels().steps, column.data(), scratch.data());
        for (int i = 0; i < kColumnFloats; ++i) ASSERT_EQ(column[i], 0.0f) << path.name << " " << i;
        SynthesizeColumn(path.Kernels(), KernelPathFor(path.level, path.scalar), column.data(), scratch.data());
        for (int i = 0; i < kColumnFloats; ++i) ASSERT_EQ(column[i], 0.0f) << path.name << " " << i;
    }
}

// Three levels put 2 sqrt 2 times a constant into the 140 low coefficients
// and nothing into the high bands.
TEST(ColumnTransform, ConstantGoesToTheLowBand) {
    for (const Path& path : kPaths)
        for (float c : {1.0f, -300.0f, 131068.0f}) {
            Guarded<float> column(kColumnFloats), scratch(kColumnFloats);
            std::fill(column.data(), column.data() + kColumnFloats, c);
            AnalyzeColumn(path.Kernels().steps, column.data(), scratch.data());
            // kColumnFloats is 1120 (pinned by the loader test below), and three halvings leave
            // 1120 / 8 = 140 low coefficients. The tolerance scales with the constant: about 0.26
            // at 131068, which is 4 · 32767.
            for (int i = 0; i < 140; ++i)
                ASSERT_NEAR(column[i], 2.8284271f * c, 2e-6f * std::fabs(c)) << path.name << " " << i;
            for (int i = 140; i < kColumnFloats; ++i)
                ASSERT_NEAR(column[i], 0.0f, 1e-6f * std::fabs(c)) << path.name << " " << i;
            // The guards show that analysis stayed inside its column and its scratch, even at the
            // largest constant.
            EXPECT_TRUE(column.GuardsIntact());
            EXPECT_TRUE(scratch.GuardsIntact());
        }
}

// Synthesis undoes analysis to well within one unit for samples of four
// times the full 16-bit range: the temporal stage may pass coefficients
// through unchanged, and they must come back as the samples they were.
TEST(ColumnTransform, RoundTripRestoresTheSamples) {
    const uint32_t seed = testing::TestSeed();
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> sample(-32768, 32767);
    for (const Path& path : kPaths) {
        float worst = 0;
        for (int round = 0; round < 20; ++round) {
            Guarded<float> column(kColumnFloats), scratch(kColumnFloats);
            std::vector<float> original(kColumnFloats);
            // Samples run from -131072 to 131068, the range a column holds after the loader's
            // factor of four.
            for (float& v : original) v = float(4 * sample(rng));
            std::copy(original.begin(), original.end(), column.data());
            AnalyzeColumn(path.Kernels().steps, column.data(), scratch.data());
            SynthesizeColumn(path.Kernels(), KernelPathFor(path.level, path.scalar), column.data(), scratch.data());
            for (int i = 0; i < kColumnFloats; ++i) worst = std::max(worst, std::fabs(column[i] - original[i]));
            ASSERT_TRUE(column.GuardsIntact());
            ASSERT_TRUE(scratch.GuardsIntact());
        }
        // The worst error over all 20 rounds must stay under an eighth, well inside the one unit a
        // sample may not move by.
        EXPECT_LT(worst, 0.125f) << path.name;
    }
}

// One field: margins of the edge rows' detail unscaled, samples times four,
// for the tallest, a middle and the smallest frame.
TEST(LoadFieldColumn, MarginsAndSamples) {
    for (int height : {1088, 480, 16}) {
        // With kColumnFloats at 1120, a 1088-row frame leaves 8 margin floats at each end of a
        // field's half column (544 samples + 16 = 560). A 480-row frame leaves 160.
        const int margin = (kColumnFloats - height) / 4, count = height / 2, step = 3200;
        auto value = [](int y) { return int16_t(y * 60 - 32640); };  // every row its own, full range
        std::vector<int16_t> image(size_t(height) * 1600 * 3, 0x7777);
        // Only the luma of cell 5 is set in each row, and the offset 15 below is 3 · 5. The other
        // values keep 0x7777 and must not reach the column.
        for (int y = 0; y < height; ++y) image[size_t(y) * 4800 + 3 * 5] = value(y);
        for (int field : {0, 1}) {
            Guarded<float> half(kHalfColumnFloats);
            // Adding field · 4800 starts the read at that field's first row, which is row 0 or row
            // 1.
            LoadFieldColumn(image.data() + field * 4800 + 15, count, margin, step, half.data());
            const float top = value(field), bottom = value(height - 2 + field);
            for (int i = 0; i < margin; ++i) {
                ASSERT_EQ(half[i], top) << height << " top " << i;
                ASSERT_EQ(half[margin + count + i], bottom) << height << " bottom " << i;
            }
            for (int k = 0; k < count; ++k)
                ASSERT_EQ(half[margin + k], 4.0f * float(value(2 * k + field))) << height << " sample " << k;
            EXPECT_TRUE(half.GuardsIntact());
        }
    }
    // These two equalities pin kColumnFloats at 1120, the figure the margin arithmetic above
    // relies on.
    EXPECT_EQ((kColumnFloats - 1088) / 4, 8);
    EXPECT_EQ((kColumnFloats - 480) / 4, 160);
}

// The block form gives each of its columns what the one-column form gives.
TEST(LoadFieldColumn, BlockMatchesSingleColumns) {
    const int height = 480, margin = (kColumnFloats - height) / 4, step = 3200;
    std::vector<int16_t> image(size_t(height) * 4800);
    std::mt19937 rng(3);
    for (int y = 0; y < height; ++y)
        for (int i = 0; i < 3 * 32; ++i) image[size_t(y) * 4800 + i] = testing::EdgyValue(rng);
    for (int field : {0, 1}) {
        const int16_t* source = image.data() + field * 4800 + 3 * 16;
        Guarded<float> block(size_t(kFieldColumnBlock) * kColumnFloats), single(kHalfColumnFloats);
        // The block form writes its kFieldColumnBlock columns kColumnFloats floats apart, and
        // block column c reads cell 16 + c. Only the first kHalfColumnFloats of each column are
        // compared.
        LoadFieldColumnBlock(source, height / 2, margin, step, block.data());
        for (int c = 0; c < kFieldColumnBlock; ++c) {
            LoadFieldColumn(source + 3 * c, height / 2, margin, step, single.data());
            EXPECT_EQ(std::memcmp(block.data() + c * kColumnFloats, single.data(), kHalfColumnFloats * sizeof(float)),
                      0)
                << "field " << field << " column " << c;
        }
        EXPECT_TRUE(block.GuardsIntact());
    }
}

// A whole plane from a detail image: the frame's columns, once synthesised
// again, hold each field's samples between its margins; the margin columns
// repeat the first and last frame column float for float; nothing is left
// unwritten.
TEST(BuildColumnPlane, LayoutAndMarginColumns) {
    Engine engine;
    engine.Init();
    ASSERT_TRUE(EngineInternals::Memory(engine).Allocated());
    const WorkingMemory& memory = EngineInternals::Memory(engine);
    std::vector<std::pair<int, int>> sizes = {{16, 16}, {720, 480}};
    if (!testing::kEmulated) sizes.push_back({1440, 1088});
    const int slot = 3;
    for (const auto& [width, height] : sizes) {
        SCOPED_TRACE(::testing::Message() << width << "x" << height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                memory.detailImage[slot][size_t(y) * kImageRowValues + 3 * x] =
                    int16_t(testing::Hash(x, y) % 65536 - 32768);
        // A NaN fill makes any float that BuildColumnPlane leaves unwritten fail the check below.
        // Without it, a value left from an earlier size or path could pass.
        std::fill(memory.columnPlane[slot], memory.columnPlane[slot] + kPlaneFloats, std::nanf(""));
        for (const Path& path : kPaths) {
            SCOPED_TRACE(path.name);
            const StageContext context = StageContextFor(memory, path.level, path.scalar);
            BuildColumnPlane(context, slot, GeometryOf(width, height));
            const float* plane = memory.columnPlane[slot];
            // m is the number of margin columns on each side, and p is the field margin. For 720 x
            // 480, p = (1120 - 480) / 4 = 160.
            const int m = (kPlaneColumns - width) / 2, p = (kColumnFloats - height) / 4;
            for (size_t i = 0; i < size_t(kPlaneFloats); ++i) ASSERT_FALSE(std::isnan(plane[i])) << "float " << i;
            for (int c = 0; c < kPlaneColumns; ++c) {
                // Each plane column must equal the frame column it clamps to. Left margins copy
                // column m, right margins copy column m + width - 1, and frame columns compare
                // with themselves.
                const int source = c < m ? m : c >= m + width ? m + width - 1 : c;
                ASSERT_EQ(std::memcmp(plane + size_t(c) * kColumnFloats, plane + size_t(source) * kColumnFloats,
                                      kColumnFloats * sizeof(float)),
                          0)
                    << "column " << c;
            }
            // Under emulation only every seventh column, counting back from the last, is
            // synthesised again; natively every column is.
            for (int j = width - 1; j >= 0; j -= testing::kEmulated ? 7 : 1) {
                std::vector<float> column(plane + size_t(m + j) * kColumnFloats,
                                          plane + size_t(m + j + 1) * kColumnFloats);
                // Synthesis works on a copy, so the plane stays as BuildColumnPlane wrote it. The
                // engine's column scratch serves as scratch.
                SynthesizeColumn(path.Kernels(), KernelPathFor(path.level, path.scalar), column.data(), memory.columnScratch);
                auto d = [&](int y) { return float(memory.detailImage[slot][size_t(y) * kImageRowValues + 3 * j]); };
                for (int f : {0, 1}) {
                    // Each plane column holds the two fields as consecutive halves of
                    // kHalfColumnFloats, field 0 first.
                    const float* half = column.data() + kHalfColumnFloats * f;
                    for (int i = 0; i < p; ++i) {
                        // The tolerance of 0.125 is the round-trip bound from the transform test
                        // above.
                        ASSERT_NEAR(half[i], d(f), 0.125f) << "top margin " << f << " " << i;
                        ASSERT_NEAR(half[p + height / 2 + i], d(height - 2 + f), 0.125f) << "bottom margin " << i;
                    }
                    for (int k = 0; k < height / 2; ++k)
                        ASSERT_NEAR(half[p + k], 4 * d(2 * k + f), 0.125f) << "field " << f << " sample " << k;
                }
            }
        }
    }
    // Exit releases the working memory that Init allocated for the images and planes used here.
    engine.Exit();
}

}  // namespace
}  // namespace quorvane
