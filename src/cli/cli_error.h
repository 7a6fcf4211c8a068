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

// The input ended inside a frame: the frames before it are whole, and a run
// can still filter and write them before it reports this.
class TruncatedInput : public CliError {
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
