// The pieces the golden check stands on: a hash that is really SHA-256, the
// frame bytes in the stated order, and a table reader that refuses what it
// cannot use instead of checking less.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "golden_data.h"
#include "engine/dispatch/sha256.h"

namespace quorvane::golden {
namespace {

struct KnownAnswer {
    std::string message;
    const char* digest;
};

TEST(Sha256, KnownAnswers) {
    const KnownAnswer answers[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 56 bytes: the length no longer fits the block, padding takes two.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const KnownAnswer& answer : answers) {
        EXPECT_EQ(Sha256Hex(answer.message.data(), answer.message.size()), answer.digest)
            << answer.message.size() << " bytes";
        // The same bytes in uneven pieces, across block boundaries.
        Sha256 pieces;
        size_t at = 0;
        for (size_t piece = 1; at < answer.message.size(); piece = piece * 3 % 97 + 1) {
            const size_t take = std::min(piece, answer.message.size() - at);
            pieces.Update(answer.message.data() + at, take);
            at += take;
        }
        EXPECT_EQ(pieces.FinishHex(), answer.digest) << answer.message.size() << " bytes in pieces";
    }
}

TEST(GoldenData, FrameHashTakesPixelsInOrderAsLittleEndianInt16) {
    // Bytes 01 00 fe ff 04 03, then 00 80 ff 7f 00 00.
    EXPECT_EQ(FrameHash({YcPixel{1, -2, 0x0304}, YcPixel{-32768, 32767, 0}}),
              "a39d8ab2a0dd83c238a1af44e53a637fc18dcc3529ef91c0f087a74cc9b7f5c2");
}

class GoldenTableFiles : public ::testing::Test {
protected:
    // A table for the made-up fingerprint abcdef01... holding one row.
    void WriteTable(const std::string& row) {
        std::ofstream(dir_ + "/golden-rcp-abcdef01.tsv", std::ios::binary)
            << "input\twidth\theight\tframes\tlevel\ttracks\tanime\tsha256 of each output frame\n"
            << row << "\n";
    }
    static std::string Hashes(int count) {
        std::string text;
        for (int i = 0; i < count; ++i) text += (i ? " " : "") + std::string(64, "0123456789"[i % 10]);
        return text;
    }
    // A folder of this test's own: runs of other builds may share the
    // temporary folder.
    void SetUp() override {
        const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) /
                                          ("quorvane-golden-" + std::to_string(std::random_device()()));
        std::filesystem::create_directories(dir);
        dir_ = dir.string();
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string dir_;
    const std::string fingerprint_ = "abcdef01" + std::string(56, '9');
};

TEST_F(GoldenTableFiles, ReadsARow) {
    WriteTable("clip.yc\t40\t24\t2\t2\t2 5 13 -17 9 33 -71 23 -19\t1\t" + Hashes(2));
    GoldenTable table;
    ASSERT_TRUE(LoadTableFor(dir_, fingerprint_, &table));
    ASSERT_EQ(table.rows.size(), 1u);
    const GoldenRow& row = table.rows[0];
    EXPECT_EQ(row.Describe(), "clip.yc, tracks 2 5 13 -17 9 33 -71 23 -19, anime 1");
    EXPECT_EQ(row.width, 40);
    EXPECT_EQ(row.level, 2);
    EXPECT_EQ(row.hashes.size(), 2u);
}

TEST_F(GoldenTableFiles, NoTableForAnotherEstimate) {
    GoldenTable table;
    EXPECT_FALSE(LoadTableFor(dir_, "12345678" + std::string(56, '0'), &table));
    EXPECT_FALSE(LoadTableFor(dir_, "", &table));
}

TEST_F(GoldenTableFiles, RefusesRowsItCannotCheckFully) {
    const std::string tracks = "\t1 8 8 0 0 0 0 0 0\t0\t";
    const std::string rows[] = {
        "clip.yc\t40\t24\t3\t1" + tracks + Hashes(2),            // a frame without a hash
        "clip.yc\t40\t24\t2\t3" + tracks + Hashes(2),            // no level 3 rows
        "clip.yc\t40\t24\t2\t1\t1 8 8 0 0 0 0 0\t0\t" + Hashes(2),  // eight trackbars
        "clip.yc\t40\tx24\t2\t1" + tracks + Hashes(2),
        "clip.yc\t40\t24\t2\t1" + tracks + Hashes(1) + " ABC",
        "../clip.yc\t40\t24\t2\t1" + tracks + Hashes(2),
        "clip.yc\t40\t24\t2\t1" + tracks,
    };
    for (const std::string& row : rows) {
        WriteTable(row);
        GoldenTable table;
        try {
            LoadTableFor(dir_, fingerprint_, &table);
            ADD_FAILURE() << "accepted: " << row;
        } catch (const DataError& error) {
            EXPECT_NE(std::string(error.what()).find("golden-rcp-abcdef01.tsv line 2"), std::string::npos)
                << error.what();
        }
    }
}

TEST_F(GoldenTableFiles, ClipOfTheWrongSizeIsRefused) {
    std::ofstream(dir_ + "/short.yc", std::ios::binary) << std::string(40 * 24 * 6 * 2 - 1, '\0');
    GoldenRow row;
    row.input = "short.yc";
    row.width = 40;
    row.height = 24;
    row.frames = 2;
    EXPECT_THROW(LoadClip(dir_, row), DataError);
}

TEST_F(GoldenTableFiles, ClipPicturesCarryEdgeCopies) {
    // 17 x 2, one frame: pixel x, y holds Y = 100 y + x.
    std::string bytes;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 17; ++x)
            for (int v : {100 * y + x, -x, y}) bytes += {char(v & 0xFF), char((v >> 8) & 0xFF)};
    std::ofstream(dir_ + "/edge.yc", std::ios::binary) << bytes;
    GoldenRow row;
    row.input = "edge.yc";
    row.width = 17;
    row.height = 2;
    row.frames = 1;
    const GoldenClip clip = LoadClip(dir_, row);
    ASSERT_EQ(clip.maxWidth, 32);
    ASSERT_EQ(clip.maxHeight, 16);
    auto at = [&clip](int x, int y) { return clip.pictures[0][size_t(y) * clip.maxWidth + x]; };
    EXPECT_EQ(at(16, 1).y, 116);
    EXPECT_EQ(at(16, 1).cb, -16);
    EXPECT_EQ(at(31, 0).y, 16);    // the last column
    EXPECT_EQ(at(5, 15).y, 105);   // the last row
    EXPECT_EQ(at(31, 15).y, 116);  // the corner
    EXPECT_EQ(at(31, 15).cr, 1);
}

}  // namespace
}  // namespace quorvane::golden
