/*
 * Implements --measure. It opens the input, reads its Y4M header and feeds frames one at a time to
 * MeasureLeadingFrames, then lets AutoControls pick settings from the result. The output is either
 * three text lines or the object built by MeasureJson. Figure and Motion print "null" wherever a
 * plane or the motion has no value, so the JSON stays parseable and no placeholder number can be
 * mistaken for a measurement.
 */
#include "cli/measure_command.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/byte_stream.h"
#include "cli/cli_error.h"
#include "cli/progress.h"
#include "cli/y4m_reader.h"

namespace quorvane::cli {
namespace {

std::string Figure(const NoiseEstimate& noise, int plane) {
    if (!noise.Has(plane)) return "null";
    char text[32];
    // Three decimals: a sigma of 1.23456 prints as "1.235".
    std::snprintf(text, sizeof text, "%.3f", double(noise.sigma[plane]));
    return text;
}

std::string Motion(const ClipNoise& measured) {
    // A negative motion marks it as not measured.
    if (measured.motion < 0) return "null";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", measured.motion);
    return text;
}

}  // namespace

std::string MeasureJson(const ClipNoise& measured, const StrengthControls& chosen) {
    const NoiseEstimate& n = measured.noise;
    return "{\"sigma\": {\"y\": " + Figure(n, 0) + ", \"cb\": " + Figure(n, 1) + ", \"cr\": " + Figure(n, 2) +
           "}, \"motion\": " + Motion(measured) + ", \"frames\": " + std::to_string(measured.framesMeasured) +
           ", \"suggested\": {\"frame\": " +
           std::to_string(chosen.frame) + ", \"w3dy\": " + std::to_string(chosen.w3dy) +
           ", \"w3dc\": " + std::to_string(chosen.w3dc) + ", \"anime\": " + (chosen.anime ? "true" : "false") +
           ", \"options\": \"" + DescribeControls(chosen) + "\"}}\n";
}

int MeasureCommand(const Options& options, std::FILE* out) {
    const std::string& path = options.paths[0];
    const bool standardInput = path == "-";
    const int fd = standardInput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw CliError("cannot open " + path + ": " + std::strerror(errno));
    // A terminal on standard input is refused before the header read, which would otherwise sit
    // waiting for typed input.
    if (standardInput && ::isatty(fd))
        throw CliError("standard input is a terminal: quorvane reads video from a pipe or a file");
    // Closes an opened file on every way out of this function, throws included; standard input is
    // never closed.
    struct Closer {
        int fd;
        bool owned;
        ~Closer() {
            if (owned) ::close(fd);
        }
    } closer{fd, !standardInput};
    const std::string name = standardInput ? "standard input" : path;
    FdSource source(fd, name);
    const Y4mFormat format = ReadY4mHeader(source).format;
    // n is the index of the next frame. Each call of the reader lambda passes it and then
    // increments it, so frames are numbered 0, 1, 2 in reading order.
    int64_t n = 0;
    const ClipNoise measured = MeasureLeadingFrames(
        format, [&](FrameBytes& frame) { return ReadY4mFrame(source, format, frame, n++); }, nullptr, SIZE_MAX);
    // A clip with a header but no frames throws here, rather than printing estimates and
    // suggestions drawn from nothing.
    if (measured.framesMeasured == 0) throw CliError(name + ": no frame to measure");
    const StrengthControls chosen = AutoControls(measured);
    // With --json only the object is printed, newline included, and the text lines are skipped.
    if (options.json) {
        std::fputs(MeasureJson(measured, chosen).c_str(), out);
        return 0;
    }
    std::fprintf(out, "noise (sigma, 8-bit units): %s, over %s of %s\n", DescribeNoise(measured.noise).c_str(),
                 CountOf(measured.framesMeasured, "frame").c_str(), DescribeFormat(format).c_str());
    std::fprintf(out, "%s\n", DescribeMotion(measured.motion).c_str());
    std::fprintf(out, "suggested: --strength auto, which chooses %s\n", DescribeControls(chosen).c_str());
    return 0;
}

}  // namespace quorvane::cli
