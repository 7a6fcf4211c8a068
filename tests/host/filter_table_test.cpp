/*
 * Checks the record that GetFilterTable returns. It must be the same pointer on every call, and
 * its nine track entries and one check entry must match the tables below field by field. The test
 * also checks which callback slots are filled and which stay null, and what the information text
 * contains. On 32-bit x86 builds it reads a few fields at raw byte offsets and checks the size of
 * FrameInfo.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "plugin/filter_table.h"
#include "quorvane/host_abi.h"

namespace quorvane {
namespace {

// Pointer equality requires one shared record rather than a fresh copy per call.
TEST(FilterTable, SameRecordOnEveryCall) { EXPECT_EQ(GetFilterTable(), GetFilterTable()); }

TEST(FilterTable, ReadsBackAsTabulated) {
    const FilterTable& t = *GetFilterTable();
    EXPECT_EQ(t.flags, 0x00080000u);
    EXPECT_EQ(t.hostDefined4, 0);
    EXPECT_EQ(t.hostDefined8, 0);
    EXPECT_STREQ(t.name, "Quorvane");
    // ASSERT stops the test here if either count differs, because the loop below reads nine track
    // entries and the check below reads one check entry.
    ASSERT_EQ(t.trackCount, 9);
    ASSERT_EQ(t.checkCount, 1);

    const char* names[9] = {"Frame", "W3DY", "W3DC", "GainY", "Ofs-Y", "GainCb", "GainCr", "Hue",
                            "\x83\xC1" "CbCr"};
    const int32_t defaults[9] = {1, 8, 8, 0, 0, 0, 0, 0, 0};
    const int32_t minima[9] = {1, 0, 0, -50, -50, -100, -100, -50, -30};
    const int32_t maxima[9] = {3, 20, 20, 50, 50, 100, 100, 50, 30};
    for (int i = 0; i < 9; ++i) {
        // Tags each failure with the track index, so a mismatch names its entry.
        SCOPED_TRACE(i);
        EXPECT_EQ(std::string(t.trackNames[i]), std::string(names[i]));
        EXPECT_EQ(t.trackDefaults[i], defaults[i]);
        EXPECT_EQ(t.trackMinima[i], minima[i]);
        EXPECT_EQ(t.trackMaxima[i], maxima[i]);
    }
    // γCbCr: 6 bytes and the NUL; アニメ: 6 bytes and the NUL.
    EXPECT_EQ(std::strlen(t.trackNames[8]), 6u);
    // Comparing 7 bytes covers the terminating NUL, so a longer name fails as well.
    EXPECT_EQ(std::memcmp(t.checkNames[0], "\x83\x41\x83\x6A\x83\x81", 7), 0);
    EXPECT_EQ(t.checkDefaults[0], 0);

    EXPECT_NE(t.process, nullptr);
    EXPECT_NE(t.init, nullptr);
    EXPECT_NE(t.exit, nullptr);
    EXPECT_NE(t.update, nullptr);
    EXPECT_NE(t.windowProc, nullptr);
    EXPECT_NE(t.flush, nullptr);
    // Only the callbacks are filled; the value arrays and host-side slots must start null.
    EXPECT_EQ(t.trackValues, nullptr);
    EXPECT_EQ(t.checkValues, nullptr);
    EXPECT_EQ(t.hostFunctions, nullptr);
    EXPECT_EQ(t.moduleInstance, nullptr);
    EXPECT_EQ(t.hostDefined76, nullptr);
    EXPECT_EQ(t.hostDefined80, nullptr);
    EXPECT_EQ(t.hostDefined92, nullptr);
    EXPECT_EQ(t.hostDefined100, nullptr);
}

TEST(FilterTable, InformationTextNamesFilterVersionAndAlpha) {
    const char* info = GetFilterTable()->information;
    ASSERT_NE(info, nullptr);
    const std::string text(info);
    EXPECT_NE(text.find("Quorvane"), std::string::npos);
    // The version marker is matched as raw bytes, so the text must keep that byte encoding.
    EXPECT_NE(text.find("0.1\x83\xBF"), std::string::npos);
}

#if defined(__i386__)
// Copies words out with memcpy, which needs no alignment, at offsets that hold only for 32-bit
// pointers. Offset 16 holds the track count 9, offset 36 holds the check count 1, and offset 84
// holds the information pointer.
TEST(FilterTable, ThirtyTwoBitOffsets) {
    const auto* base = reinterpret_cast<const unsigned char*>(GetFilterTable());
    uint32_t word;
    std::memcpy(&word, base + 0, 4);
    EXPECT_EQ(word, 0x00080000u);
    std::memcpy(&word, base + 16, 4);
    EXPECT_EQ(word, 9u);
    std::memcpy(&word, base + 36, 4);
    EXPECT_EQ(word, 1u);
    const char* info;
    std::memcpy(&info, base + 84, 4);
    EXPECT_EQ(info, GetFilterTable()->information);
    EXPECT_EQ(sizeof(FrameInfo), 64u);
}
#endif

}  // namespace
}  // namespace quorvane
