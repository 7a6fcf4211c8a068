// The x86-64 load and synthesis path: split-output wavelet levels, luma
// blocks and streaming copies; the twins tied to the column steps and the
// column gather they stand in for (the checkasm test holds the table's
// forms to the twins).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "engine/luma/luma_kernels.h"
#include "engine/dispatch/simd_level.h"
#include "engine/lifecycle/slot_layout.h"
#include "engine/lifecycle/working_memory.h"
#include "engine/luma/band_split.h"
#include "engine/luma/column_plane.h"
#include "engine/luma/reference_luma.h"
#include "engine/luma/luma_blocks.h"
#include "engine/luma/wavelet_kernels.h"
#include "luma_test_support.h"

namespace quorvane {
namespace {

using testing::Guarded;

// The AVX2 forms run only when this holds; otherwise the tests that need them skip, or leave out
// those forms.
bool HasAvx2() { return DetectSimdLevel() >= 3; }

// Sample-sized integers, fractions, tiny values and repeats.
void Fill(std::mt19937& rng, float* values, int count) {
    std::uniform_int_distribution<int> kind(0, 3), sample(-32768, 32767);
    std::uniform_real_distribution<float> real(-185000.0f, 185000.0f), tiny(-1.0f, 1.0f);
    for (int i = 0; i < count; ++i) {
        // Each element draws one of four kinds; the fourth repeats the previous element, or gives
        // 0.0 at index 0, which has no previous element.
        const int k = kind(rng);
        // Four times a 16-bit sample spans -131072..131068, and every such integer is exact in a
        // float.
        values[i] = k == 0   ? float(4 * sample(rng))
                    : k == 1 ? real(rng)
                    : k == 2 ? tiny(rng)
                    : i      ? values[i - 1]
                             : 0.0f;
    }
}

// Raw bytes at four per float, so 0.0 against -0.0, or two different NaN payloads, count as a
// mismatch: the forms must agree bit for bit, not merely be close.
bool SameBits(const float* a, const float* b, int count) { return std::memcmp(a, b, size_t(count) * 4) == 0; }

// The copy-free column transforms on the twins give the table transforms'
// bits on the twins: the levels' halves land where the copies put them.
// A range of pairs gives the twin's samples there and writes nothing else.
TEST(DirectLevels, Avx2SynthesisPairRangeMatchesTheTwin) {
    if (!HasAvx2()) GTEST_SKIP() << "no AVX2";
    const uint32_t seed = testing::TestSeed();
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    // m is the number of pairs: low and high hold m values each, and the output holds 2m samples.
    for (int m : {140, 280, 560}) {
        Guarded<float> low(m), high(m), out(2 * m), twin(2 * m);
        for (int round = 0; round < 100; ++round) {
            Fill(rng, low.data(), m);
            Fill(rng, high.data(), m);
            // The twin computes all 2m samples once per round, and that result is the reference
            // for whatever range is drawn.
            SynthesisLevel_c(low.data(), high.data(), m, twin.data());
            // begin and end are multiples of 4 in 0..m, drawn independently, so the range can be
            // empty (a == b) or the whole level; for m = 140 there are 36 choices: 0, 4, ..., 140.
            const int a = 4 * int(rng() % (m / 4 + 1)), b = 4 * int(rng() % (m / 4 + 1));
            const int begin = std::min(a, b), end = std::max(a, b);
            // Sentinel: any sample the range call should not touch must still read -7 afterwards.
            std::fill_n(out.data(), 2 * m, -7.0f);
            SynthesisLevelPairs_avx2(low.data(), high.data(), m, begin, end, out.data());
            SCOPED_TRACE(::testing::Message() << "m " << m << " pairs " << begin << ".." << end);
            // Pair p yields samples 2p and 2p+1, so pairs [begin, end) cover samples [2*begin,
            // 2*end).
            ASSERT_TRUE(SameBits(out.data() + 2 * begin, twin.data() + 2 * begin, 2 * (end - begin)));
            for (int i = 0; i < 2 * m; ++i)
                if (i < 2 * begin || i >= 2 * end) {
                    ASSERT_EQ(out.data()[i], -7.0f) << i;
                }
        }
        // The guards are never reset between rounds, so one check after all 100 rounds catches a
        // stray write from any of them.
        EXPECT_TRUE(out.GuardsIntact());
    }
}

TEST(DirectLevels, ColumnTransformsMatchTheTablePath) {
    const uint32_t seed = testing::TestSeed();
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    // Indexed by variant, so each variant's table steps are held to its own twin: 0 to the plain
    // level, 1 to the pairwise one.
    const AnalysisLevelFn twins[2] = {AnalysisLevel_c, AnalysisLevelPairwise_c};
    for (int variant : {0, 1}) {
        // scratch is shared by both paths and both directions; each call must not rely on what the
        // previous one left there.
        Guarded<float> samples(kColumnFloats), direct(kColumnFloats), table(kColumnFloats), scratch(kColumnFloats);
        Fill(rng, samples.data(), kColumnFloats);
        // The table path transforms in place, so it works on a copy; samples stays as the direct
        // path's separate input.
        std::memcpy(table.data(), samples.data(), kColumnFloats * 4);
        // LumaKernelsFor takes variant + 1, while twins takes variant; the two must stay in step.
        AnalyzeColumn(LumaKernelsFor(variant + 1, true).steps, table.data(), scratch.data());
        AnalyzeColumnDirect(twins[variant], samples.data(), direct.data(), scratch.data());
        ASSERT_TRUE(SameBits(direct.data(), table.data(), kColumnFloats)) << "analysis variant " << variant;

        // Synthesis starts from analysis outputs that were just proved equal, so any mismatch here
        // comes from synthesis alone; the direct side uses SynthesisLevel_c for both variants.
        SynthesizeColumn(LumaKernelsFor(variant + 1, true), KernelPath::kInterleaved32, table.data(), scratch.data());
        SynthesizeColumnDirect(SynthesisLevel_c, direct.data(), scratch.data());
        ASSERT_TRUE(SameBits(direct.data(), table.data(), kColumnFloats)) << "synthesis variant " << variant;
        EXPECT_TRUE(direct.GuardsIntact() && scratch.GuardsIntact());
    }
}

TEST(DirectLevels, StreamingCopyMatches) {
    // Fixed seed: this test does not print a seed, so it must reproduce without one.
    std::mt19937 rng(11);
    for (int n : {8, 280, 1120}) {
        Guarded<float> source(n), copy(n);
        Fill(rng, source.data(), n);
        // Streamed stores are seen by later loads of the same thread.
        CopyFloatsStreaming_sse2(copy.data(), source.data(), n);
        EXPECT_TRUE(SameBits(copy.data(), source.data(), n)) << n;
        EXPECT_TRUE(copy.GuardsIntact()) << n;
    }
}

// A detail image of random Y values (rows of 1600 cells).
std::vector<int16_t> RandomDetail(std::mt19937& rng, int width, int height) {
    // Zero-filled rows; only the first 3*width values of each row are set, three per cell.
    std::vector<int16_t> detail(size_t(height) * kImageRowValues, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < 3 * width; ++x) detail[size_t(y) * kImageRowValues + x] = testing::EdgyValue(rng);
    return detail;
}

// The twin gather lays each column out as LoadFieldColumnBlock does from the
// detail image; the SSE2 and AVX2 forms match the twin.
TEST(LumaBlocks, GatherMatchesTheColumnLoadAndItsTwin) {
    const int width = 32;
    for (int height : {16, 480, 1088}) {
        const uint32_t seed = testing::TestSeed();
        SCOPED_TRACE(::testing::Message() << "height " << height << " seed " << seed);
        std::mt19937 rng(seed);
        const std::vector<int16_t> detail = RandomDetail(rng, width, height);
        // Eight values of padding past the packed block size, so a gather that assumed packed
        // blocks would read from the wrong place.
        const std::ptrdiff_t stride = size_t(height) * kLumaBlockCells + 8;
        Guarded<int16_t> blocks(size_t(width / kLumaBlockCells) * stride);
        // The blocks are written once per height by the scalar writer; each block is then gathered
        // three ways and compared.
        WriteLumaBlocks_c(detail.data(), width, height, LumaBlocks{blocks.data(), stride});
        const int margin = (kColumnFloats - height) / 4;
        const size_t floats = size_t(kLumaBlockCells) * kColumnFloats;
        for (int b = 0; b < width / kLumaBlockCells; ++b) {
            Guarded<float> expected(floats), twin(floats);
            const int16_t* first = detail.data() + kCellValues * kLumaBlockCells * b;
            // Two fields of height/2 rows each: the second starts one image row after the first
            // and lands at kHalfColumnFloats in the expected layout.
            LoadFieldColumnBlock(first, height / 2, margin, 2 * kImageCells, expected.data());
            LoadFieldColumnBlock(first + kImageRowValues, height / 2, margin, 2 * kImageCells,
                                 expected.data() + kHalfColumnFloats);
            // The twin reads only the blocks, while the expected layout came straight from the
            // detail image, so a match ties the block writer and the gather together.
            GatherLumaBlock_c(blocks.data() + b * stride, height, margin, twin.data());
            ASSERT_TRUE(SameBits(twin.data(), expected.data(), int(floats))) << "block " << b;
            EXPECT_TRUE(twin.GuardsIntact());
            const std::pair<const char*, GatherLumaBlockFn> forms[] = {{"sse2", GatherLumaBlock_sse2},
                                                              {"avx2", GatherLumaBlock_avx2}};
            for (const auto& [name, gather] : forms) {
                // Function pointers are compared to drop the AVX2 form on processors without it.
                if (gather == GatherLumaBlock_avx2 && !HasAvx2()) continue;
                Guarded<float> simd(floats);
                // The SIMD forms take kColumnFloats as an extra argument that the twin does not
                // take.
                gather(blocks.data() + b * stride, height, margin, simd.data(), kColumnFloats);
                ASSERT_TRUE(SameBits(simd.data(), twin.data(), int(floats))) << name << " block " << b;
                EXPECT_TRUE(simd.GuardsIntact()) << name;
            }
        }
        EXPECT_TRUE(blocks.GuardsIntact());
    }
}

// Each form of the split writes the same images with luma blocks as the
// twin without, and the blocks it writes are those the reference takes from
// the twin's detail image.
using SplitWithLumaFn = void (*)(const YcPixel*, int, int, int, int16_t*, int16_t*, uint8_t* const[2], LumaBlocks,
                                 bool, int);

void CheckSplitWithLuma(const char* name, SplitWithLumaFn split, bool planar) {
    std::vector<std::pair<int, int>> sizes = {{16, 16}, {48, 32}, {64, 16}};
    // The large frames run only when the tests are not emulated.
    if (!testing::kEmulated) sizes.insert(sizes.end(), {{720, 480}, {1440, 1088}, {1424, 32}});
    // Streamed or stored through the cache, the images are the same.
    for (const auto& [width, height] : sizes)
        for (const bool stream : {true, false}) {
            const uint32_t seed = testing::TestSeed();
            SCOPED_TRACE(::testing::Message() << name << " " << width << "x" << height << " stream " << stream
                                              << " seed " << seed);
            std::mt19937 rng(seed);
            // The picture's stride equals its width, so its last pixel ends against the protected
            // page and any read past it faults.
            testing::FencedPicture picture(width, height);
            for (size_t i = 0; i < picture.size(); ++i)
                picture.data()[i] = {testing::EdgyValue(rng), testing::EdgyValue(rng), testing::EdgyValue(rng)};
            const size_t values = size_t(height) * kImageRowValues;
            Guarded<int16_t> smooth(values), detail(values), plainSmooth(values), plainDetail(values);
            // Two scratch rows of kFieldRowBytes each, passed to both splits.
            std::vector<uint8_t> fieldStorage(2 * size_t(kFieldRowBytes));
            uint8_t* fieldRows[2] = {fieldStorage.data(), fieldStorage.data() + kFieldRowBytes};
            // Unlike the gather test, blocks here are packed with no padding between them.
            const std::ptrdiff_t stride = size_t(height) * kLumaBlockCells;
            const size_t blockValues = size_t(width / kLumaBlockCells) * stride;
            Guarded<int16_t> blocks(blockValues), expected(blockValues);
            split(picture.data(), width, height, width, smooth.data(), detail.data(), fieldRows,
                  LumaBlocks{blocks.data(), stride}, stream, kImageRowValues);
            SplitBands_c(picture.data(), width, height, width, plainSmooth.data(), plainDetail.data(), fieldRows);
            for (int y = 0; y < height; ++y) {
                const size_t row = size_t(y) * kImageRowValues;
                if (!planar) {
                    // Six bytes per cell: three int16 components.
                    const size_t bytes = size_t(width) * 6;
                    ASSERT_EQ(std::memcmp(smooth.data() + row, plainSmooth.data() + row, bytes), 0) << y;
                    ASSERT_EQ(std::memcmp(detail.data() + row, plainDetail.data() + row, bytes), 0) << y;
                    continue;
                }
                // Planar layout: each component sits at its SlotValueIndex place in the row and is
                // compared with the interleaved value at 3x + k.
                for (int x = 0; x < width; ++x)
                    for (int k = 0; k < 3; ++k) {
                        const size_t i = row + size_t(3 * x + k);
                        ASSERT_EQ(smooth.data()[row + size_t(SlotValueIndex(SlotRow::kPlanarSmooth, x, k))],
                                  plainSmooth.data()[i]);
                        // Detail component 0 is not compared: the planar split leaves the detail's
                        // luma places alone, and that luma is checked through the blocks below.
                        if (k > 0) {
                            ASSERT_EQ(detail.data()[row + size_t(SlotValueIndex(SlotRow::kPlanarDetail, x, k))],
                                      plainDetail.data()[i]);
                        }
                    }
            }
            // The expected blocks come from the twin's detail image, so the split's blocks must
            // equal what the reference writer takes from it.
            WriteLumaBlocks_c(plainDetail.data(), width, height, LumaBlocks{expected.data(), stride});
            ASSERT_EQ(std::memcmp(blocks.data(), expected.data(), blockValues * 2), 0);
            EXPECT_TRUE(blocks.GuardsIntact() && smooth.GuardsIntact() && detail.GuardsIntact());
        }
}

TEST(LumaBlocks, SseSplitWritesTheDetailLuma) { CheckSplitWithLuma("sse2", SplitBandsWithLuma_sse2, false); }

TEST(LumaBlocks, Avx2SplitWritesTheDetailLuma) {
    if (!HasAvx2()) GTEST_SKIP() << "no AVX2";
    // The wide level's form writes the planar images.
    CheckSplitWithLuma("avx2", SplitBandsWithLuma_avx2, true);
}

// The split by row ranges, as the engine's threads run it: ranges that tile
// the frame, cut anywhere (inside the first rows, the last ones, at odd rows,
// one row long), each starting with field rows of garbage, give the whole
// split's images and luma blocks.
using SplitRowsFn = decltype(&SplitBandRowsWithLuma_sse2);
void CheckRowRanges(const char* name, SplitWithLumaFn whole, SplitRowsFn ranges) {
    // The 208-wide frame has several blocks per row, and its 112 rows let the cuts fall well
    // inside the frame.
    for (const auto& [width, height] : {std::pair{48, 32}, std::pair{64, 16}, std::pair{208, 112}}) {
        // Each list starts at 0 and ends at height, and range k is [cuts[k], cuts[k+1]); for
        // height 16, {0, height/3, 2*height/3+1, height} is {0, 5, 11, 16}, which gives the ranges
        // 0..5, 5..11 and 11..16.
        const std::vector<std::vector<int>> cutsList = {
            {0, 1, height}, {0, 2, 3, height}, {0, 5, height - 1, height}, {0, height / 3, 2 * height / 3 + 1, height},
            {0, height - 2, height}, {0, 4, 7, 8, 9, height - 3, height}};
        const uint32_t seed = testing::TestSeed();
        // One seed and one whole-frame reference per size, reused by every cut list.
        std::mt19937 rng(seed);
        testing::FencedPicture picture(width, height);
        for (size_t i = 0; i < picture.size(); ++i)
            picture.data()[i] = {testing::EdgyValue(rng), testing::EdgyValue(rng), testing::EdgyValue(rng)};
        const size_t values = size_t(height) * kImageRowValues;
        const std::ptrdiff_t stride = size_t(height) * kLumaBlockCells;
        const size_t blockValues = size_t(width / kLumaBlockCells) * stride;
        std::vector<uint8_t> fieldStorage(2 * size_t(kFieldRowBytes));
        uint8_t* fieldRows[2] = {fieldStorage.data(), fieldStorage.data() + kFieldRowBytes};
        // Both runs start from the same garbage: whatever the split leaves
        // alone (the planar detail's luma places) stays equal.
        const auto garbage = [values](Guarded<int16_t>& image) { std::fill(image.data(), image.data() + values, -7); };
        Guarded<int16_t> smooth(values), detail(values), blocks(blockValues);
        garbage(smooth);
        garbage(detail);
        // The whole split is run without streaming, while the ranges below alternate, so streaming
        // must not change the output.
        whole(picture.data(), width, height, width, smooth.data(), detail.data(), fieldRows,
              LumaBlocks{blocks.data(), stride}, false, kImageRowValues);
        for (const std::vector<int>& cuts : cutsList) {
            SCOPED_TRACE(::testing::Message() << name << " " << width << "x" << height << " seed " << seed
                                              << " cut at " << cuts[1] << ", " << cuts[cuts.size() - 2]);
            Guarded<int16_t> pieceSmooth(values), pieceDetail(values), pieceBlocks(blockValues);
            garbage(pieceSmooth);
            garbage(pieceDetail);
            for (size_t k = 0; k + 1 < cuts.size(); ++k) {
                // The field rows are refilled before each range, so a range cannot rely on field
                // rows left behind by the range before it.
                std::fill(fieldStorage.begin(), fieldStorage.end(), uint8_t(0xA5));
                // k % 2 == 0 makes the first, third, fifth ... ranges stream.
                ranges(picture.data(), width, height, width, pieceSmooth.data(), pieceDetail.data(), fieldRows,
                       LumaBlocks{pieceBlocks.data(), stride}, k % 2 == 0, kImageRowValues, cuts[k], cuts[k + 1]);
            }
            // The whole image is compared, garbage places included: a range that wrote where the
            // whole split does not would show here.
            ASSERT_EQ(std::memcmp(pieceSmooth.data(), smooth.data(), values * 2), 0);
            ASSERT_EQ(std::memcmp(pieceDetail.data(), detail.data(), values * 2), 0);
            ASSERT_EQ(std::memcmp(pieceBlocks.data(), blocks.data(), blockValues * 2), 0);
            EXPECT_TRUE(pieceBlocks.GuardsIntact() && pieceSmooth.GuardsIntact() && pieceDetail.GuardsIntact());
        }
    }
}

TEST(LumaBlocks, RowRangesTileTheWholeSplit) {
    CheckRowRanges("sse2", SplitBandsWithLuma_sse2, SplitBandRowsWithLuma_sse2);
    if (HasAvx2()) CheckRowRanges("avx2", SplitBandsWithLuma_avx2, SplitBandRowsWithLuma_avx2);
}

}  // namespace
}  // namespace quorvane
