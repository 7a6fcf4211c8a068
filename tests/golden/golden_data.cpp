/*
 * Loads the golden data for a reciprocal-estimate fingerprint and checks output frames against it.
 * LoadTableFor finds the tab-separated table named after the fingerprint, splits it into lines and
 * turns each into a GoldenRow through ParseRow, which throws DataError naming the file and line
 * for anything it cannot use. LoadClip reads a row's raw clip into pictures padded to multiples of
 * 16. FrameHash hashes an output area in the same 6-byte pixel layout. CompareFrames turns a run's
 * hashes into an empty string or a message.
 */
#include "golden_data.h"

#include <cstdio>
#include <memory>
#include <sstream>

#include "engine/dispatch/sha256.h"

namespace quorvane::golden {
namespace {

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// Holds null when fopen fails; unique_ptr never passes null to fclose, so a failed open needs no
// cleanup.
File Open(const std::string& path) { return File(std::fopen(path.c_str(), "rb"), std::fclose); }

std::string ReadAll(const std::string& path) {
    File file = Open(path);
    if (!file) throw DataError("cannot open " + path);
    std::string bytes;
    char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) bytes.append(chunk, got);
    if (std::ferror(file.get())) throw DataError("cannot read " + path);
    return bytes;
}

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    // A trailing separator leaves an empty last part: "a\n" gives {"a", ""}. Empty text gives one
    // empty part.
    for (size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + 1)
        parts.push_back(text.substr(start, end - start));
    parts.push_back(text.substr(start));
    return parts;
}

int ParseInt(const std::string& text, const std::string& where) {
    size_t used = 0;
    int value = 0;
    try {
        // stoi throws on text like "x24" and on values beyond int; both leave used at 0 so the
        // check below rejects them.
        value = std::stoi(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    // The whole field must be consumed, so "24x" stops at 2 of 3 characters and is refused.
    if (text.empty() || used != text.size()) throw DataError(where + ": \"" + text + "\" is not a number");
    return value;
}

bool IsHash(const std::string& text) {
    // Only 64 lowercase hex digits, one per nibble of the 32-byte digest, match what FrameHash
    // produces.
    if (text.size() != 64) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

GoldenRow ParseRow(const std::string& line, const std::string& where) {
    const std::vector<std::string> fields = Split(line, '\t');
    if (fields.size() != 8) throw DataError(where + ": " + std::to_string(fields.size()) + " fields, not 8");
    GoldenRow row;
    row.input = fields[0];
    row.width = ParseInt(fields[1], where);
    row.height = ParseInt(fields[2], where);
    row.frames = ParseInt(fields[3], where);
    row.level = ParseInt(fields[4], where);
    const std::vector<std::string> tracks = Split(fields[5], ' ');
    // The array fixes the count at 9, so a row with eight values is refused rather than padded.
    if (tracks.size() != row.tracks.size()) throw DataError(where + ": not 9 trackbar values");
    for (size_t i = 0; i < tracks.size(); ++i) row.tracks[i] = ParseInt(tracks[i], where);
    row.anime = ParseInt(fields[6], where);
    row.hashes = Split(fields[7], ' ');
    // The name is appended to the data folder, so any separator would reach outside it.
    if (row.input.empty() || row.input.find_first_of("/\\") != std::string::npos)
        throw DataError(where + ": the input must be a file name in the data folder");
    if (row.width < 1 || row.height < 1 || row.width > 4096 || row.height > 4096 || row.frames < 1)
        throw DataError(where + ": bad clip size");
    if (row.level < 1 || row.level > 2) throw DataError(where + ": level " + fields[4] + " is not 1 or 2");
    // One hash per frame, so every frame of the clip is compared.
    if (int(row.hashes.size()) != row.frames)
        throw DataError(where + ": " + std::to_string(row.hashes.size()) + " hashes for " + fields[3] + " frames");
    for (const std::string& hash : row.hashes)
        if (!IsHash(hash)) throw DataError(where + ": \"" + hash + "\" is not a SHA-256 in hex");
    return row;
}

}  // namespace

std::string GoldenRow::Describe() const {
    std::ostringstream text;
    text << input << ", tracks";
    for (int32_t value : tracks) text << ' ' << value;
    text << ", anime " << anime;
    return text.str();
}

bool LoadTableFor(const std::string& directory, const std::string& fingerprint, GoldenTable* table) {
    // An empty or short fingerprint has no table: false, not an error.
    if (fingerprint.size() < 8) return false;
    const std::string file = "golden-rcp-" + fingerprint.substr(0, 8) + ".tsv";
    const std::string path = directory + "/" + file;
    // Only a missing file gives false. Once it opens, read and parse faults throw.
    if (!Open(path)) return false;
    std::string text = ReadAll(path);
    table->file = file;
    table->rows.clear();
    const std::vector<std::string> lines = Split(text, '\n');
    // Line 1 is the header; the file ends with a newline.
    for (size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].empty()) continue;
        table->rows.push_back(ParseRow(lines[i], path + " line " + std::to_string(i + 1)));
    }
    // A table with a header and no rows would check nothing, so it is refused.
    if (table->rows.empty()) throw DataError(path + " has no rows");
    return true;
}

GoldenClip LoadClip(const std::string& directory, const GoldenRow& row) {
    const std::string path = directory + "/" + row.input;
    const std::string bytes = ReadAll(path);
    // Three int16 samples (Y, Cb, Cr) per pixel.
    const size_t frameBytes = size_t(row.width) * row.height * 6;
    if (bytes.size() != frameBytes * row.frames)
        throw DataError(path + " holds " + std::to_string(bytes.size()) + " bytes, not " +
                        std::to_string(row.frames) + " frames of " + std::to_string(row.width) + "x" +
                        std::to_string(row.height));
    // Rounds each side up to a multiple of 16: width 17 gives (17 + 15) & ~15 = 32, height 2 gives
    // 16.
    GoldenClip clip{row.width, row.height, (row.width + 15) & ~15, (row.height + 15) & ~15, {}};
    auto sample = [&bytes](size_t offset) {
        // Low byte first, reinterpreted as two's complement: fe ff becomes 0xfffe, which is -2.
        return int16_t(uint16_t(uint8_t(bytes[offset]) | uint8_t(bytes[offset + 1]) << 8));
    };
    for (int n = 0; n < row.frames; ++n) {
        std::vector<YcPixel> picture(size_t(clip.maxWidth) * clip.maxHeight);
        for (int y = 0; y < clip.maxHeight; ++y)
            for (int x = 0; x < clip.maxWidth; ++x) {
                // Clamping copies the last column and row into the padding: with width 17, x = 31
                // reads column 16.
                const int sx = x < row.width ? x : row.width - 1, sy = y < row.height ? y : row.height - 1;
                const size_t at = frameBytes * n + (size_t(sy) * row.width + sx) * 6;
                picture[size_t(y) * clip.maxWidth + x] = YcPixel{sample(at), sample(at + 2), sample(at + 4)};
            }
        clip.pictures.push_back(std::move(picture));
    }
    return clip;
}

std::string FrameHash(const std::vector<YcPixel>& frameArea) {
    std::vector<uint8_t> bytes;
    bytes.reserve(frameArea.size() * 6);
    for (const YcPixel& p : frameArea)
        for (int16_t v : {p.y, p.cb, p.cr}) {
            // Low byte then high byte, the order the clip files use, so hashes match data written
            // that way.
            bytes.push_back(uint8_t(uint16_t(v)));
            bytes.push_back(uint8_t(uint16_t(v) >> 8));
        }
    return Sha256Hex(bytes.data(), bytes.size());
}

std::string CompareFrames(const GoldenRow& row, int level, const std::vector<std::string>& hashes) {
    size_t first = 0;
    while (first < row.hashes.size() && first < hashes.size() && hashes[first] == row.hashes[first]) ++first;
    if (first == row.hashes.size() && hashes.size() == row.hashes.size()) return {};
    std::ostringstream message;
    message << row.Describe() << ", level " << level;
    if (level != row.level) message << " (against the level " << row.level << " frames)";
    // When the else branch runs, one list is a prefix of the other, so only the counts differ: two
    // matching hashes against three expected report "2 frames, expected 3".
    if (first < row.hashes.size() && first < hashes.size()) {
        size_t differing = 0;
        // Counts mismatches only among frames present in both lists.
        for (size_t n = first; n < row.hashes.size() && n < hashes.size(); ++n) differing += hashes[n] != row.hashes[n];
        message << ": frame " << first << " differs (sha256 " << hashes[first] << ", expected " << row.hashes[first]
                << "); " << differing << " of " << row.hashes.size() << " frames differ";
    } else {
        message << ": " << hashes.size() << " frames, expected " << row.hashes.size();
    }
    return message.str();
}

}  // namespace quorvane::golden
