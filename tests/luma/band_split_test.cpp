// The integer band split: hand-worked patterns on both forms, a plain
// whole-frame evaluation of the formulas against the scalar twin, and the
// MMX form bit-exact against the twin on every frame size.
#include "engine/luma/band_split.h"
#include "engine/luma/reference_luma.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "engine/dispatch/simd_level.h"
#include "engine/lifecycle/slot_layout.h"
#include "engine/lifecycle/working_memory.h"
#include "luma_test_support.h"

namespace quorvane {
namespace {

using testing::FencedPicture;
using SplitFn = void (*)(const YcPixel*, int, int, int, int16_t*, int16_t*, uint8_t* const[2], int);

struct Form {
    const char* name;
    SplitFn split;
};
const Form kForms[] = {{"scalar", SplitBands_c}, {"mmx", SplitBands_mmx}, {"sse2", SplitBands_sse2}};
const Form kSimdForms[] = {{"mmx", SplitBands_mmx}, {"sse2", SplitBands_sse2}, {"avx2", SplitBands_avx2}};
// The AVX2 form runs only where the processor has it.
bool Runnable(const Form& form) { return form.split != SplitBands_avx2 || DetectSimdLevel() >= 3; }

constexpr int16_t kUntouched = 0x5A5A;

// The first rows of a slot's two images (rows of 1600 cells: one more row
// than the frame) and the field rows, filled with a marker so that writes
// outside the frame show.
struct SlotImages {
    explicit SlotImages(int frameHeight)
        : smooth(size_t(frameHeight + 1) * kImageRowValues, kUntouched),
          detail(size_t(frameHeight + 1) * kImageRowValues, kUntouched),
          fieldStorage(2 * size_t(kFieldRowBytes), 0xCD) {
        fieldRows[0] = fieldStorage.data();
        fieldRows[1] = fieldStorage.data() + kFieldRowBytes;
    }
    int16_t Smooth(int x, int y, int c = 0) const { return smooth[size_t(y) * kImageRowValues + 3 * x + c]; }
    int16_t Detail(int x, int y, int c = 0) const { return detail[size_t(y) * kImageRowValues + 3 * x + c]; }

    std::vector<int16_t> smooth, detail;
    std::vector<uint8_t> fieldStorage;
    uint8_t* fieldRows[2];
};

// A picture of stride x height pixels from pixel(x, y), fenced after its end.
struct Picture {
    Picture(int width_, int height_, int stride_, const std::function<YcPixel(int, int)>& pixel)
        : width(width_), height(height_), stride(stride_), fenced(stride_, height_) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < stride; ++x) fenced.data()[size_t(y) * stride + x] = pixel(x, y);
    }
    void SplitInto(SplitFn split, SlotImages& images) {
        split(fenced.data(), width, height, stride, images.smooth.data(), images.detail.data(), images.fieldRows,
              kImageRowValues);
    }
    int width, height, stride;
    FencedPicture fenced;
};

// The outside of the frame: rows 0 to height, every cell, plus one row below;
// and the field rows' entries past the frame width.
void ExpectFieldRowsInside(const SlotImages& images, int width) {
    for (int parity : {0, 1})
        for (int byte = 16 * width; byte < kFieldRowBytes; ++byte)
            ASSERT_EQ(images.fieldRows[parity][byte], 0xCD) << "field row " << parity << " byte " << byte;
}

void ExpectOnlyFrameWritten(const SlotImages& images, int width, int height) {
    for (int y = 0; y <= height; ++y)
        for (int x = 0; x < kImageCells; ++x)
            for (int c = 0; c < 3; ++c) {
                if (y < height && x < width) continue;
                ASSERT_EQ(images.Smooth(x, y, c), kUntouched) << "smooth cell " << x << " row " << y;
                ASSERT_EQ(images.Detail(x, y, c), kUntouched) << "detail cell " << x << " row " << y;
            }
    ExpectFieldRowsInside(images, width);
}

// The frame's cells of interleaved images in the wide level's planar layout,
// every other value untouched: what the AVX2 form must write.
SlotImages PlanarOf(const SlotImages& interleaved, int width, int height) {
    SlotImages planar(height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                const size_t row = size_t(y) * kImageRowValues;
                planar.smooth[row + size_t(SlotValueIndex(SlotRow::kPlanarSmooth, x, c))] = interleaved.Smooth(x, y, c);
                if (c > 0)
                    planar.detail[row + size_t(SlotValueIndex(SlotRow::kPlanarDetail, x, c))] =
                        interleaved.Detail(x, y, c);
            }
    return planar;
}

YcPixel Flat(int16_t v) { return {v, v, v}; }

TEST(BandSplit, FlatFramesGiveAQuarterAndNoDetail) {
    struct Case {
        int16_t value, smooth;
    };
    const Case cases[] = {{0, 0},         {4, 1},   {-4, -1}, {100, 25}, {8188, 2047},
                          {-8192, -2048}, {-1, -1}, {1, 0},   {3, 0},    {-5, -2}};
    for (const Form& form : kForms)
        for (const Case& c : cases) {
            Picture picture(32, 16, 32, [&](int, int) { return Flat(c.value); });
            SlotImages images(16);
            picture.SplitInto(form.split, images);
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 32; ++x)
                    for (int k = 0; k < 3; ++k) {
                        ASSERT_EQ(images.Smooth(x, y, k), c.smooth)
                            << form.name << " " << c.value << " at " << x << "," << y;
                        ASSERT_EQ(images.Detail(x, y, k), 0) << form.name << " " << c.value << " at " << x << "," << y;
                    }
            ExpectOnlyFrameWritten(images, 32, 16);
        }
}

// A luma impulse of 64: smooth 4/2/1 around it over the rows of its own
// field only, detail 12/-2/-1; chroma untouched. Rows 0 and 1 go through the
// pre-shifted first-row formulas and give the same pattern.
TEST(BandSplit, SingleImpulseStaysInItsField) {
    const int width = 32, height = 32, x0 = 9;
    for (const Form& form : kForms)
        for (int y0 : {0, 1, 6, 13, 27, 30, 31}) {
            SCOPED_TRACE(::testing::Message() << form.name << " impulse row " << y0);
            Picture picture(width, height, width, [&](int x, int y) {
                return YcPixel{int16_t(x == x0 && y == y0 ? 64 : 0), 0, 0};
            });
            SlotImages images(height);
            picture.SplitInto(form.split, images);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const int dy = y - y0, dx = x - x0;
                    int smooth = 0;
                    if ((dy == 0 || dy == 2 || (dy == -2 && y0 >= 2)) && std::abs(dx) <= 1)
                        smooth = (dy == 0 ? 4 : 2) >> std::abs(dx);
                    const int detail = (dx == 0 && dy == 0 ? 16 : 0) - smooth;
                    ASSERT_EQ(images.Smooth(x, y), smooth) << x << "," << y;
                    ASSERT_EQ(images.Detail(x, y), detail) << x << "," << y;
                    ASSERT_EQ(images.Smooth(x, y, 1) | images.Smooth(x, y, 2), 0);
                    ASSERT_EQ(images.Detail(x, y, 1) | images.Detail(x, y, 2), 0);
                }
        }
}

// Luma at 32767 overflows the full horizontal form and every inner vertical
// sum; the saturated values then shift down as the pattern below says.
TEST(BandSplit, SaturatesAtTheTop) {
    const int width = 32, height = 16;
    for (const Form& form : kForms) {
        Picture picture(width, height, width, [](int, int) { return YcPixel{32767, 0, 0}; });
        SlotImages images(height);
        picture.SplitInto(form.split, images);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const bool edgeColumn = x == 0 || x == width - 1;
                const bool outerRow = y < 2 || y >= height - 2;
                int smooth;
                if (edgeColumn)
                    smooth = outerRow ? 8191 : 4095;
                else
                    smooth = y < 2 ? 4095 : 2047;
                ASSERT_EQ(images.Smooth(x, y), smooth) << form.name << " " << x << "," << y;
                ASSERT_EQ(images.Detail(x, y), 8191 - smooth) << form.name << " " << x << "," << y;
            }
    }
}

// What the odd rows hold changes nothing in the even rows' results, and the
// other way round.
TEST(BandSplit, FieldsNeverMix) {
    const int width = 48, height = 32;
    for (const Form& form : kForms)
        for (int changedField : {0, 1}) {
            std::mt19937 rng(5);
            std::vector<YcPixel> base(size_t(width) * height);
            for (YcPixel& p : base) p = {testing::EdgyValue(rng), testing::EdgyValue(rng), testing::EdgyValue(rng)};
            Picture a(width, height, width, [&](int x, int y) { return base[size_t(y) * width + x]; });
            Picture b(width, height, width, [&](int x, int y) {
                YcPixel p = base[size_t(y) * width + x];
                if (y % 2 == changedField) p = {int16_t(~p.y), int16_t(p.cr), int16_t(p.cb)};
                return p;
            });
            SlotImages first(height), second(height);
            a.SplitInto(form.split, first);
            b.SplitInto(form.split, second);
            for (int y = 1 - changedField; y < height; y += 2)
                for (int x = 0; x < width; ++x)
                    for (int c = 0; c < 3; ++c) {
                        ASSERT_EQ(first.Smooth(x, y, c), second.Smooth(x, y, c)) << form.name << " " << x << "," << y;
                        ASSERT_EQ(first.Detail(x, y, c), second.Detail(x, y, c)) << form.name << " " << x << "," << y;
                    }
        }
}

// The formulas evaluated over the whole frame at once, with no carried
// rows, in plain int arithmetic clamped after every step.
struct Reference {
    static int Sat(int v) { return std::clamp(v, -32768, 32767); }

    Reference(const std::vector<YcPixel>& source, int width, int height)
        : w(width), h(height), smooth(size_t(width) * height * 3), detail(smooth.size()) {
        auto s = [&](int x, int y, int c) {
            const YcPixel& p = source[size_t(y) * width + x];
            return int(c == 0 ? p.y : c == 1 ? p.cb : p.cr);
        };
        std::vector<int> hf(smooth.size());
        auto H = [&](int x, int y, int c) -> int& { return hf[(size_t(y) * width + x) * 3 + c]; };
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c) {
                    if (x == 0 || x == width - 1) {
                        const int a = x == 0 ? 0 : width - 2;
                        H(x, y, c) = Sat((s(a, y, c) >> 2) + (s(a + 1, y, c) >> 2));
                    } else if (y < 4) {
                        H(x, y, c) = Sat(Sat((s(x - 1, y, c) >> 2) + (s(x, y, c) >> 1)) + (s(x + 1, y, c) >> 2));
                    } else {
                        H(x, y, c) = Sat(Sat(s(x - 1, y, c) + Sat(2 * s(x, y, c))) + s(x + 1, y, c)) >> 2;
                    }
                }
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c) {
                    const bool edge = x == 0 || x == width - 1;
                    int a;
                    if (y < 2)
                        a = Sat(H(x, y, c) + H(x, y + 2, c)) >> (edge ? 2 : 3);
                    else if (y >= height - 2)
                        a = Sat(H(x, y - 2, c) + H(x, y, c)) >> (edge ? 2 : 3);
                    else if (edge)
                        a = Sat(Sat(Sat(H(x, y - 2, c) + H(x, y, c)) + H(x, y, c)) + H(x, y + 2, c)) >> 3;
                    else
                        a = Sat(Sat(H(x, y - 2, c) + Sat(2 * H(x, y, c))) + H(x, y + 2, c)) >> 4;
                    const size_t i = (size_t(y) * width + x) * 3 + c;
                    smooth[i] = a;
                    detail[i] = Sat((s(x, y, c) >> 2) - a);
                }
    }
    int w, h;
    std::vector<int> smooth, detail;
};

TEST(BandSplit, ScalarTwinFollowsTheFormulas) {
    const int sizes[][2] = {{16, 16}, {32, 48}, {64, 16}};
    const uint32_t seed = testing::TestSeed();
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    for (const auto& size : sizes) {
        const int width = size[0], height = size[1];
        std::vector<YcPixel> source(size_t(width) * height);
        for (YcPixel& p : source) p = {testing::EdgyValue(rng), testing::EdgyValue(rng), testing::EdgyValue(rng)};
        const Reference reference(source, width, height);
        Picture picture(width, height, width, [&](int x, int y) { return source[size_t(y) * width + x]; });
        SlotImages images(height);
        picture.SplitInto(SplitBands_c, images);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c) {
                    const size_t i = (size_t(y) * width + x) * 3 + c;
                    ASSERT_EQ(images.Smooth(x, y, c), reference.smooth[i])
                        << width << "x" << height << " at " << x << "," << y << " c" << c;
                    ASSERT_EQ(images.Detail(x, y, c), reference.detail[i])
                        << width << "x" << height << " at " << x << "," << y << " c" << c;
                }
    }
}

// Each SIMD form against the twin on every size class the driver produces,
// with the source ending exactly at a fenced page (stride == width, so the
// last pixel's neighbour lies past the picture) or with spare pixels per row.
TEST(BandSplit, SimdFormsMatchScalarTwinBitForBit) {
    std::vector<std::pair<int, int>> sizes = {{16, 16}, {32, 16}, {16, 32}, {48, 64}};
    if (!testing::kEmulated) {
        sizes.insert(sizes.end(), {{720, 480}, {1440, 1088}, {1440, 16}, {16, 1088}});
        std::mt19937 pick(1);
        for (int i = 0; i < 4; ++i) sizes.push_back({16 * (1 + int(pick() % 90)), 16 * (1 + int(pick() % 68))});
    }
    for (const Form& form : kSimdForms) {
        if (!Runnable(form)) continue;
        for (const auto& [width, height] : sizes)
            for (int extra : {0, 5}) {
                const uint32_t seed = testing::TestSeed();
                SCOPED_TRACE(::testing::Message() << form.name << " " << width << "x" << height << " stride +"
                                                  << extra << " seed " << seed);
                std::mt19937 rng(seed);
                Picture picture(width, height, width + extra, [&](int, int) {
                    return YcPixel{testing::EdgyValue(rng), testing::EdgyValue(rng), testing::EdgyValue(rng)};
                });
                SlotImages twin(height), simd(height);
                picture.SplitInto(SplitBands_c, twin);
                picture.SplitInto(form.split, simd);
                if (form.split == SplitBands_avx2) twin = PlanarOf(twin, width, height);
                ASSERT_TRUE(twin.smooth == simd.smooth);
                ASSERT_TRUE(twin.detail == simd.detail);
                ExpectFieldRowsInside(simd, width);
            }
    }
}

}  // namespace
}  // namespace quorvane
