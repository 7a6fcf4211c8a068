// Where the frames of a Y4M file lie, so that a run can start at a frame
// without reading the ones before it. A frame is its FRAME line and its
// payload; when every FRAME line is bare ("FRAME\n"), every frame has the
// same size and frame n starts at a known offset. FRAME lines with
// parameters make the sizes differ, and such a file is read through.
#ifndef QUORVANE_CLI_Y4M_LAYOUT_H
#define QUORVANE_CLI_Y4M_LAYOUT_H

#include <cstdint>
#include <optional>

#include "cli/y4m_format.h"

namespace quorvane::cli {

struct Y4mFileLayout {
    int64_t firstFrame = 0;   // file offset of frame 0
    int64_t frameStride = 0;  // bytes per frame, FRAME line included
    int64_t frames = 0;       // complete frames in the file

    int64_t Offset(int64_t n) const { return firstFrame + n * frameStride; }
    // Whether a bare FRAME line starts at frame n's offset (n < frames).
    bool BareFrameAt(int fd, int64_t n) const;
};

// The layout of the regular file open on fd, whose frames start at offset
// firstFrame, when its frames have a fixed size: the first and the last
// complete frame start with bare FRAME lines where a fixed size puts them
// (a line with parameters anywhere before the last frame moves it). A
// trailing partial frame is allowed: reading it gives the truncation error
// as ever. Nothing for a pipe, a device or a file with per-frame parameters.
std::optional<Y4mFileLayout> ProbeFixedLayout(int fd, int64_t firstFrame, const Y4mFormat& format);

// The complete frames of the regular file open on fd, counted by walking
// its FRAME lines from offset firstFrame and stepping over the payloads;
// -1 when fd is not a regular file. A bad FRAME line throws CliError as
// reading it would.
int64_t CountFramesByLines(int fd, int64_t firstFrame, const Y4mFormat& format);

}  // namespace quorvane::cli

#endif
