// Conversion between planar samples and the host's YC values: the documented
// mapping, the round trip of every supported format, the quick 8-bit 4:2:0
// path and its AVX2 form held to the other paths, the padding beyond the
// frame and the separation of fields in interlaced 4:2:0.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "library/yc_convert.h"
#include "engine/dispatch/simd_level.h"

namespace quorvane {
namespace {

std::string DescribeFormat(const PictureFormat& f) {
    static constexpr const char* kChroma[] = {"4:2:0", "4:2:2", "4:4:4", "mono"};
    return std::to_string(f.width) + "x" + std::to_string(f.height) + " " + kChroma[int(f.chroma)] + " " +
           std::to_string(f.bitDepth) + "-bit" + (f.fullRange ? " full range" : "") +
           (f.interlaced ? " interlaced" : "");
}

PictureFormat Format(int w, int h, ChromaFormat chroma, int bits, bool interlaced = false, bool full = false) {
    PictureFormat f;
    f.width = w;
    f.height = h;
    f.chroma = chroma;
    f.bitDepth = bits;
    f.interlaced = interlaced;
    f.fullRange = full;
    return f;
}

int32_t Get(const std::vector<uint8_t>& frame, size_t i, int bits) {
    return bits > 8 ? frame[2 * i] | (frame[2 * i + 1] << 8) : frame[i];
}

void Set(std::vector<uint8_t>& frame, size_t i, int bits, int32_t v) {
    if (bits > 8) {
        frame[2 * i] = uint8_t(v);
        frame[2 * i + 1] = uint8_t(v >> 8);
    } else {
        frame[i] = uint8_t(v);
    }
}

// The largest change a round trip may make: half a host step in samples,
// rounded; zero wherever a host step is finer than a sample (up to 12 bits).
int64_t RoundTripBound(const SampleScale& s) { return (s.num + s.den) / (2 * s.den); }

TEST(YcConvert, MapsVideoAndFullRangeAsDocumented) {
    struct Case {
        PictureFormat format;
        int32_t luma, expectedY, chroma, expectedC;
    };
    const Case cases[] = {
        {Format(2, 2, ChromaFormat::k444, 8), 16, 0, 16, -2048},
        {Format(2, 2, ChromaFormat::k444, 8), 235, 4096, 240, 2048},
        {Format(2, 2, ChromaFormat::k444, 8), 126, 2057, 128, 0},       // 110 x 4096 / 219 = 2057.4
        {Format(2, 2, ChromaFormat::k444, 8), 0, -299, 255, 2322},      // beyond the video range
        {Format(2, 2, ChromaFormat::k444, 10), 64, 0, 64, -2048},
        {Format(2, 2, ChromaFormat::k444, 10), 940, 4096, 960, 2048},
        {Format(2, 2, ChromaFormat::k444, 16), 60160, 4096, 61440, 2048},
        {Format(2, 2, ChromaFormat::k444, 8, false, true), 255, 4096, 0, -2056},   // -128 x 4096 / 255
        {Format(2, 2, ChromaFormat::k444, 8, false, true), 0, 0, 128, 0},
        {Format(2, 2, ChromaFormat::k444, 16, false, true), 65535, 4096, 32768, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(DescribeFormat(c.format) + " luma " + std::to_string(c.luma) + " chroma " + std::to_string(c.chroma));
        std::vector<uint8_t> frame(c.format.FrameBytes());
        for (size_t i = 0; i < 4; ++i) Set(frame, i, c.format.bitDepth, c.luma);
        for (size_t i = 4; i < 12; ++i) Set(frame, i, c.format.bitDepth, c.chroma);
        std::vector<YcPixel> picture(16 * 16);
        YcConverter(c.format).ToHost(frame.data(), picture.data(), 16, 16);
        EXPECT_EQ(picture[0].y, c.expectedY);
        EXPECT_EQ(picture[0].cb, c.expectedC);
        EXPECT_EQ(picture[0].cr, c.expectedC);
    }
}

TEST(YcConvert, RoundsHalvesUpOnTheWayOut) {
    // 8-bit video chroma: a host step of 64 is 3.5 samples.
    const PictureFormat f = Format(1, 1, ChromaFormat::k444, 8);
    for (auto [yc, expected] : {std::pair{64, 132}, std::pair{-64, 125}, std::pair{-2400, 0}, std::pair{3000, 255}}) {
        std::vector<YcPixel> picture(1, YcPixel{0, int16_t(yc), int16_t(yc)});
        std::vector<uint8_t> frame(f.FrameBytes());
        YcConverter(f).FromHost(picture.data(), 1, frame.data());
        EXPECT_EQ(frame[1], expected) << yc;
        EXPECT_EQ(frame[2], expected) << yc;
    }
}

TEST(YcConvert, EveryFormatSurvivesTheRoundTrip) {
    std::mt19937 rng(20261214);
    for (ChromaFormat chroma : {ChromaFormat::k420, ChromaFormat::k422, ChromaFormat::k444, ChromaFormat::kMono})
        for (int bits : {8, 10, 12, 16})
            for (bool interlaced : {false, true})
                for (bool full : {false, true})
                    for (auto [w, h] : {std::pair{7, 5}, std::pair{16, 6}, std::pair{9, 10}}) {
                        const PictureFormat f = Format(w, h, chroma, bits, interlaced, full);
                        SCOPED_TRACE(DescribeFormat(f));
                        std::vector<uint8_t> in(f.FrameBytes()), out(f.FrameBytes());
                        const size_t samples = f.FrameBytes() / f.BytesPerSample();
                        std::uniform_int_distribution<int32_t> value(0, (1 << bits) - 1);
                        for (size_t i = 0; i < samples; ++i) Set(in, i, bits, value(rng));
                        // Extremes too: the clamps on the way back are exercised.
                        Set(in, 0, bits, 0);
                        Set(in, 1, bits, (1 << bits) - 1);

                        YcConverter converter(f);
                        const int stride = 24, rows = 16;
                        std::vector<YcPixel> picture(size_t(stride) * rows);
                        converter.ToHost(in.data(), picture.data(), stride, rows);
                        converter.FromHost(picture.data(), stride, out.data());

                        const size_t luma = f.LumaBytes() / f.BytesPerSample();
                        const int64_t lumaBound = RoundTripBound(LumaScale(f));
                        const int64_t chromaBound = RoundTripBound(ChromaScale(f));
                        if (bits <= 12) {
                            EXPECT_EQ(lumaBound + chromaBound, 0);
                        }
                        for (size_t i = 0; i < samples; ++i) {
                            const int64_t d = std::abs(Get(in, i, bits) - Get(out, i, bits));
                            ASSERT_LE(d, i < luma ? lumaBound : chromaBound) << "sample " << i;
                        }
                    }
}

// The quick path of 8-bit 4:2:0 gives the bytes of the path of every other
// format, both ways: random frames in (odd sizes, fields, both ranges), and
// random host pictures out, filtered values far outside the sample range
// included, so the clamps and the partial blocks at odd edges are exercised.
TEST(YcConvert, Quick420PathMatchesTheAnyFormatPath) {
    std::mt19937 rng(0x420);
    for (bool interlaced : {false, true})
        for (bool full : {false, true})
            for (auto [w, h] : {std::pair{7, 5}, std::pair{16, 6}, std::pair{9, 10}, std::pair{64, 33}}) {
                const PictureFormat f = Format(w, h, ChromaFormat::k420, 8, interlaced, full);
                SCOPED_TRACE(DescribeFormat(f));
                YcConverter quick(f), reference(f, YcPath::kAnyFormat);
                const int stride = w + 3, rows = h + 2;
                std::vector<uint8_t> frame(f.FrameBytes());
                for (uint8_t& b : frame) b = uint8_t(rng());
                std::vector<YcPixel> a(size_t(stride) * rows), b(a.size());
                quick.ToHost(frame.data(), a.data(), stride, rows);
                reference.ToHost(frame.data(), b.data(), stride, rows);
                ASSERT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(YcPixel)), 0);

                for (YcPixel& p : a) {
                    auto value = [&] { return rng() % 8 == 0 ? int16_t(rng()) : int16_t(int(rng() % 9001) - 4500); };
                    p = {value(), value(), value()};
                }
                std::vector<uint8_t> outQuick(f.FrameBytes()), outReference(f.FrameBytes());
                quick.FromHost(a.data(), stride, outQuick.data());
                reference.FromHost(a.data(), stride, outReference.data());
                ASSERT_EQ(outQuick, outReference);
            }
}

// The tool converts a frame's rows, and its units on the way out, on
// several threads: ranges of any cut, taken in any order, give the whole
// conversion's bytes on every path, whatever the buffers held before.
TEST(YcConvert, RangesInAnyOrderGiveTheWholeConversion) {
    std::mt19937 rng(0xC07);
    struct Case {
        PictureFormat format;
        YcPath path;
    };
    const Case cases[] = {
        {Format(64, 34, ChromaFormat::k420, 8), YcPath::kFastest},
        {Format(37, 29, ChromaFormat::k420, 8, true), YcPath::kFastest},
        {Format(37, 29, ChromaFormat::k420, 8, true), YcPath::kAnyFormat},
        {Format(33, 13, ChromaFormat::k420, 8), YcPath::kScalar},
        {Format(21, 9, ChromaFormat::k422, 10), YcPath::kFastest},
        {Format(19, 7, ChromaFormat::k444, 16, false, true), YcPath::kFastest},
        {Format(17, 5, ChromaFormat::kMono, 8), YcPath::kFastest},
    };
    for (const Case& c : cases) {
        const PictureFormat& f = c.format;
        SCOPED_TRACE(DescribeFormat(f) + ", path " + std::to_string(int(c.path)));
        const YcConverter converter(f, c.path);
        const int stride = f.width + 5, rows = f.height + 7;
        std::vector<uint8_t> frame(f.FrameBytes());
        for (uint8_t& b : frame) b = uint8_t(rng());
        for (int run : {1, 3, 8}) {
            // The runs from last to first, into buffers of other contents.
            std::vector<YcPixel> whole(size_t(stride) * rows), cut(whole.size(), YcPixel{-7, 7, -7});
            converter.ToHost(frame.data(), whole.data(), stride, rows);
            for (int end = rows; end > 0; end -= run)
                converter.ToHostRows(frame.data(), cut.data(), stride, rows, std::max(0, end - run), end);
            ASSERT_EQ(std::memcmp(whole.data(), cut.data(), whole.size() * sizeof(YcPixel)), 0) << "runs of " << run;

            for (YcPixel& p : whole) p = {int16_t(int(rng() % 9001) - 4500), int16_t(rng()), int16_t(rng())};
            std::vector<uint8_t> out(f.FrameBytes()), outCut(f.FrameBytes(), 0xA5);
            converter.FromHost(whole.data(), stride, out.data());
            const int units = converter.FromHostUnits();
            for (int end = units; end > 0; end -= run)
                converter.FromHostUnitRange(whole.data(), stride, outCut.data(), std::max(0, end - run), end);
            ASSERT_EQ(out, outCut) << "runs of " << run;
        }
    }
}

// Frame sizes for the AVX2 form: 64 x 16 first (its planes' bytes can hold
// every sample value: the luma plane 1024, each chroma plane 256), every
// width from 1 to 48 (each remainder of the form's sixteen-pixel steps, zero
// to two steps) with heights odd and even, a few larger random sizes, and one
// full-size frame.
std::vector<std::pair<int, int>> Avx2Sizes(std::mt19937& rng, bool interlaced) {
    std::vector<std::pair<int, int>> sizes{{64, 16}};
    for (int w = 1; w <= 48; ++w) sizes.push_back({w, 1 + int(rng() % 9)});
    for (int i = 0; i < 6; ++i) sizes.push_back({49 + int(rng() % 300), 1 + int(rng() % 70)});
    sizes.push_back(interlaced ? std::pair{1437, 1079} : std::pair{1440, 1080});
    return sizes;
}

// The levels whose tables have conversion kernels, up to this machine's.
std::vector<int> KernelLevels() {
    std::vector<int> levels;
    for (int level = 1; level <= ProcessSimdLevel(); ++level)
        if (YcConvertKernelsFor(level).Any()) levels.push_back(level);
    return levels;
}

// The AVX2 form gives the scalar twin's host values, padding included: the
// first frame of each kind holds 0..255 repeated in every plane, so each
// value of both ranges' luma and chroma maps goes through the form; the rest
// are random.
TEST(YcConvert, Avx2ToHostMatchesTheScalarTwin) {
    const std::vector<int> levels = KernelLevels();
    if (levels.empty()) GTEST_SKIP() << "no level here has conversion kernels";
    std::mt19937 rng(0xA5C2);
    for (bool interlaced : {false, true})
        for (bool full : {false, true}) {
            const std::vector<std::pair<int, int>> sizes = Avx2Sizes(rng, interlaced);
            for (size_t n = 0; n < sizes.size(); ++n) {
                const auto [w, h] = sizes[n];
                const PictureFormat f = Format(w, h, ChromaFormat::k420, 8, interlaced, full);
                SCOPED_TRACE(DescribeFormat(f));
                YcConverter scalar(f, YcPath::kScalar);
                std::vector<uint8_t> frame(f.FrameBytes());
                for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(n == 0 ? i : rng());
                const int stride = w + int(rng() % 4), rows = h + int(rng() % 3);
                std::vector<YcPixel> a(size_t(stride) * rows), b(a.size());
                scalar.ToHost(frame.data(), b.data(), stride, rows);
                for (int level : levels) {
                    YcConverter fast(f, YcConvertKernelsFor(level));
                    ASSERT_TRUE(fast.UsesAvx2()) << "level " << level;
                    fast.ToHost(frame.data(), a.data(), stride, rows);
                    ASSERT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(YcPixel)), 0) << "level " << level;
                }
            }
        }
}

// The AVX2 form gives the scalar twin's samples for host pictures of random
// int16 values. Each 2 x 2 block area (two columns, four rows: a block of
// either field) draws from one kind, so whole blocks average near the clamps
// too: anywhere in int16; only -32768 and 32767; near the host values of
// samples 0 or 255 in the format's range; anywhere between those.
TEST(YcConvert, Avx2FromHostMatchesTheScalarTwin) {
    const std::vector<int> levels = KernelLevels();
    if (levels.empty()) GTEST_SKIP() << "no level here has conversion kernels";
    std::mt19937 rng(0xF7B0);
    for (bool interlaced : {false, true})
        for (bool full : {false, true})
            for (auto [w, h] : Avx2Sizes(rng, interlaced)) {
                const PictureFormat f = Format(w, h, ChromaFormat::k420, 8, interlaced, full);
                SCOPED_TRACE(DescribeFormat(f));
                YcConverter scalar(f, YcPath::kScalar);
                const SampleScale l = LumaScale(f), c = ChromaScale(f);
                auto host = [](const SampleScale& s, int sample) { return int((sample - s.base) * s.den / s.num); };
                const int lumaEnds[2] = {host(l, 0), host(l, 255)}, chromaEnds[2] = {host(c, 0), host(c, 255)};
                const int stride = w + int(rng() % 4), areasAcross = (stride + 1) / 2;
                std::vector<uint8_t> kinds(size_t(areasAcross) * ((h + 3) / 4));
                for (uint8_t& k : kinds) k = uint8_t(rng() % 5);
                auto value = [&](int kind, int component) {
                    switch (kind) {
                    case 0: return int16_t(rng());
                    case 1: return int16_t(rng() % 2 ? 32767 : -32768);
                    case 2:
                    case 3: {
                        const int end = (component == 0 ? lumaEnds : chromaEnds)[kind - 2];
                        return int16_t(end + int(rng() % 81) - 40);
                    }
                    default: return int16_t(int(rng() % 7001) - 2500);
                    }
                };
                std::vector<YcPixel> picture(size_t(stride) * h);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < stride; ++x) {
                        const int kind = kinds[size_t(y / 4) * areasAcross + x / 2];
                        picture[size_t(y) * stride + x] = {value(kind, 0), value(kind, 1), value(kind, 2)};
                    }
                std::vector<uint8_t> a(f.FrameBytes()), b(f.FrameBytes());
                scalar.FromHost(picture.data(), stride, b.data());
                for (int level : levels) {
                    YcConverter fast(f, YcConvertKernelsFor(level));
                    ASSERT_TRUE(fast.UsesAvx2()) << "level " << level;
                    fast.FromHost(picture.data(), stride, a.data());
                    ASSERT_EQ(a, b) << "level " << level;
                }
            }
}

TEST(YcConvert, FillsThePictureBeyondTheFrameWithEdgeCopies) {
    const PictureFormat f = Format(5, 3, ChromaFormat::k444, 8);
    std::vector<uint8_t> frame(f.FrameBytes());
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(20 + i);
    std::vector<YcPixel> picture(16 * 16, YcPixel{-1, -1, -1});
    YcConverter(f).ToHost(frame.data(), picture.data(), 16, 16);
    auto at = [&](int x, int y) { return picture[size_t(y) * 16 + x]; };
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const YcPixel e = at(std::min(x, 4), std::min(y, 2));
            const YcPixel p = at(x, y);
            ASSERT_TRUE(p.y == e.y && p.cb == e.cb && p.cr == e.cr) << x << "," << y;
        }
}

TEST(YcConvert, InterlacedChromaStaysInItsField) {
    // 4:2:0, 4x8: chroma rows 0 and 2 belong to the top field, 1 and 3 to
    // the bottom field.
    for (bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "progressive");
        const PictureFormat f = Format(4, 8, ChromaFormat::k420, 8, interlaced);
        std::vector<uint8_t> frame(f.FrameBytes(), 128);
        uint8_t* cb = frame.data() + f.LumaBytes();
        for (int r = 0; r < 4; ++r) cb[r * 2] = cb[r * 2 + 1] = uint8_t(100 + 10 * r);
        std::vector<YcPixel> picture(16 * 16);
        YcConverter converter(f);
        converter.ToHost(frame.data(), picture.data(), 16, 16);
        const int interlacedRow[8] = {0, 1, 0, 1, 2, 3, 2, 3};
        for (int y = 0; y < 8; ++y) {
            const int r = interlaced ? interlacedRow[y] : y / 2;
            std::vector<uint8_t> one(f.FrameBytes(), 128);
            one[f.LumaBytes()] = uint8_t(100 + 10 * r);
            std::vector<YcPixel> expected(16 * 16);
            converter.ToHost(one.data(), expected.data(), 16, 16);
            EXPECT_EQ(picture[size_t(y) * 16].cb, expected[0].cb) << "row " << y;
        }

        // The top field's chroma must not leak into the bottom field's rows.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 4; ++x) picture[size_t(y) * 16 + x].cb = int16_t(y % 2 ? 1000 : -1000);
        std::vector<uint8_t> back(f.FrameBytes());
        converter.FromHost(picture.data(), 16, back.data());
        const uint8_t* backCb = back.data() + f.LumaBytes();
        for (int r = 0; r < 4; ++r) {
            const int expected = interlaced ? (r % 2 ? 183 : 73) : 128;   // 128 +- 1000 x 112 / 2048
            EXPECT_EQ(backCb[r * 2], expected) << "chroma row " << r;
        }
    }
}

}  // namespace
}  // namespace quorvane
