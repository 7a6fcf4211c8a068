/*
 * Checks frame padding: each side is rounded up to the next multiple of 16, and that rule is
 * compared against the plug-in's bit-mask form. PadFrame fills the padding by copying edge pixels,
 * rows first and then columns, inside the caller's stride and never beyond the padded width.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/driver/frame_padding.h"

namespace quorvane {
namespace {

TEST(Padding, SizesRoundUpTo16) {
    // Every side the tool accepts: the next multiple of 16.
    for (int n = 1; n <= 8192; ++n) {
        const PaddedSize p = PaddedSizeOf(n, n);
        ASSERT_EQ(p.width, (n + 15) / 16 * 16) << n;
        ASSERT_EQ(p.height, (n + 15) / 16 * 16) << n;
    }
    EXPECT_EQ(PaddedSizeOf(1440, 1080).height, 1088);
    EXPECT_EQ(PaddedSizeOf(720, 480).width, 720);
    EXPECT_EQ(PaddedSizeOf(2050, 3996).width, 2064);
    EXPECT_EQ(PaddedSizeOf(2050, 3996).height, 4000);
    EXPECT_EQ(PaddedSizeOf(8191, 8192).width, 8192);
}

// The plug-in's own rule, (n & 0x7F0) + 16 for sides that are not multiples
// of 16, gives the same sizes for every side below 2048 (the plug-in's are
// at most 1440 x 1080).
TEST(Padding, MaskedRuleAgreesBelow2048) {
    for (int n = 1; n < 2048; ++n) {
        // Masking with 0x7F0 keeps bits 4 to 10, for example 1080 & 0x7F0 = 1072, plus 16 is 1088.
        // Bit 11 is dropped, which is why the two rules agree only below 2048.
        const int masked = n % 16 ? (n & 0x7F0) + 16 : n;
        ASSERT_EQ(PaddedSizeOf(n, 16).width, masked) << n;
        ASSERT_EQ(PaddedSizeOf(16, n).height, masked) << n;
    }
}

TEST(Padding, OnePixelFrameFillsTheBlock) {
    std::vector<YcPixel> picture(16 * 16, YcPixel{0, 0, 0});
    picture[0] = {100, -7, 9};
    // With a single pixel, PadFrame copies it across every position of the 16 x 16 block.
    const PaddedSize size = PadFrame(picture.data(), 16, 1, 1);
    EXPECT_EQ(size.width, 16);
    EXPECT_EQ(size.height, 16);
    for (const YcPixel& p : picture) {
        ASSERT_EQ(p.y, 100);
        ASSERT_EQ(p.cb, -7);
        ASSERT_EQ(p.cr, 9);
    }
}

TEST(Padding, RowsFirstThenColumnsCornerGetsLastPixel) {
    // 21 x 18 pads to 32 x 32 within a stride of 40, leaving columns 32 to 39 as the -1 sentinel.
    const int stride = 40, w = 21, h = 18;
    std::vector<YcPixel> picture(size_t(stride) * 32, YcPixel{-1, -1, -1});
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) picture[y * stride + x] = {int16_t(y * 100 + x), int16_t(x), int16_t(y)};
    const PaddedSize size = PadFrame(picture.data(), stride, w, h);
    ASSERT_EQ(size.width, 32);
    ASSERT_EQ(size.height, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < stride; ++x) {
            const YcPixel p = picture[y * stride + x];
            if (x >= 32) {
                ASSERT_EQ(p.y, -1) << "beyond the padded width";
                continue;
            }
            // Each padded pixel must equal the source pixel at its position clamped to the last
            // column and row, so the corner takes pixel (20, 17).
            const int sx = x < w ? x : w - 1, sy = y < h ? y : h - 1;
            ASSERT_EQ(p.y, sy * 100 + sx) << x << "," << y;
        }
}

}  // namespace
}  // namespace quorvane
