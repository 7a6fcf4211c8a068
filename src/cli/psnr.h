// Peak signal-to-noise ratio of one Y4M stream against another, per plane
// and over all samples, with the peak 2^bits - 1.
#ifndef QUORVANE_CLI_PSNR_H
#define QUORVANE_CLI_PSNR_H

#include <cstdint>
#include <string>

#include "cli/byte_stream.h"

namespace quorvane::cli {

struct PsnrResult {
    double y = 0, cb = 0, cr = 0, all = 0;   // dB; infinity for identical planes, NaN for none
    int64_t frames = 0;
};

// Throws CliError when the streams differ in format or frame count.
PsnrResult ComparePsnr(ByteSource& reference, ByteSource& test);

// "psnr y 38.214 cb 41.002 cr 40.873 all 38.955 frames 48"
std::string FormatPsnr(const PsnrResult& result);

}  // namespace quorvane::cli

#endif
