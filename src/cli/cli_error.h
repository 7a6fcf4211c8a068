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

}  // namespace quorvane::cli

#endif
