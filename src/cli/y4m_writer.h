// Writing a YUV4MPEG2 stream.
#ifndef QUORVANE_CLI_Y4M_WRITER_H
#define QUORVANE_CLI_Y4M_WRITER_H

#include <cstdint>
#include <vector>

#include "cli/byte_stream.h"
#include "cli/frame_bytes.h"
#include "cli/y4m_format.h"

namespace quorvane::cli {

void WriteY4mHeader(ByteSink& sink, const Y4mHeader& header);
// One FRAME line without parameters, then the payload.
void WriteY4mFrame(ByteSink& sink, const FrameBytes& frame);

}  // namespace quorvane::cli

#endif
