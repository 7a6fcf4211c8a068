/*
 * Compares two Y4M streams by reading them frame by frame in lockstep. Squared sample differences
 * are summed per plane across all frames and are turned into decibels only at the end. The headers
 * must match in size, chroma layout and bit depth, so one sample index addresses the same position
 * in both frames.
 */
#include "cli/psnr.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <limits>
#include <vector>

#include "cli/cli_error.h"
#include "cli/y4m_reader.h"

namespace quorvane::cli {
namespace {

double Psnr(double squaredError, double samples, double peak) {
    if (samples == 0) return std::numeric_limits<double>::quiet_NaN();
    if (squaredError == 0) return std::numeric_limits<double>::infinity();
    // PSNR is 10·log10(peak²·N / SSE). For example, with peak 255, N = 100 and SSE = 650, the mean
    // squared error is 6.5 and the result is 10·log10(65025 / 6.5), about 40.0 dB.
    return 10.0 * std::log10(peak * peak * samples / squaredError);
}

int32_t Sample(const FrameBytes& frame, size_t index, int bytes) {
    // Two-byte samples are read low byte first, so index counts samples, not bytes.
    return bytes == 1 ? frame[index] : int32_t(frame[2 * index]) | (int32_t(frame[2 * index + 1]) << 8);
}

}  // namespace

PsnrResult ComparePsnr(ByteSource& reference, ByteSource& test) {
    const Y4mFormat a = ReadY4mHeader(reference).format;
    const Y4mFormat b = ReadY4mHeader(test).format;
    if (a.width != b.width || a.height != b.height || a.chroma != b.chroma || a.bitDepth != b.bitDepth)
        throw CliError("the streams differ in format: " + DescribeFormat(a) + " and " + DescribeFormat(b));

    const int bytes = a.BytesPerSample();
    const size_t luma = a.LumaBytes() / bytes, chroma = a.ChromaPlaneBytes() / bytes;
    double sums[3] = {0, 0, 0};
    FrameBytes fa, fb;
    PsnrResult result;
    for (;;) {
        const bool gotA = ReadY4mFrame(reference, a, fa, result.frames);
        const bool gotB = ReadY4mFrame(test, b, fb, result.frames);
        if (gotA != gotB) throw CliError("the streams differ in length: one ends at frame " + std::to_string(result.frames));
        if (!gotA) break;
        for (size_t i = 0; i < luma + 2 * chroma; ++i) {
            const double d = Sample(fa, i, bytes) - Sample(fb, i, bytes);
            sums[i < luma ? 0 : i < luma + chroma ? 1 : 2] += d * d;
        }
        ++result.frames;
    }
    const double peak = double((1 << a.bitDepth) - 1);
    const double n = double(result.frames);
    result.y = Psnr(sums[0], n * luma, peak);
    result.cb = Psnr(sums[1], n * chroma, peak);
    result.cr = Psnr(sums[2], n * chroma, peak);
    // The all figure weights each plane by its sample count, so it is not the mean of the three dB
    // figures.
    result.all = Psnr(sums[0] + sums[1] + sums[2], n * (luma + 2 * chroma), peak);
    return result;
}

std::string FormatPsnr(const PsnrResult& r) {
    // Mono streams have no chroma planes to measure.
    auto value = [](double db) {
        char text[32];
        // NaN comes from zero samples, either no frames or no chroma, and prints as "-". An
        // infinity goes through %.3f unchanged.
        if (std::isnan(db))
            std::snprintf(text, sizeof text, "-");
        else
            std::snprintf(text, sizeof text, "%.3f", db);
        return std::string(text);
    };
    return "psnr y " + value(r.y) + " cb " + value(r.cb) + " cr " + value(r.cr) + " all " + value(r.all) +
           " frames " + std::to_string(r.frames);
}

}  // namespace quorvane::cli
