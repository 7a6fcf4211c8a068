// Adds Gaussian noise of a known standard deviation to a Y4M stream, for
// measuring the noise meter and the strengths against the truth.
//
//   y4m_noise SIGMA SEED < CLEAN.y4m > NOISY.y4m
//
// SIGMA is in 8-bit units of the stream's range (at 10 bits a unit is four
// codes); every sample of every plane gets its own deviate, rounded and
// clamped to the codes. The deviates are the demo clip's generator's, so the
// same arguments give the same bytes on every machine.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/byte_stream.h"
#include "cli/cli_error.h"
#include "cli/demo_clip.h"
#include "cli/y4m_reader.h"
#include "cli/y4m_writer.h"

int main(int argc, char** argv) {
    using namespace quorvane::cli;
    if (argc != 3) {
        std::fprintf(stderr, "usage: y4m_noise SIGMA SEED < CLEAN.y4m > NOISY.y4m\n");
        return 2;
    }
    const double sigma = std::strtod(argv[1], nullptr);
    GaussianNoise noise(std::strtoull(argv[2], nullptr, 10));
    try {
        FdSource source(STDIN_FILENO, "standard input");
        FdSink sink(STDOUT_FILENO, "standard output");
        const Y4mHeader header = ReadY4mHeader(source);
        const Y4mFormat& format = header.format;
        WriteY4mHeader(sink, header);
        const double scale = std::ldexp(sigma, format.bitDepth - 8);
        const double top = std::ldexp(1.0, format.bitDepth) - 1;
        FrameBytes frame;
        for (int64_t n = 0; ReadY4mFrame(source, format, frame, n); ++n) {
            if (format.bitDepth == 8) {
                AddNoise(frame, sigma, noise);
            } else {
                for (size_t i = 0; i + 1 < frame.size(); i += 2) {
                    const double v = double(frame[i] | frame[i + 1] << 8) + scale * noise.Next();
                    const auto code = unsigned(std::lround(std::clamp(v, 0.0, top)));
                    frame[i] = uint8_t(code & 0xFF);
                    frame[i + 1] = uint8_t(code >> 8);
                }
            }
            WriteY4mFrame(sink, frame);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "y4m_noise: %s\n", e.what());
        return 1;
    }
    return 0;
}
