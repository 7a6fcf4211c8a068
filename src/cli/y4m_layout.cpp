/*
 * Finds where the frames of a regular Y4M file lie without reading it through. ProbeFixedLayout
 * assumes every frame is a bare FRAME line plus a FrameBytes payload, computes the frame count
 * from the file size, and checks the FRAME line only at the first and the last complete frame.
 * CountFramesByLines instead walks each FRAME line and steps over its payload. Both read with
 * pread at explicit offsets, so the descriptor's file position is left where it was.
 */
#include "cli/y4m_layout.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "cli/cli_error.h"

namespace quorvane::cli {
namespace {

constexpr std::string_view kBareFrameLine = "FRAME\n";
// As the reader: FRAME lines up to this length, newline included.
constexpr size_t kMaxFrameLine = 1025;

// The size of a regular file, or -1.
int64_t RegularFileSize(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return int64_t(st.st_size);
}

// Loops because pread may return fewer bytes than asked; a return below size means end of file was
// reached, and any error other than EINTR throws.
size_t ReadAt(int fd, int64_t offset, char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, data + done, size - done, off_t(offset + int64_t(done)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw CliError(std::string("cannot read the input: ") + std::strerror(errno));
        if (n == 0) break;
        done += size_t(n);
    }
    return done;
}

}  // namespace

bool Y4mFileLayout::BareFrameAt(int fd, int64_t n) const {
    char line[kBareFrameLine.size()];
    return ReadAt(fd, Offset(n), line, sizeof line) == sizeof line &&
           std::string_view(line, sizeof line) == kBareFrameLine;
}

std::optional<Y4mFileLayout> ProbeFixedLayout(int fd, int64_t firstFrame, const Y4mFormat& format) {
    const int64_t size = RegularFileSize(fd);
    // A pipe or device gives -1 here, which is below any valid firstFrame, so only regular files
    // get a layout.
    if (size < firstFrame || firstFrame < 0) return std::nullopt;
    Y4mFileLayout layout;
    layout.firstFrame = firstFrame;
    // Example: FrameBytes 100 and firstFrame 40 give a stride of 106; a 350-byte file then holds
    // (350 - 40) / 106 = 2 complete frames plus 98 trailing bytes.
    layout.frameStride = int64_t(kBareFrameLine.size() + format.FrameBytes());
    layout.frames = (size - firstFrame) / layout.frameStride;
    // A file that ends exactly at firstFrame is a valid layout of zero frames.
    if (layout.frames == 0) {
        // Nothing but a partial frame: let the reader name what is wrong.
        if (size > firstFrame) return std::nullopt;
        return layout;
    }
    // Two reads whatever the frame count; a line with parameters shifts every later frame, so the
    // check at the last frame finds it.
    if (!layout.BareFrameAt(fd, 0) || !layout.BareFrameAt(fd, layout.frames - 1)) return std::nullopt;
    return layout;
}

int64_t CountFramesByLines(int fd, int64_t firstFrame, const Y4mFormat& format) {
    const int64_t size = RegularFileSize(fd);
    if (size < 0) return -1;
    const int64_t payload = int64_t(format.FrameBytes());
    int64_t frames = 0;
    for (int64_t offset = firstFrame; offset < size; ++frames) {
        char line[kMaxFrameLine];
        const size_t got = ReadAt(fd, offset, line, sizeof line);
        const std::string_view text(line, got);
        const std::string where = "frame " + std::to_string(frames);
        const size_t end = text.find('\n');
        // Accepts what the reader accepts: "FRAME" then a space or newline; fewer than five bytes
        // read fail the comparison.
        if (text.substr(0, 5) != "FRAME" || (got > 5 && line[5] != ' ' && line[5] != '\n'))
            throw CliError("bad Y4M stream: " + where + " does not start with FRAME");
        if (end == std::string_view::npos) {
            // A short read without a newline means the file ends inside the line, so the loop
            // stops and the reader reports the truncation.
            if (got < sizeof line) break;   // cut inside the line: truncated, as the reader will say
            throw CliError("bad Y4M stream: the FRAME line of " + where + " is too long");
        }
        offset += int64_t(end + 1) + payload;
        // Example: payload 100, a 10-byte line at offset 40 and a 120-byte file: offset becomes
        // 150, past the end, so that frame is not counted.
        if (offset > size) break;   // a partial last frame is not counted
    }
    return frames;
}

}  // namespace quorvane::cli
