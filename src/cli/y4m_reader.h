// Reading a YUV4MPEG2 stream: the header line, then one FRAME at a time.
// Both work on any ByteSource, so a fuzz target can feed them memory.
#ifndef QUORVANE_CLI_Y4M_READER_H
#define QUORVANE_CLI_Y4M_READER_H

#include <cstdint>
#include <vector>

#include "cli/byte_stream.h"
#include "cli/frame_bytes.h"
#include "cli/y4m_format.h"

namespace quorvane::cli {

// Reads and parses the header line. Throws CliError on an empty stream, a
// line longer than kMaxHeaderLine or a bad header.
Y4mHeader ReadY4mHeader(ByteSource& source);

// Reads the next frame's payload into frame (resized to FrameBytes()).
// Returns false at a clean end of the stream (no byte of a further frame).
// Throws BrokenStream on a truncated frame, a bad FRAME line or a second
// stream's header in its place; frameNumber only names the frame in the
// message.
bool ReadY4mFrame(ByteSource& source, const Y4mFormat& format, FrameBytes& frame, int64_t frameNumber);

}  // namespace quorvane::cli

#endif
