#include "cli/y4m_reader.h"

#include <algorithm>
#include <string>

#include "cli/cli_error.h"

namespace quorvane::cli {
namespace {

constexpr std::string_view kFrameTag = "FRAME";
constexpr std::string_view kSignature = "YUV4MPEG2";
// FRAME lines may carry parameters; none is needed, but any length up to
// this is skipped.
constexpr size_t kMaxFrameLine = 1024;
// Frames up to this size are read into a buffer of their full size at once.
constexpr size_t kDirectFrameBytes = size_t{64} << 20;

}  // namespace

Y4mHeader ReadY4mHeader(ByteSource& source) {
    std::string line;
    char ch = 0;
    while (source.Read(&ch, 1) == 1) {
        if (ch == '\n') return ParseY4mHeader(line);
        line += ch;
        if (line.size() >= kMaxHeaderLine)
            throw CliError("bad Y4M header: no end of line within " + std::to_string(kMaxHeaderLine) + " bytes");
    }
    if (line.empty()) throw EmptyInput("the input is empty");
    // Check the signature first, so that a file of another kind is named as such.
    ParseY4mHeader(line);
    throw CliError("bad Y4M header: the stream ends inside the header line");
}

bool ReadY4mFrame(ByteSource& source, const Y4mFormat& format, FrameBytes& frame, int64_t frameNumber) {
    const std::string where = "frame " + std::to_string(frameNumber);
    char tag[5];
    const size_t got = source.ReadFully(tag, sizeof tag);
    if (got == 0) return false;
    if (got < sizeof tag) throw BrokenStream("truncated input: the stream ends inside the FRAME line of " + where);
    if (std::string_view(tag, sizeof tag) != kFrameTag) {
        // Files joined end to end: the second one's header stands where
        // its first frame's FRAME line would.
        char rest[kSignature.size() - sizeof tag];
        if (std::string_view(tag, sizeof tag) == kSignature.substr(0, sizeof tag) &&
            source.ReadFully(rest, sizeof rest) == sizeof rest &&
            std::string_view(rest, sizeof rest) == kSignature.substr(sizeof tag))
            throw BrokenStream("bad Y4M stream: a second stream starts at " + where + ": concatenated files?");
        throw BrokenStream("bad Y4M stream: " + where + " does not start with FRAME");
    }
    char ch = 0;
    size_t lineBytes = sizeof tag;
    for (;;) {
        if (source.Read(&ch, 1) != 1)
            throw BrokenStream("truncated input: the stream ends inside the FRAME line of " + where);
        if (ch == '\n') break;
        if (lineBytes == sizeof tag && ch != ' ')
            throw BrokenStream("bad Y4M stream: " + where + " does not start with FRAME");
        if (++lineBytes > kMaxFrameLine) throw BrokenStream("bad Y4M stream: the FRAME line of " + where + " is too long");
    }
    // A header may promise frames of gigabytes; beyond kDirectFrameBytes the
    // buffer grows with the bytes that actually arrive, so a short stream
    // never costs more memory than twice its length.
    const size_t total = format.FrameBytes();
    size_t done = 0;
    while (done < total) {
        const size_t chunk = total <= kDirectFrameBytes ? total : std::min(total - done, std::max(done, kDirectFrameBytes));
        frame.resize(done + chunk);
        const size_t n = source.ReadFully(frame.data() + done, chunk);
        done += n;
        if (n < chunk)
            throw BrokenStream("truncated input: " + where + " has " + std::to_string(done) + " of its " +
                           std::to_string(total) + " bytes");
    }
    frame.resize(total);
    return true;
}

}  // namespace quorvane::cli
