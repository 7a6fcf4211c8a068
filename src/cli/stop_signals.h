// SIGINT, SIGTERM and SIGHUP ask the tool to stop. The handler only raises a
// flag and makes a descriptor readable; it never ends the process, so
// however many signals arrive, and whenever, the run stops through its own
// cleanup (no temporary file is left, one message is given). Every wait on
// a pipe or a device watches that descriptor, so a silent writer upstream
// never keeps the tool from stopping. A write into a pipe of the tool's own
// blocks in the kernel, which costs one call where waiting for room costs a
// poll and a write for every pipe-full; the handler makes that pipe
// non-blocking and wakes the thread blocked on it, so a stalled reader
// downstream never keeps the tool from stopping either.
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

// Names an open file description that this process holds alone (-1: none):
// the first stop signal, or this call if one came already, makes it
// non-blocking, so that a write blocked on it, or about to block, returns
// (EAGAIN or a short count) and the writer sees the stop. Set back to -1
// before the descriptor is closed.
void UnblockOnStop(int fd);

// While one lives, a stop signal taken by another thread is passed on to
// the thread that made it, so that a call blocked there returns (a blocked
// write restarts against the description the signal made non-blocking).
// Made before the writer checks for a stop, so that a signal either is seen
// by that check or reaches the thread: one at a time.
class StopWakesThisThread {
public:
    StopWakesThisThread();
    ~StopWakesThisThread();
    StopWakesThisThread(const StopWakesThisThread&) = delete;
    StopWakesThisThread& operator=(const StopWakesThisThread&) = delete;

private:
    int previous_;
};

// A read or a write given up because a stop was requested.
class Interrupted : public CliError {
public:
    Interrupted() : CliError("interrupted") {}
};

}  // namespace quorvane::cli

#endif
