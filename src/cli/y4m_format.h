// The stream header of a YUV4MPEG2 file: its parsed fields, and the tokens
// that are written back unchanged.
#ifndef QUORVANE_CLI_Y4M_FORMAT_H
#define QUORVANE_CLI_Y4M_FORMAT_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::cli {

enum class ChromaFormat { k420, k422, k444, kMono };

struct Y4mFormat {
    int width = 0;
    int height = 0;
    ChromaFormat chroma = ChromaFormat::k420;
    int bitDepth = 8;            // 8, 10, 12 or 16; above 8 samples are 16-bit little-endian
    bool interlaced = false;     // top or bottom field first, or mixed: the fields are kept apart
    bool fullRange = false;      // XCOLORRANGE=FULL

    int ChromaWidth() const;     // 0 for mono
    int ChromaHeight() const;
    int BytesPerSample() const { return bitDepth > 8 ? 2 : 1; }
    size_t LumaBytes() const;
    size_t ChromaPlaneBytes() const;
    size_t FrameBytes() const;   // the payload of one FRAME
};

struct Y4mHeader {
    Y4mFormat format;
    // Every token after the signature, in stream order (W, H, F, A, I, C,
    // X tokens and any others), so the output header carries all of them.
    std::vector<std::string> tokens;
};

// Longest header line accepted, newline included.
inline constexpr size_t kMaxHeaderLine = 4096;

// Parses one header line (with or without its newline). Throws CliError
// naming what is wrong: a missing signature, a missing, bad or repeated
// size, a bad rate or aspect, an unsupported or repeated colour space or
// bit depth, a colour range other than FULL or LIMITED.
Y4mHeader ParseY4mHeader(std::string_view line);

// The header line, newline included, for the given tokens.
std::string FormatY4mHeader(const Y4mHeader& header);

// A short description for messages: "1920x1080 4:2:0 10-bit interlaced".
std::string DescribeFormat(const Y4mFormat& format);

}  // namespace quorvane::cli

#endif
