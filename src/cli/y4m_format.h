// The stream header of a YUV4MPEG2 file: its parsed fields, and the tokens
// that are written back unchanged.
#ifndef QUORVANE_CLI_Y4M_FORMAT_H
#define QUORVANE_CLI_Y4M_FORMAT_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "library/picture_format.h"

namespace quorvane::cli {

// A Y4M stream's frame is a packed picture of the library's layout: 8, 10,
// 12 or 16 bits (above 8, 16-bit little-endian samples), the interlacing
// of its I token (top or bottom field first, or mixed: the fields are kept
// apart) and XCOLORRANGE=FULL as full range; FrameBytes is one FRAME's
// payload.
using quorvane::ChromaFormat;
using Y4mFormat = quorvane::PictureFormat;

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
