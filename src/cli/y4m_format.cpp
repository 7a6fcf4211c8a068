/*
 * Parses and writes the header line of a Y4M stream. ParseY4mHeader splits the line on spaces and
 * validates the tokens it knows. It records size, interlacing, chroma layout, bit depth and range
 * in Y4mFormat, and keeps every token, known or not, in order in header.tokens. FormatY4mHeader
 * rebuilds the line from those tokens after the signature, so tokens are written back as they
 * came, with runs of spaces collapsed to one. DescribeFormat renders a parsed format for messages.
 */
#include "cli/y4m_format.h"

#include <charconv>
#include <cstdint>

#include "cli/cli_error.h"
#include "engine/lifecycle/working_memory.h"

namespace quorvane::cli {
namespace {

constexpr std::string_view kSignature = "YUV4MPEG2";
constexpr std::string_view kRangeKey = "XCOLORRANGE=";
// Far beyond anything the filter admits, small enough that every size in
// bytes fits comfortably in size_t on 32-bit builds. Sizes between the
// filter's limit and this one are refused later, with the frame size named.
constexpr int kMaxDimension = 16384;
// The build fails if the filter's side limit ever exceeds this parser's cap.
static_assert(kMaxFrameSide <= kMaxDimension);

// Only a whole decimal integer passes: a plus sign, spaces, trailing characters or a value beyond
// long long all fail. A leading minus is parsed.
bool ParseInt(std::string_view text, long long& value) {
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

int ParseDimension(std::string_view token) {
    long long v = 0;
    // substr(1) drops the W or H. A number above the cap gets its own message; zero, negatives and
    // non-numbers such as W0 or Wx get the range message.
    const bool number = ParseInt(token.substr(1), v);
    if (number && v > kMaxDimension)
        throw CliError("bad Y4M header: " + std::string(token) + " is larger than the tool's limit of " +
                       std::to_string(kMaxFrameSide) + " in either dimension");
    if (!number || v < 1)
        throw CliError("bad Y4M header: " + std::string(token) + " is not a frame size from 1 to " +
                       std::to_string(kMaxFrameSide));
    return int(v);
}

void CheckRatio(std::string_view token, bool zeroAllowed) {
    const std::string_view body = token.substr(1);
    const size_t colon = body.find(':');
    long long n = 0, d = 0;
    // Both parts must be positive, or both zero where zeroAllowed is set. So 30000:1001 and 0:0
    // pass, while 0:1, 1:0 and 30 fail.
    const bool ok = colon != std::string_view::npos && ParseInt(body.substr(0, colon), n) &&
                    ParseInt(body.substr(colon + 1), d) && n >= 0 && d >= 0 &&
                    ((n > 0 && d > 0) || (zeroAllowed && n == 0 && d == 0));
    if (!ok) throw CliError("bad Y4M header: " + std::string(token) + " is not a ratio N:D");
}

void ParseColourSpace(std::string_view token, Y4mFormat& format) {
    std::string_view c = token.substr(1);
    struct Family {
        std::string_view prefix;
        ChromaFormat chroma;
    };
    // The 8-bit 4:2:0 names differ only in chroma siting; the conversion
    // keeps the chroma sample grid as it is, so all three are handled alike.
    for (std::string_view name : {"420jpeg", "420mpeg2", "420paldv"})
        if (c == name) {
            format.chroma = ChromaFormat::k420;
            format.bitDepth = 8;
            return;
        }
    for (const Family& f : {Family{"420", ChromaFormat::k420}, Family{"422", ChromaFormat::k422},
                            Family{"444", ChromaFormat::k444}, Family{"mono", ChromaFormat::kMono}}) {
        if (c.substr(0, f.prefix.size()) != f.prefix) continue;
        std::string_view depth = c.substr(f.prefix.size());
        if (depth.empty()) {
            format.chroma = f.chroma;
            format.bitDepth = 8;
            return;
        }
        // Mono takes its depth right after the name (mono10); the others need a p first (420p10).
        // So 42010 and monop10 break out to the unsupported message.
        if (f.chroma != ChromaFormat::kMono) {
            if (depth[0] != 'p') break;
            depth.remove_prefix(1);
        }
        long long bits = 0;
        if (!ParseInt(depth, bits)) break;
        // A depth that parses but is not listed, such as 420p9, gets this narrower message. 420p8
        // is accepted and is the same as 420.
        if (bits != 8 && bits != 10 && bits != 12 && bits != 16)
            throw CliError("unsupported Y4M colour space " + std::string(c) +
                           ": bit depths 8, 10, 12 and 16 are supported");
        format.chroma = f.chroma;
        format.bitDepth = int(bits);
        return;
    }
    throw CliError("unsupported Y4M colour space " + std::string(c) +
                   ": supported are 420jpeg, 420mpeg2, 420paldv, 420, 422, 444 and mono, with p10, p12 "
                   "or p16 for higher bit depths (mono10, mono12, mono16)");
}

}  // namespace

Y4mHeader ParseY4mHeader(std::string_view line) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    // The signature must be followed by a space or end the line, so YUV4MPEG2X is refused. A bare
    // YUV4MPEG2 later fails for the missing size.
    if (line.substr(0, kSignature.size()) != kSignature ||
        (line.size() > kSignature.size() && line[kSignature.size()] != ' '))
        throw CliError("not a Y4M stream: it does not start with \"YUV4MPEG2 \"");
    line.remove_prefix(kSignature.size());

    Y4mHeader header;
    Y4mFormat& format = header.format;
    bool haveWidth = false, haveHeight = false;
    // W, H and C given twice leave the frame's layout in doubt.
    std::string_view seen[3];
    const auto once = [&](std::string_view token, int slot) {
        if (!seen[slot].empty())
            throw CliError("bad Y4M header: " + std::string(1, token[0]) + " is given twice (" +
                           std::string(seen[slot]) + " and " + std::string(token) + ")");
        seen[slot] = token;
    };
    while (!line.empty()) {
        const size_t space = line.find(' ');
        const std::string_view token = line.substr(0, space);
        line = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
        if (token.empty()) continue;   // runs of spaces
        // Every byte below 0x20 is refused, so a header ending in CR LF fails here once the
        // newline is stripped.
        for (char ch : token)
            if (static_cast<unsigned char>(ch) < 0x20)
                throw CliError("bad Y4M header: control character in token");
        switch (token[0]) {
            case 'W':
                once(token, 0);
                format.width = ParseDimension(token);
                haveWidth = true;
                break;
            case 'H':
                once(token, 1);
                format.height = ParseDimension(token);
                haveHeight = true;
                break;
            // F0:0 and A0:0 say "unknown"; the filter needs neither, and
            // both are written back as they came.
            case 'F':
            case 'A': CheckRatio(token, true); break;
            case 'I':
                if (token.size() != 2 || std::string_view("ptbm?").find(token[1]) == std::string_view::npos)
                    throw CliError("bad Y4M header: interlacing " + std::string(token) +
                                   " is not one of Ip, It, Ib, Im, I?");
                // Only t, b and m count as interlaced; p and ? are progressive.
                format.interlaced = token[1] == 't' || token[1] == 'b' || token[1] == 'm';
                break;
            case 'C':
                once(token, 2);
                ParseColourSpace(token, format);
                break;
            case 'X':
                // Other X tokens are carried through unread; the range
                // decides the conversion, so a value not known is refused.
                if (token.substr(0, kRangeKey.size()) == kRangeKey) {
                    const std::string_view range = token.substr(kRangeKey.size());
                    if (range != "FULL" && range != "LIMITED")
                        throw CliError("bad Y4M header: " + std::string(token) +
                                       " is not a colour range: XCOLORRANGE=FULL or XCOLORRANGE=LIMITED");
                    format.fullRange = range == "FULL";
                }
                break;
            default: break;   // unknown tokens are carried through untouched
        }
        header.tokens.emplace_back(token);
    }
    // This check comes after the loop because W and H may appear in any order. Without a C token,
    // chroma and bit depth keep Y4mFormat's initial values.
    if (!haveWidth || !haveHeight) throw CliError("bad Y4M header: the frame size (W and H) is missing");
    return header;
}

std::string FormatY4mHeader(const Y4mHeader& header) {
    std::string line(kSignature);
    for (const std::string& token : header.tokens) {
        line += ' ';
        line += token;
    }
    // One newline ends the line, the same one ParseY4mHeader strips.
    line += '\n';
    return line;
}

std::string DescribeFormat(const Y4mFormat& f) {
    static constexpr const char* kChroma[] = {"4:2:0", "4:2:2", "4:4:4", "mono"};
    // kChroma is indexed by the enum's value, so its order must follow ChromaFormat. The range and
    // interlacing words appear only when set, as in "1920x1080 4:2:0 10-bit full range".
    return std::to_string(f.width) + "x" + std::to_string(f.height) + " " + kChroma[int(f.chroma)] + " " +
           std::to_string(f.bitDepth) + "-bit" + (f.fullRange ? " full range" : "") +
           (f.interlaced ? " interlaced" : "");
}

}  // namespace quorvane::cli
