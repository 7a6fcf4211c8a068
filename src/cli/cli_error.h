// The one kind of failure the tool reports: a message for the user, shown
// once, followed by a non-zero exit.
#ifndef QUORVANE_CLI_CLI_ERROR_H
#define QUORVANE_CLI_CLI_ERROR_H

#include <stdexcept>
#include <string>

namespace quorvane::cli {

class CliError : public std::runtime_error {
public:
    explicit CliError(const std::string& message) : std::runtime_error(message) {}
};

// The stream breaks off at a frame: it ends inside one, or something else
// stands where a frame should start (a damaged FRAME line, the header of a
// second stream). The frames before it are whole: a run ends the clip there,
// filters and writes them, and then reports this.
class BrokenStream : public CliError {
public:
    using CliError::CliError;
};

// Not one byte arrived: on a pipe, most often the command upstream failed.
class EmptyInput : public CliError {
public:
    using CliError::CliError;
};

}  // namespace quorvane::cli

#endif
