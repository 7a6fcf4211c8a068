// quorvane --measure: how noisy a clip is, and the setting for it.
#ifndef QUORVANE_CLI_MEASURE_COMMAND_H
#define QUORVANE_CLI_MEASURE_COMMAND_H

#include <cstdio>
#include <string>

#include "cli/options.h"
#include "cli/strength.h"

namespace quorvane::cli {

// Measures the input's first frames and prints the noise per plane and the
// controls --strength auto would choose: two lines of text, or one JSON
// object with --json. Returns the exit status; errors throw CliError.
int MeasureCommand(const Options& options, std::FILE* out = stdout);

// The JSON object --measure --json prints, newline included.
std::string MeasureJson(const ClipNoise& measured, const StrengthControls& chosen);

}  // namespace quorvane::cli

#endif
