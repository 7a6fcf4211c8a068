// The golden frames in tests/data/golden: clips, and tables of settings with
// the hash of every output frame, one table per reciprocal estimate (see the
// README there). Read here for every host that checks against them: the
// tests of the engine and the stand-alone plug-in host.
#ifndef QUORVANE_TESTS_GOLDEN_GOLDEN_DATA_H
#define QUORVANE_TESTS_GOLDEN_GOLDEN_DATA_H

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "quorvane/host_abi.h"

namespace quorvane::golden {

// Missing or malformed data: the message names the file and line.
struct DataError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One row: an input, the settings and the level its frames were made at.
struct GoldenRow {
    std::string input;
    int width = 0, height = 0, frames = 0;
    int level = 0;
    std::array<int32_t, 9> tracks{};
    int32_t anime = 0;
    std::vector<std::string> hashes;  // frame 0 first

    // "vtest_176x144.yc, tracks 2 5 13 -17 9 33 -71 23 -19, anime 0".
    std::string Describe() const;
};

struct GoldenTable {
    std::string file;  // the table's file name
    std::vector<GoldenRow> rows;
};

// The table of the estimate whose fingerprint is given: the file
// golden-rcp-<its first 8 digits>.tsv in directory. False where there is
// none (this processor cannot be checked); DataError where it is malformed.
bool LoadTableFor(const std::string& directory, const std::string& fingerprint, GoldenTable* table);

// The input of a row as the host's pictures: each frame rounded up to 16
// pixels both ways, the last column and then the last row copied beyond it.
struct GoldenClip {
    int width, height, maxWidth, maxHeight;
    std::vector<std::vector<YcPixel>> pictures;
};
GoldenClip LoadClip(const std::string& directory, const GoldenRow& row);

// SHA-256 of a frame area (width x height pixels, rows in order): 6 bytes
// per pixel, Y, Cb, Cr as int16 little-endian.
std::string FrameHash(const std::vector<YcPixel>& frameArea);

// Empty when hashes are the row's; otherwise names the input, the settings,
// the level run and the first frame that differs.
std::string CompareFrames(const GoldenRow& row, int level, const std::vector<std::string>& hashes);

}  // namespace quorvane::golden

#endif
