// SIGINT, SIGTERM and SIGHUP ask the tool to stop. The handler only raises a
// flag and makes a descriptor readable; it never ends the process, so
// however many signals arrive, and whenever, the run stops through its own
// cleanup (no temporary file is left, one message is given). Every wait on
// a pipe or a device watches that descriptor, so a stalled reader
// downstream or a silent writer upstream never keeps the tool from
// stopping.
#ifndef QUORVANE_CLI_STOP_SIGNALS_H
#define QUORVANE_CLI_STOP_SIGNALS_H

#include <atomic>

#include "cli/cli_error.h"

namespace quorvane::cli {

// Installs the handler for each of those signals that is not ignored
// already (nohup, a background job), and ignores SIGPIPE, so that a closed
// pipe downstream is a write error with a message. Call once, before any
// thread starts.
void InstallStopSignals();

// Raised by the first of those signals, never lowered.
const std::atomic<bool>& StopRequested();

// The first signal that arrived, 0 before any.
int StopSignalNumber();

// The exit status a shell reports for that signal: 128 + its number (130
// for SIGINT, 143 for SIGTERM, 129 for SIGHUP); 130 before any.
int StopExitStatus();

// Readable once a stop was requested; -1 until the signals are installed.
int StopDescriptor();

// A read or a write given up because a stop was requested.
class Interrupted : public CliError {
public:
    Interrupted() : CliError("interrupted") {}
};

}  // namespace quorvane::cli

#endif
