// The band detail kernels of the fused pass against their scalar twins on
// every width the stage runs, with guards around every row, and where each
// plane value lands.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/chroma/output_kernels.h"
#include "engine/lifecycle/derived_params.h"
#include "engine/lifecycle/working_memory.h"

namespace quorvane {
namespace {

constexpr int kGuard = 8;
constexpr int16_t kMark = 0x7E7E;

float RandomDetail(std::mt19937& rng) {
    switch (rng() % 8) {
        case 0: return float(int(rng() % 4001) - 2000) + 0.5f;    // ties after an offset of k + 0.5
        case 1: return float(int32_t(rng())) * 16.0f;              // far beyond int16 and int32
        case 2: return float(int(rng() % 80001) - 40000) * 1.03125f;
        default: return float(int(rng() % 200001) - 100000) * 0.01f;
    }
}

struct DetailForm {
    const char* name;
    BandDetailFn simd, scalar;
    bool truncate;
};
const DetailForm kDetailForms[] = {{"round sse", BandDetailRound_sse, BandDetailRound_c, false},
                                   {"truncate sse", BandDetailTruncate_sse, BandDetailTruncate_c, true},
                                   {"round sse2", BandDetailRound_sse2, BandDetailRound_c, false},
                                   {"truncate sse2", BandDetailTruncate_sse2, BandDetailTruncate_c, true}};

// 16 rows of `columns` values, each between guards.
struct DetailRows {
    explicit DetailRows(int columns) : stride(columns + 2 * kGuard), store(size_t(kDetailBandRows) * stride, kMark) {
        for (int r = 0; r < kDetailBandRows; ++r) rows[r] = store.data() + size_t(r) * stride + kGuard;
    }
    int stride;
    std::vector<int16_t> store;
    int16_t* rows[kDetailBandRows];
};

TEST(OutputKernels, BandDetailMatchesScalarTwinOnEveryWidth) {
    // A plane of 1456 + 16 columns: the kernels prefetch 16 columns ahead.
    static std::vector<float> plane(size_t(1440 + 32) * kColumnFloats + 4);
    float* const base = plane.data() + ((16 - reinterpret_cast<uintptr_t>(plane.data()) % 16) % 16) / sizeof(float);
    for (int columns = 16; columns <= 1440; columns += 16) {
        const uint32_t seed = 0xDE7A1u + uint32_t(columns);
        SCOPED_TRACE("seed " + std::to_string(seed) + " columns " + std::to_string(columns));
        std::mt19937 rng(seed);
        // The band's first value sits at any multiple of four floats of a
        // half column, as fieldMargin + y0 / 2 does.
        const int start = 4 * int(rng() % 135);
        for (int c = 0; c < columns; ++c)
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 8; ++i)
                    base[size_t(c) * kColumnFloats + kHalfColumnFloats * j + start + i] = RandomDetail(rng);
        const float scale = 0.75f + float(rng() % 101) * 0.005f;
        const float offset = float(int(rng() % 101) - 50) * 16.0f + 0.5f;
        for (const DetailForm& form : kDetailForms) {
            SCOPED_TRACE(form.name);
            DetailRows simd(columns), scalar(columns);
            form.simd(base + start, columns, simd.rows, scale, offset, kColumnFloats);
            form.scalar(base + start, columns, scalar.rows, scale, offset, kColumnFloats);
            for (int r = 0; r < kDetailBandRows; ++r)
                for (int g = 0; g < kGuard; ++g) {
                    ASSERT_EQ(simd.rows[r][-1 - g], kMark) << "write before row " << r;
                    ASSERT_EQ(simd.rows[r][columns + g], kMark) << "write past row " << r;
                }
            ASSERT_EQ(simd.store, scalar.store);
        }
    }
}

TEST(OutputKernels, BandDetailPlacesFieldsAndRoundsByVariant) {
    // Value i of the even half is frame row 2i, of the odd half row 2i + 1;
    // k + 0.25 + 0.5 rounds to k + 1 and truncates to k.
    alignas(16) static float plane[16 * kColumnFloats];
    for (int c = 0; c < 16; ++c)
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 8; ++i)
                plane[c * kColumnFloats + kHalfColumnFloats * j + i] = float(c * 100 + 2 * i + j) + 0.25f;
    for (const DetailForm& form : kDetailForms)
        for (BandDetailFn kernel : {form.simd, form.scalar}) {
            SCOPED_TRACE(form.name);
            DetailRows out(16);
            kernel(plane, 16, out.rows, 1.0f, 0.5f, kColumnFloats);
            const int extra = form.truncate ? 0 : 1;
            for (int r = 0; r < kDetailBandRows; ++r)
                for (int c = 0; c < 16; ++c) ASSERT_EQ(out.rows[r][c], c * 100 + r + extra) << r << "," << c;
        }
}

// Only a table that maps every defined chroma to itself clamped at the end
// entry lets the kernels skip the lookup: the neutral gamma's does, any
// other gamma's or a table one entry off does not.
TEST(OutputKernels, OnlyAClampedIdentityTableSkipsTheLookup) {
    auto table = [](int gamma) {
        std::vector<int16_t> t(kGammaEntries, 0x5A5A);
        BuildGammaTable(gamma, t.data());
        return t;
    };
    EXPECT_TRUE(GammaIsClampedIdentity(table(0).data() + kGammaZero));
    for (int gamma : {-30, -1, 1, 30}) EXPECT_FALSE(GammaIsClampedIdentity(table(gamma).data() + kGammaZero)) << gamma;
    for (int c : {-kGammaEnd, -2046, 0, 1, 2047, kGammaEnd}) {
        std::vector<int16_t> t = table(0);
        ++t[size_t(kGammaZero + c)];
        EXPECT_FALSE(GammaIsClampedIdentity(t.data() + kGammaZero)) << "entry for " << c;
    }
    // Entries outside -4094..4094 are not part of the curve.
    std::vector<int16_t> t = table(0);
    t.front() = t.back() = 77;
    EXPECT_TRUE(GammaIsClampedIdentity(t.data() + kGammaZero));
    // A clamp at another end value, and an end value no clamp can have.
    for (int c = -kGammaEnd; c <= kGammaEnd; ++c) t[size_t(kGammaZero + c)] = int16_t(std::clamp(c, -100, 100));
    EXPECT_TRUE(GammaIsClampedIdentity(t.data() + kGammaZero));
    for (int c = -kGammaEnd; c <= kGammaEnd; ++c) t[size_t(kGammaZero + c)] = -1;
    EXPECT_FALSE(GammaIsClampedIdentity(t.data() + kGammaZero));
}

}  // namespace
}  // namespace quorvane
