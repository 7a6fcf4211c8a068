// The frame rate of a Y4M stream as it arrives on standard input: for the
// tool's speed with its output piped on, as it is in use.
//
//   quorvane ... INPUT.y4m - | y4m_rate SKIP
//
// Prints "FRAMES WHOLE STEADY": the frames read, their rate from this
// program's start (which a pipeline shares with the writer's), and the rate
// of the frames after the first SKIP, from the moment the SKIP-th arrived.
// The steady rate leaves out the writer's start-up (working memory faulted
// in, frame buffers taken for the first time) and, measured within one run,
// is not at the mercy of a second run's conditions.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "cli/byte_stream.h"
#include "cli/cli_error.h"
#include "cli/y4m_reader.h"

int main(int argc, char** argv) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    if (argc != 2) {
        std::fprintf(stderr, "usage: y4m_rate SKIP < STREAM.y4m\n");
        return 2;
    }
    const long skip = std::strtol(argv[1], nullptr, 10);
#ifdef F_SETPIPE_SZ
    // A larger pipe lets the writer hand over a whole frame per write; it is
    // only a hint, and a file or a smaller limit does as well.
    (void)fcntl(STDIN_FILENO, F_SETPIPE_SZ, 1 << 20);
#endif
    try {
        quorvane::cli::FdSource source(STDIN_FILENO, "standard input");
        const quorvane::cli::Y4mFormat format = quorvane::cli::ReadY4mHeader(source).format;
        quorvane::cli::FrameBytes frame;
        long frames = 0;
        Clock::time_point mark = start;
        while (quorvane::cli::ReadY4mFrame(source, format, frame, frames)) {
            if (++frames == skip) mark = Clock::now();
        }
        const Clock::time_point end = Clock::now();
        const double whole = frames / std::chrono::duration<double>(end - start).count();
        const double steady =
            frames > skip ? (frames - skip) / std::chrono::duration<double>(end - mark).count() : 0.0;
        std::printf("%ld %.2f %.2f\n", frames, whole, steady);
    } catch (const quorvane::cli::CliError& e) {
        std::fprintf(stderr, "y4m_rate: %s\n", e.what());
        return 1;
    }
    return 0;
}
