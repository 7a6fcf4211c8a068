/*
 * Writes the header from its stored tokens, and each frame as a bare FRAME line and its payload,
 * so output frames share one fixed stride.
 */
#include "cli/y4m_writer.h"

#include <string>

namespace quorvane::cli {

void WriteY4mHeader(ByteSink& sink, const Y4mHeader& header) {
    const std::string line = FormatY4mHeader(header);
    sink.Write(line.data(), line.size());
}

void WriteY4mFrame(ByteSink& sink, const FrameBytes& frame) {
    static constexpr char kFrameLine[] = "FRAME\n";
    sink.Write(kFrameLine, sizeof kFrameLine - 1);
    sink.Write(frame.data(), frame.size());
}

}  // namespace quorvane::cli
