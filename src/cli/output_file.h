// Where the output goes. A file appears only when complete: the stream is
// written to a temporary file beside the target and renamed over it at the
// end, so a failed or interrupted run leaves an existing file untouched and
// no half-written one. A symbolic link is followed to its final target,
// which is the file replaced; the link stays. Anything that is not a regular
// file or a new name (a pipe, a device, an open descriptor named through
// /dev/stdout, /dev/fd/N or /proc/self/fd/N, and "-") is written directly
// and never renamed over.
#ifndef QUORVANE_CLI_OUTPUT_FILE_H
#define QUORVANE_CLI_OUTPUT_FILE_H

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "cli/byte_stream.h"

namespace quorvane::cli {

// A file's identity, to recognise the input named again as the output.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
};

class OutputFile {
public:
    // "-" is standard output. Throws CliError when the output cannot be
    // opened or created, and refuses a terminal, a directory, a new name in
    // /dev or /proc, and the regular file `input` (the file being read).
    // A check (`checkOnly`) makes the same refusals and writes nothing, and
    // opens nothing it could wait on: a named pipe is left unopened (its
    // reader may come only with the real run), a device is opened without
    // blocking.
    explicit OutputFile(const std::string& path, std::optional<FileId> input = std::nullopt, bool checkOnly = false);
    ~OutputFile();   // removes the temporary file unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    ByteSink& Sink() { return *sink_; }
    // True when the output appears only on Commit (a file written under a
    // temporary name); false when it is written directly.
    bool Replaces() const { return !temporary_.empty(); }
    // Flushes to disk and puts the file in place. Throws CliError.
    void Commit();
    // Removes the temporary file now, leaving the target as it was; the
    // destructor does the same. Nothing for an output written directly.
    void Discard();
    // Puts the first `bytes` bytes written in place, dropping the rest (the
    // tail of a frame cut short by an error). Throws CliError.
    void CommitPartial(uint64_t bytes);

private:
    void OpenDirect(const std::string& path, int fd, const std::optional<FileId>& input);
    void CreateTemporary(const std::string& target, const struct stat* existing);

    std::string path_, target_, temporary_;
    int fd_ = -1;
    bool ownsFd_ = false;
    bool committed_ = false;
    std::unique_ptr<ByteSink> sink_;
    // The temporary file's sink, which flushes it to disk as it goes.
    class FlushingSink;
    FlushingSink* flushing_ = nullptr;
};

}  // namespace quorvane::cli

#endif
