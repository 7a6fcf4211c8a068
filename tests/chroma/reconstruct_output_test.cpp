// The output stage: where each plane value lands, the 16-bit wrap of the
// luma sum, the gamma lookup with its clamped ends, and nothing written
// outside the padded frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/chroma/reconstruct_output.h"
#include "engine/lifecycle/working_memory.h"
#include "engine/driver/level_context.h"

namespace quorvane {
namespace {

class OutputStage : public ::testing::Test {
protected:
    static constexpr int kStride = 40, kRows = 36;

    static void SetUpTestSuite() {
        ASSERT_TRUE(AllocateWorkingMemory(memory_));
        // Entry e holds e, so the output shows which entry was read; the
        // entries without a defined value hold a mark.
        for (int e = 0; e < kGammaEntries; ++e) memory_.gammaTable[e] = int16_t(e);
        for (int e : {0, 8190, 8191}) memory_.gammaTable[e] = 0x7777;
    }
    static void TearDownTestSuite() { FreeWorkingMemory(memory_); }

    void SetUp() override { temp.assign(size_t(kStride) * kRows, YcPixel{}); }

    // The plane value of frame pixel (x, y) in a frame of w x h.
    static float& Detail(int w, int h, int x, int y) {
        const int column = ((kPlaneColumns - w) >> 1) + x;
        const int index = ((kColumnFloats - h) >> 2) + kHalfColumnFloats * (y & 1) + (y >> 1);
        return memory_.resultPlane[size_t(column) * kColumnFloats + index];
    }
    YcPixel& Temp(int x, int y) { return temp[size_t(y) * kStride + x]; }

    // Runs the stage on a fresh edit buffer and checks that only the padded
    // frame was written.
    std::vector<YcPixel> Run(bool scalar, int variant, int w, int h, float scale, float offset) {
        std::vector<YcPixel> edit(size_t(kStride) * kRows);
        std::memset(edit.data(), 0x7E, edit.size() * sizeof(YcPixel));
        FrameRequest frame{};
        frame.output = edit.data();
        frame.temp = temp.data();
        frame.height = h;
        frame.stride = kStride;
        frame.rows = kRows;
        const StageContext context = StageContextFor(memory_, variant + 1, scalar);
        ReconstructOutput(context, GeometryOf(w, h), frame, scale, offset);
        for (int y = 0; y < kRows; ++y)
            for (int x = 0; x < kStride; ++x) {
                if (x < w && y < h) continue;
                const YcPixel p = edit[size_t(y) * kStride + x];
                EXPECT_TRUE(p.y == 0x7E7E && p.cb == 0x7E7E && p.cr == 0x7E7E) << "written at " << x << "," << y;
            }
        return edit;
    }

    std::vector<YcPixel> temp;
    static WorkingMemory memory_;
};

WorkingMemory OutputStage::memory_;

struct Path {
    const char* name;
    bool scalar;
    int variant;
};
const Path kPaths[] = {{"round", false, 0}, {"truncate", false, 1}, {"round scalar", true, 0}, {"truncate scalar", true, 1}};

TEST_F(OutputStage, EveryPixelFromItsColumnFieldAndTempPixel) {
    const int w = 32, h = 32;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            Detail(w, h, x, y) = float(x * 64 + y);
            // Chroma from -4800 to 4531 and back: beyond both table ends.
            Temp(x, y) = YcPixel{1000, int16_t((x - 16) * 300 + y), int16_t((16 - x) * 300 - y)};
        }
    for (const Path& path : kPaths) {
        SCOPED_TRACE(path.name);
        const std::vector<YcPixel> edit = Run(path.scalar, path.variant, w, h, 1.0f, 0.0f);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const YcPixel p = edit[size_t(y) * kStride + x];
                ASSERT_EQ(p.y, x * 64 + y + 1000) << x << "," << y;
                ASSERT_EQ(p.cb, std::clamp<int>(Temp(x, y).cb, -4094, 4094) + 4095) << x << "," << y;
                ASSERT_EQ(p.cr, std::clamp<int>(Temp(x, y).cr, -4094, 4094) + 4095) << x << "," << y;
            }
    }
}

TEST_F(OutputStage, LumaSumWrapsAndGammaEnds) {
    struct Case {
        const char* what;
        float detail;
        int16_t tempY, tempCb;
        int16_t y[2];        // round, truncate
        int16_t cbEntry;
    };
    const Case cases[] = {
        {"11.0 rounds to 12, truncates to 11", 11.0f, 0, 0, {12, 11}, 4095},
        {"10.0 gives 10 in both", 10.0f, 0, 1, {10, 10}, 4096},
        {"-1.7 gives -1 in both", -1.7f, 0, -1, {-1, -1}, 4094},
        {"-1.2 rounds to -1, truncates to 0", -1.2f, 0, 2046, {-1, 0}, 6141},
        {"30000 + 5000 wraps to -30536", 30000.0f, 5000, 4094, {-30536, -30536}, 8189},
        {"40000 saturates to 32767 before the wrap", 40000.0f, 5000, -4094, {-27769, -27769}, 1},
        {"-40000 saturates to -32768 before the wrap", -40000.0f, -5000, 4095, {27768, 27768}, 8189},
        {"chroma far below the table", 0.0f, 7, -32768, {7, 7}, 1},
        {"chroma far above the table", 0.0f, -7, 32767, {-7, -7}, 8189},
    };
    const int w = 16, h = 16;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) Detail(w, h, x, y) = 0.0f;
    // One case per pixel, spread over both fields and several columns.
    auto place = [](int i) { return std::pair<int, int>{(i * 5) % w, (i * 7) % h}; };
    for (int i = 0; i < int(std::size(cases)); ++i) {
        auto [x, y] = place(i);
        Detail(w, h, x, y) = cases[i].detail;
        Temp(x, y) = YcPixel{cases[i].tempY, cases[i].tempCb, 0};
    }
    for (const Path& path : kPaths) {
        SCOPED_TRACE(path.name);
        const std::vector<YcPixel> edit = Run(path.scalar, path.variant, w, h, 1.0f, 0.5f);
        for (int i = 0; i < int(std::size(cases)); ++i) {
            SCOPED_TRACE(cases[i].what);
            auto [x, y] = place(i);
            const YcPixel p = edit[size_t(y) * kStride + x];
            EXPECT_EQ(p.y, cases[i].y[path.variant]);
            EXPECT_EQ(p.cb, cases[i].cbEntry);
            EXPECT_EQ(p.cr, 4095);
        }
    }
}

TEST_F(OutputStage, TallAndWideFrames) {
    // 1088 rows (544 values per half column) and a width beyond one block of
    // columns. The pictures are the frame's size here, the stride its width.
    const int w = 208, h = kMaxPaddedHeight;
    std::vector<YcPixel> bigTemp(size_t(w) * h, YcPixel{3, 0, 0});
    std::vector<YcPixel> edit(size_t(w) * h + 4, YcPixel{0x7E7E, 0x7E7E, 0x7E7E});
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) Detail(w, h, x, y) = float(y - x);
    FrameRequest frame{};
    frame.output = edit.data();
    frame.temp = bigTemp.data();
    frame.height = h;
    frame.stride = w;
    frame.rows = h;
    ReconstructOutput(StageContextFor(memory_, 2, false), GeometryOf(w, h), frame, 1.0f, 0.0f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) ASSERT_EQ(edit[size_t(y) * w + x].y, y - x + 3) << x << "," << y;
    for (size_t i = size_t(w) * h; i < edit.size(); ++i) EXPECT_EQ(edit[i].y, 0x7E7E);
}

}  // namespace
}  // namespace quorvane
