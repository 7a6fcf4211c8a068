// The luma table of every level against the scalar table of the same level:
// each entry with a form of its own is run beside the scalar entry for the
// same operation on the same inputs, at the sizes the stages use.
#include "checkasm.h"

#include <cstring>

#include "engine/lifecycle/slot_layout.h"
#include "engine/lifecycle/working_memory.h"
#include "engine/luma/column_plane.h"
#include "engine/luma/luma_kernels.h"
#include "engine/luma/wavelet_kernels.h"

namespace quorvane {
namespace {

using checkasm::GuardedBuffer;
using checkasm::Rng;
using checkasm::SameBits;

void RandomColumn(Rng& rng, GuardedBuffer<float>& column, int n) {
    for (int i = 0; i < n; ++i) column[size_t(i)] = checkasm::AnySample(rng, 600000.0f);
}

std::string Size(const char* name, int value) { return std::string(name) + " " + std::to_string(value); }

TEST(LumaCheck, ColumnStepsAndLevels) {
    Rng rng("luma column steps and levels");
    checkasm::ForEachLevel([&](int level) {
        const LumaKernels& simd = LumaKernelsFor(level, false);
        const LumaKernels& scalar = LumaKernelsFor(level, true);
        // The three levels of the plug-in's columns and of the tool's tall
        // (1952) and 3840x2160 (2208) ones.
        constexpr int kLongest = 2208;
        GuardedBuffer<float> input(kLongest), out(kLongest), expected(kLongest);
        GuardedBuffer<float> shared(3 * kLongest / 2), before(kLongest);
        for (int round = 0; round < 12; ++round)
            for (int n : {kColumnFloats, kColumnFloats / 2, kColumnFloats / 4, 1952, 1952 / 2, 1952 / 4, kLongest,
                          kLongest / 2, kLongest / 4}) {
                const int m = n / 2;
                RandomColumn(rng, input, n);
                std::memcpy(before.data(), input.data(), before.size() * sizeof(float));
                // Analysis: the step, and the level that writes its halves
                // apart (here side by side, as the step has them).
                expected.Reset();
                scalar.steps.columnAnalysisStep(input.data(), n, expected.data());
                out.Reset();
                simd.steps.columnAnalysisStep(input.data(), n, out.data());
                EXPECT_TRUE(SameBits("columnAnalysisStep", Size("n", n), out, expected));
                if (simd.analysisLevel) {
                    out.Reset();
                    simd.analysisLevel(input.data(), n, out.data(), out.data() + m);
                    EXPECT_TRUE(SameBits("analysisLevel", Size("n", n), out, expected));
                }
                // Synthesis of m low and m high coefficients.
                expected.Reset();
                scalar.steps.columnSynthesisStep(input.data(), m, expected.data());
                out.Reset();
                simd.steps.columnSynthesisStep(input.data(), m, out.data());
                EXPECT_TRUE(SameBits("columnSynthesisStep", Size("m", m), out, expected));
                if (simd.synthesisLevel) {
                    out.Reset();
                    simd.synthesisLevel(input.data(), input.data() + m, m, out.data());
                    EXPECT_TRUE(SameBits("synthesisLevel", Size("m", m), out, expected));
                    // In place, as a column's first level runs it: the
                    // samples written from m floats before the high band.
                    shared.Reset();
                    std::memcpy(shared.data() + 2 * m, input.data() + m, size_t(m) * sizeof(float));
                    simd.synthesisLevel(input.data(), shared.data() + 2 * m, m, shared.data() + m);
                    EXPECT_EQ(std::memcmp(shared.data() + m, expected.data(), size_t(2 * m) * sizeof(float)), 0)
                        << "synthesisLevel in place, m " << m;
                }
                // The copies: every column store the plane build makes.
                expected.Reset();
                scalar.steps.copyFloats(expected.data(), input.data(), n);
                struct Copy {
                    const char* name;
                    CopyFloatsFn copy;
                };
                for (const Copy& copy : {Copy{"copyFloats", simd.steps.copyFloats},
                                         Copy{"storeColumn", simd.storeColumn},
                                         Copy{"streamColumn", simd.streamColumn}}) {
                    out.Reset();
                    copy.copy(out.data(), input.data(), n);
                    FenceStores_sse();
                    EXPECT_TRUE(SameBits(copy.name, Size("n", n), out, expected));
                }
                EXPECT_TRUE(SameBits("every entry", "input left as it was", input, before));
            }
    });
}

// A frame's pixels, drawn so that the band split's saturations (the full
// form saturates above 8191; detail and sums at the int16 limits) are hit
// exactly as well as missed.
void RandomFrame(Rng& rng, std::vector<YcPixel>& pixels) {
    static const int16_t kEdges[] = {0, 1, -1, 8191, 8192, 8193, -8192, -8193, 32767, 32766, -32768, -32767};
    for (YcPixel& p : pixels) {
        int16_t* values[3] = {&p.y, &p.cb, &p.cr};
        for (int16_t* v : values) *v = rng.Chance(40) ? rng.Pick(kEdges) : int16_t(rng.Int(-32768, 32767));
    }
}

struct SplitOutput {
    SplitOutput(int height, const EngineGeometry& engine)
        : smooth(size_t(height) * size_t(engine.ImageRowValues())),
          detail(size_t(height) * size_t(engine.ImageRowValues())), fieldRows(2 * size_t(engine.FieldRowBytes())) {}
    uint8_t* const* Rows() {
        rows[0] = fieldRows.data();
        rows[1] = fieldRows.data() + fieldRows.size() / 2;
        return rows;
    }
    GuardedBuffer<int16_t> smooth, detail;
    GuardedBuffer<uint8_t> fieldRows;
    uint8_t* rows[2];
};

// The cells a planar slot keeps, gathered back into the interleaved order
// (a detail row keeps Cb and Cr only; its Y values go to the luma blocks).
void Interleave(const GuardedBuffer<int16_t>& planar, SlotRow kind, int width, int height, int rowValues,
                GuardedBuffer<int16_t>& interleaved, const GuardedBuffer<int16_t>& reference) {
    interleaved.Reset();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int k = 0; k < 3; ++k) {
                const size_t row = size_t(y) * size_t(rowValues);
                const size_t to = row + size_t(SlotValueIndex(SlotRow::kInterleaved, x, k));
                interleaved[to] = kind == SlotRow::kPlanarDetail && k == 0
                                      ? reference.data()[to]
                                      : planar.data()[row + size_t(SlotValueIndex(kind, x, k))];
            }
}

TEST(LumaCheck, BandSplitAndPlaneLoads) {
    Rng rng("luma band split and plane loads");
    // Small frames in the plug-in's images and planes, and in the row and
    // column lengths of the tool's wide, tall and 3840x2160 geometries.
    struct FrameSize {
        int width, height;
        EngineGeometry engine;
    };
    const FrameSize sizes[] = {{16, 16, {}},
                               {48, 32, {}},
                               {64, 16, {}},
                               {32, 48, {}},
                               {48, 32, GeometryHolding(1920, 1080)},
                               {32, 48, GeometryHolding(1080, 1920)},
                               {64, 32, GeometryHolding(3840, 2160)}};
    checkasm::ForEachLevel([&](int level) {
        const LumaKernels& simd = LumaKernelsFor(level, false);
        const LumaKernels& scalar = LumaKernelsFor(level, true);
        for (const FrameSize& size : sizes) {
            const int w = size.width, h = size.height;
            const FrameGeometry g = GeometryOf(size.engine, w, h);
            const int rowValues = g.imageRowValues, n = g.columnFloats;
            const std::string what = std::to_string(w) + "x" + std::to_string(h) + " in rows of " +
                                     std::to_string(rowValues) + ", columns of " + std::to_string(n);
            std::vector<YcPixel> pixels(size_t(w) * h);
            RandomFrame(rng, pixels);
            SplitOutput expected(h, size.engine), out(h, size.engine);
            scalar.splitBands(pixels.data(), w, h, w, expected.smooth.data(), expected.detail.data(), expected.Rows(),
                              rowValues);
            simd.splitBands(pixels.data(), w, h, w, out.smooth.data(), out.detail.data(), out.Rows(), rowValues);
            EXPECT_TRUE(SameBits("splitBands smooth", what, out.smooth, expected.smooth));
            EXPECT_TRUE(SameBits("splitBands detail", what, out.detail, expected.detail));

            // The field column loads of the scalar table are the plane's
            // columns every other way of building them is held to.
            const int margin = g.fieldMargin, step = 2 * (rowValues / kCellValues);
            const size_t blockFloats = size_t(kFieldColumnBlock) * size_t(n);
            GuardedBuffer<float> columns(blockFloats), loaded(blockFloats);
            for (int j = 0; j < w; j += kFieldColumnBlock) {
                const int16_t* first = expected.detail.data() + kCellValues * j;
                loaded.Reset();
                scalar.loadFieldColumns(first, h / 2, margin, step, loaded.data(), n);
                scalar.loadFieldColumns(first + rowValues, h / 2, margin, step, loaded.data() + n / 2, n);
                columns.Reset();
                simd.loadFieldColumns(first, h / 2, margin, step, columns.data(), n);
                simd.loadFieldColumns(first + rowValues, h / 2, margin, step, columns.data() + n / 2, n);
                EXPECT_TRUE(SameBits("loadFieldColumns", what + " block " + std::to_string(j), columns, loaded));
            }

            const KernelPath path = KernelPathFor(level, false);
            if (path == KernelPath::kInterleaved32) continue;
            // The split that also fills luma blocks: the same images (in the
            // level's layout), and blocks that gather into the same columns.
            const std::ptrdiff_t stride = std::ptrdiff_t(h) * kLumaBlockCells + 8;
            for (bool stream : {false, true}) {
                SplitOutput split(h, size.engine);
                GuardedBuffer<int16_t> blocks(size_t(w / kLumaBlockCells) * size_t(stride));
                simd.splitBandsWithLuma(pixels.data(), w, h, w, split.smooth.data(), split.detail.data(), split.Rows(),
                                        LumaBlocks{blocks.data(), stride}, stream, rowValues, 0, h);
                const std::string how = what + (stream ? " streamed" : " cached");
                if (path == KernelPath::kPlanarWide) {
                    GuardedBuffer<int16_t> smooth(split.smooth.size()), detail(split.detail.size());
                    Interleave(split.smooth, SlotRow::kPlanarSmooth, w, h, rowValues, smooth, expected.smooth);
                    Interleave(split.detail, SlotRow::kPlanarDetail, w, h, rowValues, detail, expected.detail);
                    EXPECT_TRUE(SameBits("splitBandsWithLuma smooth", how, smooth, expected.smooth));
                    EXPECT_TRUE(SameBits("splitBandsWithLuma detail", how, detail, expected.detail));
                } else {
                    EXPECT_TRUE(SameBits("splitBandsWithLuma smooth", how, split.smooth, expected.smooth));
                    EXPECT_TRUE(SameBits("splitBandsWithLuma detail", how, split.detail, expected.detail));
                }
                EXPECT_TRUE(blocks.Intact()) << "splitBandsWithLuma wrote outside the luma blocks, " << how;
                for (int j = 0; j < w; j += kLumaBlockCells) {
                    const int16_t* first = expected.detail.data() + kCellValues * j;
                    loaded.Reset();
                    scalar.loadFieldColumns(first, h / 2, margin, step, loaded.data(), n);
                    scalar.loadFieldColumns(first + rowValues, h / 2, margin, step, loaded.data() + n / 2, n);
                    columns.Reset();
                    simd.gatherLumaBlock(blocks.data() + (j / kLumaBlockCells) * stride, h, margin, columns.data(),
                                         n);
                    EXPECT_TRUE(SameBits("gatherLumaBlock", how + " block " + std::to_string(j), columns, loaded));
                }
            }
        }
    });
}

// Each level runs forms of its own where the build has them, and the scalar
// tables run none; every entry a table's path calls is there.
TEST(LumaCheck, EachLevelSelectsItsOwnForms) {
    checkasm::ForEachLevel([&](int level) {
        const LumaKernels& simd = LumaKernelsFor(level, false);
        const LumaKernels& scalar = LumaKernelsFor(level, true);
        for (bool twins : {false, true}) {
            const LumaKernels& k = twins ? scalar : simd;
            const KernelPath path = KernelPathFor(level, twins);
            SCOPED_TRACE(twins ? "scalar" : "simd");
            EXPECT_TRUE(k.steps.columnAnalysisStep && k.steps.columnSynthesisStep && k.steps.copyFloats &&
                        k.storeColumn && k.streamColumn && k.splitBands && k.loadFieldColumns);
            if (path != KernelPath::kInterleaved32) {
                EXPECT_TRUE(k.analysisLevel && k.synthesisLevel && k.splitBandsWithLuma && k.gatherLumaBlock);
            }
            if (path == KernelPath::kPlanarWide) {
                EXPECT_TRUE(k.synthesizeColumnTo);
            }
        }
        EXPECT_EQ(KernelPathFor(level, true), KernelPath::kInterleaved32);
        EXPECT_NE(simd.steps.columnAnalysisStep, scalar.steps.columnAnalysisStep);
        EXPECT_NE(simd.steps.columnSynthesisStep, scalar.steps.columnSynthesisStep);
        EXPECT_NE(simd.splitBands, scalar.splitBands);
        EXPECT_FALSE(scalar.analysisLevel || scalar.synthesisLevel || scalar.splitBandsWithLuma ||
                     scalar.gatherLumaBlock || scalar.synthesizeColumnTo);
        if (level == 1) return;
        // The pairwise sums from level 2 on, in the step and the twin alike.
        const LumaKernels& below = LumaKernelsFor(level - 1, false);
        EXPECT_NE(scalar.steps.columnAnalysisStep, LumaKernelsFor(1, true).steps.columnAnalysisStep);
        if (level == 2) {
            EXPECT_NE(simd.steps.columnAnalysisStep, below.steps.columnAnalysisStep);
            EXPECT_NE(simd.steps.columnSynthesisStep, below.steps.columnSynthesisStep);
        }
        if (simd.analysisLevel) {
            EXPECT_NE(simd.analysisLevel, below.analysisLevel);
        }
        if (level == 3) {
            EXPECT_NE(simd.synthesisLevel, below.synthesisLevel);
            EXPECT_NE(simd.splitBandsWithLuma, below.splitBandsWithLuma);
            EXPECT_EQ(KernelPathFor(level, false), KernelPath::kPlanarWide);
            EXPECT_NE(KernelPathFor(level - 1, false), KernelPath::kPlanarWide);
        }
    });
}

}  // namespace
}  // namespace quorvane
