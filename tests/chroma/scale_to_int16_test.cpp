// The luma conversion kernels: both variants' rounding on known values, and
// the SSE forms against their scalar twins on every half-column length.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/chroma/scale_to_int16.h"

namespace quorvane {
namespace {

struct Variant {
    const char* name;
    ScaleToInt16Fn simd, scalar;
};
const Variant kVariants[] = {{"round", ScaleToInt16Round_sse, ScaleToInt16Round_c},
                             {"truncate", ScaleToInt16Truncate_sse, ScaleToInt16Truncate_c}};

TEST(ScaleToInt16, RoundingOfEachVariant) {
    // Scale 1 and offset 0.5, as at GainY 0 and Ofs-Y 0. Beyond the int32
    // range a value converts to -2^31 and so saturates low.
    alignas(16) const float in[16] = {11.0f, 10.0f, -1.7f, -1.2f, 40000.0f, -40000.0f, 3e9f, -3e9f,
                                      12.0f, -0.5f, 0.0f, 32766.4f, -32768.4f, 1e30f, -2.5f, 2.4f};
    const int16_t expected[2][16] = {
        {12, 10, -1, -1, 32767, -32768, -32768, -32768, 12, 0, 0, 32767, -32768, -32768, -2, 3},
        {11, 10, -1, 0, 32767, -32768, -32768, -32768, 12, 0, 0, 32766, -32767, -32768, -2, 2},
    };
    for (int v = 0; v < 2; ++v)
        for (ScaleToInt16Fn kernel : {kVariants[v].simd, kVariants[v].scalar}) {
            SCOPED_TRACE(kVariants[v].name);
            int16_t out[16];
            kernel(16, out, in, 1.0f, 0.5f);
            for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], expected[v][i]) << "value " << in[i];
        }
}

float RandomDetail(std::mt19937& rng) {
    switch (rng() % 8) {
        case 0: return float(int(rng() % 4001) - 2000) + 0.5f;    // ties after an offset of k + 0.5
        case 1: return float(int32_t(rng())) * 16.0f;              // far beyond int16 and int32
        case 2: return float(int(rng() % 80001) - 40000) * 1.03125f;
        default: return float(int(rng() % 200001) - 100000) * 0.01f;
    }
}

TEST(ScaleToInt16, SimdMatchesScalarTwinOnEveryHalfColumnLength) {
    constexpr int kGuard = 8;
    alignas(16) static float in[544 + 8];
    for (int count = 8; count <= 544; count += 8) {
        const uint32_t seed = 0x5CA1Eu + uint32_t(count);
        SCOPED_TRACE("seed " + std::to_string(seed) + " count " + std::to_string(count));
        std::mt19937 rng(seed);
        for (int i = 0; i < count; ++i) in[i] = RandomDetail(rng);
        const float scale = 0.75f + float(rng() % 101) * 0.005f;
        const float offset = float(int(rng() % 101) - 50) * 16.0f + 0.5f;
        for (const Variant& v : kVariants) {
            SCOPED_TRACE(v.name);
            std::vector<int16_t> simd(count + 2 * kGuard, 0x7E7E), scalar(count + 2 * kGuard, 0x7E7E);
            v.simd(count, simd.data() + kGuard, in, scale, offset);
            v.scalar(count, scalar.data() + kGuard, in, scale, offset);
            for (int i = 0; i < kGuard; ++i) {
                ASSERT_EQ(simd[i], 0x7E7E) << "write before the output";
                ASSERT_EQ(simd[kGuard + count + i], 0x7E7E) << "write past the output";
            }
            ASSERT_EQ(simd, scalar);
        }
    }
}

}  // namespace
}  // namespace quorvane
