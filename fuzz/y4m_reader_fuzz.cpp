// Fuzz target for the Y4M reader: any byte string is either a stream the
// reader accepts, frame by frame, or one it refuses with a clear message.
// Anything else (a crash, a sanitizer report, another exception, an empty
// message) is a fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "cli/byte_stream.h"
#include "cli/cli_error.h"
#include "cli/y4m_format.h"
#include "cli/y4m_reader.h"

using namespace quorvane::cli;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemorySource source(data, size);
    try {
        const Y4mHeader header = ReadY4mHeader(source);
        // The header that comes back out must parse to the same format.
        const Y4mHeader again = ParseY4mHeader(FormatY4mHeader(header));
        if (again.format.width != header.format.width || again.format.height != header.format.height ||
            again.format.bitDepth != header.format.bitDepth || again.format.chroma != header.format.chroma)
            std::abort();
        FrameBytes frame;
        for (int64_t n = 0; n < 64 && ReadY4mFrame(source, header.format, frame, n); ++n)
            if (frame.size() != header.format.FrameBytes()) std::abort();
    } catch (const CliError& error) {
        if (error.what()[0] == '\0') std::abort();
    }
    return 0;
}
