// The chroma and output kernels of every level against the scalar table's,
// on random rows with the threshold comparisons' edges among them.
#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "checkasm.h"
#include "engine/chroma/chroma_kernels.h"
#include "engine/lifecycle/derived_params.h"
#include "engine/lifecycle/slot_layout.h"
#include "engine/lifecycle/working_memory.h"

namespace quorvane {
namespace {

using checkasm::GuardedBuffer;
using checkasm::SameBits;

// A colour matrix in 16-byte aligned storage, as the stage keeps it.
struct Matrix {
    alignas(16) float v[4][4];
    const float* rows[4] = {v[0], v[1], v[2], v[3]};
};

// One in three has the neutral hue (sine 0, cosine 1), which the wide
// kernels run without the rotation.
Matrix RandomMatrix(checkasm::Rng& rng) {
    const float gy = rng.Float(0.0f, 8.0f), gcb = rng.Float(0.0f, 8.0f), gcr = rng.Float(0.0f, 8.0f);
    const bool neutralHue = rng.Int(0, 2) == 0;
    const float s = neutralHue ? 0.0f : rng.Float(-1.0f, 1.0f), c = neutralHue ? 1.0f : rng.Float(-1.0f, 1.0f);
    return Matrix{{{gy, gcb, gcr, 0}, {0, gcb, gcr, 0}, {0, -s, s, 0}, {1, c, c, 1}}};
}

// The current frame's slot rows and those of every frame of a two-frame
// window (kMaxPairRows), in the layout the table reads, with room past the
// row end for the widest loads.
struct SlotRows {
    SlotRows(checkasm::Rng& rng, int width, BandThresholds t, bool planar) {
        const size_t values = size_t(kCellValues) * size_t(width) + 64;
        for (int f = 0; f < kMaxPairRows; ++f) {
            smooth[f].assign(values, 0);
            detail[f].assign(values, 0);
        }
        for (int x = 0; x < width; ++x)
            for (int k = 0; k < 3; ++k) {
                const int16_t threshold = k == 0 ? t.luma : t.chroma;
                const int16_t centre = Value(rng, 0, threshold);
                for (int f = 0; f < kMaxPairRows; ++f) {
                    Put(smooth[f], planar ? SlotRow::kPlanarSmooth : SlotRow::kInterleaved, x, k,
                        Value(rng, centre, threshold));
                    if (k > 0 || !planar)
                        Put(detail[f], planar ? SlotRow::kPlanarDetail : SlotRow::kInterleaved, x, k,
                            Value(rng, centre, t.chroma));
                }
            }
    }
    // Near the centre (exactly one threshold away among them: the strict
    // comparisons' edges), anything, or a limit of int16.
    static int16_t Value(checkasm::Rng& rng, int16_t centre, int16_t threshold) {
        switch (rng.Int(0, 7)) {
            case 0: return int16_t(std::clamp(centre + threshold, -32768, 32767));
            case 1: return int16_t(std::clamp(centre - threshold, -32768, 32767));
            case 2: return int16_t(rng.Int(-32768, 32767));
            case 3: return rng.Chance(50) ? int16_t(32767) : int16_t(-32768);
            default: return int16_t(std::clamp(centre + rng.Int(-30, 30), -32768, 32767));
        }
    }
    static void Put(std::vector<int16_t>& row, SlotRow kind, int x, int k, int16_t v) {
        row[size_t(SlotValueIndex(kind, x, k))] = v;
    }

    std::vector<int16_t> smooth[kMaxPairRows], detail[kMaxPairRows];
};

BandFilterRow RowOf(const SlotRows& s, int neighbours, int width, bool planar) {
    BandFilterRow row{};
    row.smooth = s.smooth[0].data();
    row.detail = s.detail[0].data();
    row.neighbours = neighbours;
    for (int n = 0; n < neighbours; ++n) {
        row.smoothNeighbour[n] = s.smooth[n + 1].data();
        row.detailNeighbour[n] = s.detail[n + 1].data();
    }
    row.width = width;
    row.planar = planar;
    return row;
}

BandThresholds RandomThresholds(checkasm::Rng& rng) {
    return {int16_t(rng.Int(0, 30)), int16_t(rng.Int(0, 20))};
}

std::vector<int16_t> RandomGamma(checkasm::Rng& rng) {
    std::vector<int16_t> gamma(kGammaEntries);
    for (int16_t& g : gamma) g = int16_t(rng.Int(-32768, 32767));
    return gamma;
}

// The neutral chroma gamma's table: the identity clamped at 2046, which the
// lookup-free forms take.
std::vector<int16_t> LinearGamma() {
    std::vector<int16_t> gamma(kGammaEntries);
    BuildGammaTable(0, gamma.data());
    return gamma;
}

std::vector<int16_t> RandomDetail(checkasm::Rng& rng, int width) {
    std::vector<int16_t> d(static_cast<size_t>(width));
    for (int16_t& v : d) v = int16_t(rng.Int(-32768, 32767));
    return d;
}

// Padded widths: multiples of 16.
int RandomWidth(checkasm::Rng& rng) { return 16 * rng.Int(1, 12); }

// Each mask's table.
template <class Check>
void ForEachTable(Check check) {
    checkasm::ForEachTable<ChromaKernels>(ChromaKernelsFor, check);
}

TEST(ChromaCheck, RowKernelsMatchTheScalarRows) {
    checkasm::Rng rng("chroma rows");
    ForEachTable([&](const ChromaKernels& k, const ChromaKernels& twin, KernelPath path) {
        const bool planar = path == KernelPath::kPlanarWide;
        const std::vector<int16_t> gamma = RandomGamma(rng), linear = LinearGamma();
        for (int round = 0; round < 24; ++round) {
            const int width = RandomWidth(rng), neighbours = rng.Int(0, kMaxBandNeighbours);
            const BandThresholds t = RandomThresholds(rng);
            const Matrix m = RandomMatrix(rng);
            const SlotRows slots(rng, width, t, planar);
            const std::vector<int16_t> detail = RandomDetail(rng, width);
            const std::string what = "width " + std::to_string(width) + " neighbours " +
                                     std::to_string(neighbours) + " thresholds " + std::to_string(t.luma) + "/" +
                                     std::to_string(t.chroma);
            GuardedBuffer<int16_t> simd(size_t(3 * width)), scalar(size_t(3 * width));
            BandFilterRow row = RowOf(slots, neighbours, width, planar);
            row.out = reinterpret_cast<YcPixel*>(simd.data());
            k.filterRow(row, t, m.rows);
            row.out = reinterpret_cast<YcPixel*>(scalar.data());
            twin.filterRow(row, t, m.rows);
            ASSERT_TRUE(SameBits("filterRow", what, simd, scalar));

            // The fused row on a random table, and the lookup-free form
            // (the fused row itself where the level has none) on the table
            // it is made for.
            const struct {
                const char* name;
                BandOutputRowFn fn;
                const std::vector<int16_t>& table;
            } fused[] = {{"filterOutputRow", k.filterOutputRow, gamma},
                         {"filterOutputRowLinearGamma", k.filterOutputRowLinearGamma, linear}};
            for (const auto& f : fused) {
                simd.Reset(), scalar.Reset();
                row.out = reinterpret_cast<YcPixel*>(simd.data());
                f.fn(row, t, m.rows, detail.data(), f.table.data() + kGammaZero);
                row.out = reinterpret_cast<YcPixel*>(scalar.data());
                twin.filterOutputRow(row, t, m.rows, detail.data(), f.table.data() + kGammaZero);
                ASSERT_TRUE(SameBits(f.name, what, simd, scalar));
            }
        }
    });
}

// The two-frame row gives each frame what the scalar fused row gives it.
TEST(ChromaCheck, PairRowMatchesTheScalarRowPerFrame) {
    checkasm::Rng rng("chroma pair rows");
    bool ran = false;
    ForEachTable([&](const ChromaKernels& k, const ChromaKernels& twin, KernelPath path) {
        if (path != KernelPath::kPlanarWide) return;
        ran = true;
        const std::vector<int16_t> random = RandomGamma(rng), linear = LinearGamma();
        for (int round = 0; round < 12; ++round) {
            // Odd rounds take the lookup-free form with the table it needs.
            const bool lookupFree = round % 2 == 1;
            const std::vector<int16_t>& gamma = lookupFree ? linear : random;
            const int width = RandomWidth(rng), radius = rng.Int(1, kMaxBandNeighbours / 2);
            const BandThresholds t = RandomThresholds(rng);
            const Matrix m = RandomMatrix(rng);
            const SlotRows slots(rng, width, t, true);
            const std::vector<int16_t> detail[2] = {RandomDetail(rng, width), RandomDetail(rng, width)};
            const std::string what = "width " + std::to_string(width) + " radius " + std::to_string(radius) +
                                     (lookupFree ? " lookup-free" : "");
            GuardedBuffer<int16_t> simd0(size_t(3 * width)), simd1(size_t(3 * width)), scalar(size_t(3 * width));
            BandFilterPairRow pair{};
            for (int i = 0; i < 2 * radius + 2; ++i) {
                pair.smooth[i] = slots.smooth[i].data();
                pair.detail[i] = slots.detail[i].data();
            }
            pair.radius = radius;
            pair.width = width;
            pair.out[0] = reinterpret_cast<YcPixel*>(simd0.data());
            pair.out[1] = reinterpret_cast<YcPixel*>(simd1.data());
            pair.lumaDetail[0] = detail[0].data();
            pair.lumaDetail[1] = detail[1].data();
            (lookupFree ? k.filterOutputRowPairLinearGamma : k.filterOutputRowPair)(pair, t, m.rows,
                                                                                    gamma.data() + kGammaZero);
            for (int o = 0; o < 2; ++o) {
                // Frame o's row: centre radius + o, neighbours by distance,
                // the previous side first.
                BandFilterRow row{};
                const int centre = radius + o;
                row.smooth = pair.smooth[centre];
                row.detail = pair.detail[centre];
                for (int d = 1; d <= radius; ++d) {
                    row.smoothNeighbour[2 * d - 2] = pair.smooth[centre - d];
                    row.detailNeighbour[2 * d - 2] = pair.detail[centre - d];
                    row.smoothNeighbour[2 * d - 1] = pair.smooth[centre + d];
                    row.detailNeighbour[2 * d - 1] = pair.detail[centre + d];
                }
                row.neighbours = 2 * radius;
                row.width = width;
                row.planar = true;
                scalar.Reset();
                row.out = reinterpret_cast<YcPixel*>(scalar.data());
                twin.filterOutputRow(row, t, m.rows, detail[o].data(), gamma.data() + kGammaZero);
                ASSERT_TRUE(SameBits("filterOutputRowPair", what + " frame " + std::to_string(o),
                                     o == 0 ? simd0 : simd1, scalar));
            }
        }
    });
    if (!ran) GTEST_SKIP() << "no level here has a two-frame row";
}

TEST(ChromaCheck, BandDetailAndOutputRowsMatchTheScalarOnes) {
    checkasm::Rng rng("chroma band detail");
    checkasm::ForEachLevel([&](int level) {
        const ChromaKernels& k = ChromaKernelsFor(level, false);
        const ChromaKernels& twin = ChromaKernelsFor(level, true);
        for (int round = 0; round < 16; ++round) {
            const int columns = 8 * rng.Int(1, 6);
            // Halves to land on the rounding ties, values past int16 and
            // int32, and anything between.
            const float scale = rng.Pick({1.0f, 0.5f, 4.0f, 0.1f}), offset = rng.Pick({0.0f, 0.5f, -0.5f, 3.25f});
            // The plug-in's column length and those of the tool's tall and
            // 3840x2160 geometries.
            const int columnFloats = rng.Pick({kColumnFloats, 1952, 2208});
            GuardedBuffer<float> plane(size_t(columns) * size_t(columnFloats));
            for (size_t i = 0; i < plane.size(); ++i)
                plane[i] = rng.Chance(30) ? float(rng.Int(-70000, 70000)) * 0.5f : checkasm::AnySample(rng, 3.0e9f);
            const std::string what = "columns " + std::to_string(columns) + " of " + std::to_string(columnFloats);
            std::deque<GuardedBuffer<int16_t>> simd, scalar;
            int16_t* simdRows[kDetailBandRows];
            int16_t* scalarRows[kDetailBandRows];
            for (int r = 0; r < kDetailBandRows; ++r) {
                simdRows[r] = simd.emplace_back(size_t(columns)).data();
                scalarRows[r] = scalar.emplace_back(size_t(columns)).data();
            }
            // Any multiple of four into the column, as the field margins give.
            const int start = 4 * rng.Int(0, 8);
            k.bandDetail(plane.data() + start, columns, simdRows, scale, offset, columnFloats);
            twin.bandDetail(plane.data() + start, columns, scalarRows, scale, offset, columnFloats);
            for (int r = 0; r < kDetailBandRows; ++r)
                ASSERT_TRUE(SameBits("bandDetail", what + " row " + std::to_string(r), simd[size_t(r)],
                                     scalar[size_t(r)]));

            const std::vector<int16_t> gamma = RandomGamma(rng), detail = RandomDetail(rng, columns);
            std::vector<YcPixel> filtered(static_cast<size_t>(columns));
            for (YcPixel& p : filtered)
                p = {int16_t(rng.Int(-32768, 32767)), int16_t(rng.Int(-5000, 5000)), int16_t(rng.Int(-5000, 5000))};
            GuardedBuffer<int16_t> a(size_t(3 * columns)), b(size_t(3 * columns));
            k.outputRow(filtered.data(), detail.data(), gamma.data() + kGammaZero, columns,
                        reinterpret_cast<YcPixel*>(a.data()));
            twin.outputRow(filtered.data(), detail.data(), gamma.data() + kGammaZero, columns,
                           reinterpret_cast<YcPixel*>(b.data()));
            ASSERT_TRUE(SameBits("outputRow", what, a, b));
        }
    });
}

// Each level takes its own forms, and every entry its path calls is there:
// the scalar table at every level is the twins', level 1 and level 2
// differ in the band detail's rounding only, and the two-frame row and the
// lookup-free forms come with the wide path (x86-64's level 3) alone, whose
// rows are the AVX-512 forms exactly where asked for and the processor has
// them; elsewhere the lookup-free entries are the general rows.
TEST(ChromaCheck, EachLevelSelectsItsOwnForms) {
    const ChromaKernels& twin = ChromaKernelsFor(0, true);
    for (int level = 0; level <= kMaxSimdLevel; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        const ChromaKernels& k = ChromaKernelsFor(level, false);
        const ChromaKernels& s = ChromaKernelsFor(level, true);
        const bool wide = KernelPathFor(level, false) == KernelPath::kPlanarWide;
        EXPECT_NE(KernelPathFor(level, true), KernelPath::kPlanarWide);
        EXPECT_EQ(s.filterRow, twin.filterRow);
        EXPECT_EQ(s.filterOutputRow, twin.filterOutputRow);
        EXPECT_EQ(s.filterOutputRowLinearGamma, s.filterOutputRow);
        EXPECT_EQ(k.filterRow == twin.filterRow, level == 0);
        EXPECT_EQ(k.filterOutputRow == twin.filterOutputRow, level == 0);
        EXPECT_EQ(k.bandDetail == s.bandDetail, level == 0);
        EXPECT_EQ(wide, level == 3);
        for (const ChromaKernels* table : {&k, &s}) {
            EXPECT_TRUE(table->filterRow && table->filterOutputRow && table->filterOutputRowLinearGamma &&
                        table->bandDetail && table->outputRow);
        }
        EXPECT_EQ(k.filterOutputRowPair != nullptr, wide);
        EXPECT_EQ(k.filterOutputRowPairLinearGamma != nullptr, wide);
        EXPECT_EQ(k.filterOutputRowLinearGamma != k.filterOutputRow, wide);
        if (level >= 2) {
            EXPECT_NE(k.bandDetail, ChromaKernelsFor(1, false).bandDetail);
            EXPECT_NE(s.bandDetail, ChromaKernelsFor(1, true).bandDetail);
        }
        if (level == 3) {
            EXPECT_NE(k.filterRow, ChromaKernelsFor(2, false).filterRow);
            // The AVX-512 rows exactly where asked for and the processor
            // has them.
            const ChromaKernels& avx2 = ChromaKernelsFor(level, false, false);
            EXPECT_EQ(k.filterOutputRow != avx2.filterOutputRow, Avx512Usable());
            EXPECT_EQ(k.filterOutputRowPair != avx2.filterOutputRowPair, Avx512Usable());
            EXPECT_TRUE(avx2.filterOutputRowPair && avx2.filterOutputRowPairLinearGamma);
        }
    }
}

}  // namespace
}  // namespace quorvane
