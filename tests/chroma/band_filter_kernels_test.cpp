// The MMX/SSE band filter against its scalar twin, and the threshold rule on
// small rows whose results are known.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/chroma/band_filter_kernels.h"
#include "engine/chroma/reference_band_filters.h"
#include "engine/dispatch/simd_level.h"
#include "engine/lifecycle/slot_layout.h"

namespace quorvane {
namespace {

constexpr int kGuardPixels = 8;

using RowKernel = void (*)(const BandFilterRow&, BandThresholds, const float* const[4]);
struct Form {
    RowKernel kernel;
    bool planar;   // reads the wide level's planar rows
};
// The forms this processor runs, the scalar twin on both layouts.
std::vector<Form> AllForms() {
    std::vector<Form> forms = {{TemporalBandFilterRow_c, false},
                               {TemporalBandFilterRow_c, true},
                               {TemporalBandFilterRow_sse, false},
                               {TemporalBandFilterRow_sse2, false}};
    if (DetectSimdLevel() >= 3) forms.push_back({TemporalBandFilterRow_avx2, true});
    return forms;
}

// A colour matrix in 16-byte aligned storage, as the stage keeps it.
struct Matrix {
    alignas(16) float v[4][4];
    const float* rows[4] = {v[0], v[1], v[2], v[3]};

    Matrix(float gy, float gcb, float gcr, float hueSin, float hueCos)
        : v{{gy, gcb, gcr, 0}, {0, gcb, gcr, 0}, {0, -hueSin, hueSin, 0}, {1, hueCos, hueCos, 1}} {}
};

// Slot-image rows (int16 Y Cb Cr per cell) for the current frame and its
// neighbours, with room for the cell past the row end that 8-byte loads may
// touch in the real images.
struct Rows {
    std::vector<int16_t> smooth, detail;
    std::vector<std::vector<int16_t>> smoothNeighbours, detailNeighbours;
};

// The cells of an interleaved row laid out as a planar row of the given kind;
// the values no cell owns (the detail Y) are left as noise.
std::vector<int16_t> Planar(const std::vector<int16_t>& interleaved, SlotRow kind, int width) {
    std::vector<int16_t> out(interleaved.size(), int16_t(0x5A5A));
    for (int x = 0; x < width; ++x)
        for (int k = kind == SlotRow::kPlanarDetail ? 1 : 0; k < 3; ++k)
            out[size_t(SlotValueIndex(kind, x, k))] = interleaved[size_t(3 * x + k)];
    return out;
}

Rows Planar(const Rows& rows, int width) {
    Rows planar;
    planar.smooth = Planar(rows.smooth, SlotRow::kPlanarSmooth, width);
    planar.detail = Planar(rows.detail, SlotRow::kPlanarDetail, width);
    for (const auto& s : rows.smoothNeighbours)
        planar.smoothNeighbours.push_back(Planar(s, SlotRow::kPlanarSmooth, width));
    for (const auto& d : rows.detailNeighbours)
        planar.detailNeighbours.push_back(Planar(d, SlotRow::kPlanarDetail, width));
    return planar;
}

// Runs one kernel on a row given in the interleaved layout (laid out planar
// first for a planar form) and returns its output, checking that nothing
// beyond the row's pixels was written.
template <typename Kernel>
std::vector<YcPixel> RunRow(Kernel kernel, const Rows& interleaved, const std::vector<int>& order, int width,
                            BandThresholds thresholds, const Matrix& m, bool planar = false) {
    const Rows rows = planar ? Planar(interleaved, width) : interleaved;
    std::vector<YcPixel> out(width + 2 * kGuardPixels);
    std::memset(out.data(), 0x7E, out.size() * sizeof(YcPixel));
    BandFilterRow row{};
    row.smooth = rows.smooth.data();
    row.detail = rows.detail.data();
    row.neighbours = int(order.size());
    for (size_t n = 0; n < order.size(); ++n) {
        row.smoothNeighbour[n] = rows.smoothNeighbours[order[n]].data();
        row.detailNeighbour[n] = rows.detailNeighbours[order[n]].data();
    }
    row.width = width;
    row.planar = planar;
    row.out = out.data() + kGuardPixels;
    kernel(row, thresholds, m.rows);

    std::vector<unsigned char> guard(kGuardPixels * sizeof(YcPixel), 0x7E);
    EXPECT_EQ(std::memcmp(out.data(), guard.data(), guard.size()), 0) << "write before the row";
    EXPECT_EQ(std::memcmp(out.data() + kGuardPixels + width, guard.data(), guard.size()), 0)
        << "write past the row";
    return std::vector<YcPixel>(out.begin() + kGuardPixels, out.begin() + kGuardPixels + width);
}

void ExpectSameRows(const std::vector<YcPixel>& a, const std::vector<YcPixel>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t x = 0; x < a.size(); ++x) {
        ASSERT_EQ(a[x].y, b[x].y) << "pixel " << x;
        ASSERT_EQ(a[x].cb, b[x].cb) << "pixel " << x;
        ASSERT_EQ(a[x].cr, b[x].cr) << "pixel " << x;
    }
}

// Values that exercise the threshold edges and the saturating sums: mostly a
// neighbour close to its centre, sometimes anything, sometimes a limit.
int16_t RandomNear(std::mt19937& rng, int16_t centre) {
    const uint32_t kind = rng() % 16;
    if (kind < 10) return int16_t(std::clamp(int(centre) + int(rng() % 61) - 30, -32768, 32767));
    if (kind < 14) return int16_t(rng());
    return kind == 14 ? int16_t(32767) : int16_t(-32768);
}

Rows RandomRows(std::mt19937& rng, int width, int neighbourFrames) {
    const size_t values = size_t(width + 1) * 3;
    Rows rows;
    auto centre = [&] {
        std::vector<int16_t> r(values);
        for (int16_t& v : r) {
            const uint32_t kind = rng() % 8;
            v = kind < 5 ? int16_t(int(rng() % 4001) - 2000) : kind < 7 ? int16_t(rng()) : int16_t(32767 - rng() % 40);
        }
        return r;
    };
    rows.smooth = centre();
    rows.detail = centre();
    for (int f = 0; f < neighbourFrames; ++f) {
        std::vector<int16_t> s(values), d(values);
        for (size_t i = 0; i < values; ++i) {
            s[i] = RandomNear(rng, rows.smooth[i]);
            d[i] = RandomNear(rng, rows.detail[i]);
        }
        rows.smoothNeighbours.push_back(std::move(s));
        rows.detailNeighbours.push_back(std::move(d));
    }
    return rows;
}

// One random row case per width: 0 to 6 neighbours (duplicates where the
// window is reflected), thresholds sometimes wide open, a hue rotation, and
// a luma detail row for the fused forms. Strong chroma gains push values past
// the gamma table's ends.
struct RandomCase {
    explicit RandomCase(uint32_t seed, int width) : m(MakeMatrix(seed)) {
        std::mt19937 rng(seed);
        const int neighbours = int(rng() % 7);
        for (int n = 0; n < neighbours; ++n) order.push_back(int(rng() % 4));
        rows = RandomRows(rng, width, 4);
        thresholds = rng() % 4 == 0 ? BandThresholds{32767, 32767}
                                    : BandThresholds{int16_t(rng() % 31), int16_t(rng() % 21)};
        detail.resize(width);
        for (int16_t& d : detail) d = int16_t(rng());
    }
    static Matrix MakeMatrix(uint32_t seed) {
        std::mt19937 rng(~seed);
        const float angle = float(int(rng() % 101) - 50) / 180.0f;
        return Matrix(3.0f + float(rng() % 201) * 0.01f, 0.5f + float(rng() % 801) * 0.01f,
                      0.5f + float(rng() % 801) * 0.01f, std::sin(angle), std::cos(angle));
    }
    Rows rows;
    std::vector<int> order;
    BandThresholds thresholds{};
    std::vector<int16_t> detail;
    Matrix m;
};

using OutputRowKernel = void (*)(const BandFilterRow&, BandThresholds, const float* const[4], const int16_t*,
                                 const int16_t*);

// Each SIMD form against the scalar twin on every padded width the stages
// run, multiples of 16 up to 1440: the band filter row, and the fused row
// that finishes the final pixels (luma detail added, chroma through a table
// whose entries all differ, so a wrong lookup shows). Planar forms get the
// same cells laid out planar, and the twin runs on both layouts.
void CheckFormsOnEveryCallerWidth(const std::vector<RowKernel>& rowForms,
                                  const std::vector<OutputRowKernel>& outputForms, bool planar) {
    std::vector<int16_t> table(8192);
    for (int e = 0; e < 8192; ++e) table[e] = int16_t(e * 7 - 20000);
    const int16_t* gammaZero = table.data() + 4095;
    for (int width = 16; width <= 1440; width += 16) {
        const uint32_t seed = 0xC4C0u + uint32_t(width);
        SCOPED_TRACE("seed " + std::to_string(seed) + " width " + std::to_string(width));
        const RandomCase c(seed, width);
        const std::vector<YcPixel> filtered = RunRow(TemporalBandFilterRow_c, c.rows, c.order, width, c.thresholds, c.m);
        for (RowKernel form : rowForms)
            ExpectSameRows(RunRow(form, c.rows, c.order, width, c.thresholds, c.m, planar), filtered);
        auto bind = [&](OutputRowKernel kernel) {
            return [&, kernel](const BandFilterRow& row, BandThresholds t, const float* const matrix[4]) {
                kernel(row, t, matrix, c.detail.data(), gammaZero);
            };
        };
        const std::vector<YcPixel> final =
            RunRow(bind(TemporalBandFilterOutputRow_c), c.rows, c.order, width, c.thresholds, c.m);
        for (OutputRowKernel form : outputForms)
            ExpectSameRows(RunRow(bind(form), c.rows, c.order, width, c.thresholds, c.m, planar), final);
    }
}

TEST(BandFilterKernels, SimdMatchesScalarTwinOnEveryCallerWidth) {
    CheckFormsOnEveryCallerWidth({TemporalBandFilterRow_sse, TemporalBandFilterRow_sse2},
                                 {TemporalBandFilterOutputRow_sse, TemporalBandFilterOutputRow_sse2}, false);
}

TEST(BandFilterKernels, ScalarTwinReadsThePlanarLayout) {
    CheckFormsOnEveryCallerWidth({TemporalBandFilterRow_c}, {TemporalBandFilterOutputRow_c}, true);
}

TEST(BandFilterKernels, Avx2MatchesScalarTwinOnEveryCallerWidth) {
    if (DetectSimdLevel() < 3) GTEST_SKIP() << "no AVX2 here";
    CheckFormsOnEveryCallerWidth({TemporalBandFilterRow_avx2}, {TemporalBandFilterOutputRow_avx2}, true);
}

// The pair row against the scalar fused row run once per frame (which is
// what its scalar twin does): both frames' pixels on every caller width and
// radius, and nothing written around either output row.
TEST(BandFilterKernels, Avx2PairMatchesTheSingleFrameRows) {
    if (DetectSimdLevel() < 3) GTEST_SKIP() << "no AVX2 here";
    std::vector<int16_t> table(8192);
    for (int e = 0; e < 8192; ++e) table[e] = int16_t(e * 7 - 20000);
    const int16_t* gammaZero = table.data() + 4095;
    for (int width = 16; width <= 1440; width += 16) {
        for (int radius = 1; radius <= 3; ++radius) {
            const uint32_t seed = 0x9A12u + uint32_t(width) * 4 + uint32_t(radius);
            SCOPED_TRACE("seed " + std::to_string(seed) + " width " + std::to_string(width));
            const RandomCase c(seed, width);
            std::mt19937 rng(seed);
            const Rows frames = Planar(RandomRows(rng, width, 2 * radius + 1), width);
            BandFilterPairRow pair{};
            pair.radius = radius;
            pair.width = width;
            for (int i = 0; i < 2 * radius + 2; ++i) {
                pair.smooth[i] = (i == 0 ? frames.smooth : frames.smoothNeighbours[size_t(i - 1)]).data();
                pair.detail[i] = (i == 0 ? frames.detail : frames.detailNeighbours[size_t(i - 1)]).data();
            }
            std::vector<int16_t> lumaDetail[2] = {c.detail, std::vector<int16_t>(c.detail.rbegin(), c.detail.rend())};
            for (int o = 0; o < 2; ++o) pair.lumaDetail[o] = lumaDetail[o].data();

            auto run = [&](auto kernel) {
                std::vector<YcPixel> out[2];
                for (int o = 0; o < 2; ++o) {
                    out[o].resize(size_t(width + 2 * kGuardPixels));
                    std::memset(out[o].data(), 0x7E, out[o].size() * sizeof(YcPixel));
                    pair.out[o] = out[o].data() + kGuardPixels;
                }
                kernel(pair, c.thresholds, c.m.rows, gammaZero);
                return std::vector<std::vector<YcPixel>>{out[0], out[1]};
            };
            const auto expected = run(TemporalBandFilterOutputRowPair_c);
            const auto got = run(TemporalBandFilterOutputRowPair_avx2);
            for (int o = 0; o < 2; ++o) {
                SCOPED_TRACE("frame " + std::to_string(o));
                ASSERT_EQ(std::memcmp(got[o].data(), expected[o].data(), got[o].size() * sizeof(YcPixel)), 0);
                std::vector<YcPixel> guard(kGuardPixels);
                std::memset(guard.data(), 0x7E, guard.size() * sizeof(YcPixel));
                EXPECT_EQ(std::memcmp(got[o].data(), guard.data(), kGuardPixels * sizeof(YcPixel)), 0);
                EXPECT_EQ(std::memcmp(got[o].data() + kGuardPixels + width, guard.data(),
                                      kGuardPixels * sizeof(YcPixel)), 0);
            }
            // The twin is the single fused row, frame by frame.
            BandFilterPairRow single = pair;
            std::vector<YcPixel> one(static_cast<size_t>(width));
            single.out[1] = one.data();
            TemporalBandFilterOutputRow_c(SingleRowOf(single, 1), c.thresholds, c.m.rows, lumaDetail[1].data(),
                                          gammaZero);
            ASSERT_EQ(std::memcmp(one.data(), expected[1].data() + kGuardPixels, one.size() * sizeof(YcPixel)), 0);
        }
    }
}

// Cb of the smooth band: every pixel of a 16-pixel row gets the same centre
// and neighbour values, so each lane position of the packed layout is checked.
// Gains are chosen so that the reciprocal estimate cannot move the rounding.
struct ThresholdCase {
    const char* what;
    int16_t centre;
    std::vector<int16_t> neighbours;
    int16_t threshold;
    float cbGain;
    int16_t expected;   // Cb out, hue 0
};

TEST(BandFilterKernels, ThresholdMeanOfSmoothChroma) {
    const ThresholdCase cases[] = {
        {"108 is not strictly below 100 + 8: 305 / 3 x 4", 100, {105, 108}, 8, 4.0f, 407},
        {"limits rejected, inner values accepted", 100, {92, 108, 93, 107}, 8, 4.0f, 400},
        {"threshold 0 accepts nothing", 100, {100, 100}, 0, 4.0f, 400},
        {"threshold 1 accepts only equal values", 100, {100, 101, 99}, 1, 4.0f, 400},
        {"the centre counts twice: 60 / 4", 0, {30, 30}, 31, 4.0f, 60},
        {"the sum saturates at 32767: 32767 / 4", 16000, {16000, 16000}, 20, 0.01f, 82},
        {"the upper limit saturates at 32767", 32760, {32767, 32766}, 20, 0.01f, 109},
        {"the lower limit saturates at -32768", -32760, {-32768, -32767}, 20, 0.01f, -109},
    };
    for (const ThresholdCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Matrix m(4.0f, c.cbGain, 4.0f, 0.0f, 1.0f);
        const int width = 16;
        Rows rows;
        rows.smooth.assign(size_t(width + 1) * 3, 0);
        rows.detail.assign(size_t(width + 1) * 3, 0);
        for (int x = 0; x <= width; ++x) rows.smooth[3 * x + 1] = c.centre;
        std::vector<int> order;
        for (int16_t v : c.neighbours) {
            std::vector<int16_t> s(rows.smooth.size(), 0);
            for (int x = 0; x <= width; ++x) s[3 * x + 1] = v;
            order.push_back(int(rows.smoothNeighbours.size()));
            rows.smoothNeighbours.push_back(s);
            rows.detailNeighbours.push_back(rows.detail);
        }
        const BandThresholds thresholds{0, c.threshold};
        for (const Form& form : AllForms()) {
            const std::vector<YcPixel> out = RunRow(form.kernel, rows, order, width, thresholds, m, form.planar);
            for (int x = 0; x < width; ++x) {
                ASSERT_EQ(out[x].cb, c.expected) << "pixel " << x;
                ASSERT_EQ(out[x].y, 0) << "pixel " << x;
                ASSERT_EQ(out[x].cr, 0) << "pixel " << x;
            }
        }
    }
}

// Gains, rotation and the sum of the two bands, on one pixel pattern with no
// neighbours (each mean is the centre value up to the reciprocal estimate).
TEST(BandFilterKernels, GainsRotationAndBandSum) {
    struct Case {
        const char* what;
        YcPixel smooth, detail;
        float hueSin, hueCos;
        YcPixel expected;
    };
    const Case cases[] = {
        {"hue 0 keeps the chroma, detail Y unused", {50, 100, -60}, {1000, 10, 20}, 0.0f, 1.0f, {150, 440, -160}},
        {"rotation: Cb cos - Cr sin, Cr cos + Cb sin", {0, 100, 50}, {0, 0, 0}, 0.5f, 0.8660254f, {0, 246, 373}},
        {"the bands' sum saturates", {0, 8100, -8100}, {0, 200, -200}, 0.0f, 1.0f,
         {0, 32767, -32768}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int width = 16;
        Rows rows;
        for (int x = 0; x <= width; ++x) {
            rows.smooth.insert(rows.smooth.end(), {c.smooth.y, c.smooth.cb, c.smooth.cr});
            rows.detail.insert(rows.detail.end(), {c.detail.y, c.detail.cb, c.detail.cr});
        }
        const Matrix m(3.0f, 4.0f, 4.0f, c.hueSin, c.hueCos);
        for (const Form& form : AllForms()) {
            const std::vector<YcPixel> out = RunRow(form.kernel, rows, {}, width, BandThresholds{8, 8}, m, form.planar);
            for (int x = 0; x < width; ++x) {
                ASSERT_EQ(out[x].y, c.expected.y) << "pixel " << x;
                ASSERT_EQ(out[x].cb, c.expected.cb) << "pixel " << x;
                ASSERT_EQ(out[x].cr, c.expected.cr) << "pixel " << x;
            }
        }
    }
}

}  // namespace
}  // namespace quorvane
