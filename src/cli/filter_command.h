// The tool's main job: read a Y4M stream, filter every selected frame on
// all cores, write the result.
#ifndef QUORVANE_CLI_FILTER_COMMAND_H
#define QUORVANE_CLI_FILTER_COMMAND_H

#include <atomic>
#include <cstdio>

#include "cli/options.h"

namespace quorvane::cli {

inline constexpr int kExitAborted = 130;

// Returns the exit status: 0 when done, kExitAborted when stop was raised
// (after "aborted at frame N" on messages; the tool then exits with the
// status of the signal that raised it). Errors throw CliError, after the
// output file has been discarded.
int FilterCommand(const Options& options, const std::atomic<bool>& stop, std::FILE* messages = stderr);

// Worker threads for --threads 0: one per processor the process may use
// (its affinity mask and CPU quota; at most four in a 32-bit build).
int DefaultThreads();

}  // namespace quorvane::cli

#endif
