// An output file that appears only when complete: the stream is written to a
// temporary file beside the target and renamed over it at the end, so a
// failed or interrupted run leaves an existing file untouched and no
// half-written one. Devices and pipes named as output are written directly.
#ifndef QUORVANE_CLI_OUTPUT_FILE_H
#define QUORVANE_CLI_OUTPUT_FILE_H

#include <memory>
#include <string>

#include "cli/byte_stream.h"

namespace quorvane::cli {

class OutputFile {
public:
    // "-" is standard output. Throws CliError when the file cannot be created.
    explicit OutputFile(const std::string& path);
    ~OutputFile();   // removes the temporary file unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    ByteSink& Sink() { return *sink_; }
    // Flushes to disk and puts the file in place. Throws CliError.
    void Commit();

private:
    std::string path_, temporary_;
    int fd_ = -1;
    bool ownsFd_ = false;
    bool committed_ = false;
    std::unique_ptr<FdSink> sink_;
};

}  // namespace quorvane::cli

#endif
