// Byte sources and sinks the Y4M reader and writer work on: file
// descriptors (files, pipes, stdin and stdout) and memory.
#ifndef QUORVANE_CLI_BYTE_STREAM_H
#define QUORVANE_CLI_BYTE_STREAM_H

#include <functional>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quorvane::cli {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Reads up to size bytes; returns how many, 0 only at the end of the
    // stream. Throws CliError on a read error.
    virtual size_t Read(void* data, size_t size) = 0;
    // Reads until size bytes or the end; returns how many were read.
    size_t ReadFully(void* data, size_t size);
};

class ByteSink {
public:
    virtual ~ByteSink() = default;
    // Writes all bytes or throws CliError (disk full, broken pipe, ...).
    virtual void Write(const void* data, size_t size) = 0;
};

// A buffered reader of a file descriptor. While a read of a pipe or a
// device would block, it asks the stop predicate every 100 ms and, once it
// answers true or a stop signal arrives, reports the end of the stream, so a
// silent pipe never keeps the tool from stopping. Without a predicate a stop
// signal throws Interrupted.
class FdSource : public ByteSource {
public:
    using StopPredicate = std::function<bool()>;
    FdSource(int fd, std::string name, StopPredicate stop = nullptr);
    size_t Read(void* data, size_t size) override;

    // Bytes handed out by Read so far.
    uint64_t Consumed() const { return consumed_; }
    // Moves a seekable descriptor to the file offset and drops what was
    // read ahead. Throws CliError.
    void Seek(int64_t offset);

private:
    size_t ReadRaw(void* data, size_t size);
    size_t ReadBuffered(void* data, size_t size);

    int fd_;
    std::string name_;
    StopPredicate stop_;
    bool waits_;   // a pipe, a socket or a device: reads wait for data
    std::vector<uint8_t> buffer_;
    size_t begin_ = 0, end_ = 0;
    uint64_t consumed_ = 0;
};

class MemorySource : public ByteSource {
public:
    MemorySource(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}
    size_t Read(void* data, size_t size) override;

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

// A writer of a file descriptor that a stop signal always ends (throwing
// Interrupted), even while a pipe downstream is full: a pipe is written
// through a description of its own (the one it was given, shared with
// other processes, keeps its flags) in blocking writes, which the stop
// signal's handler makes non-blocking and interrupts (stop_signals.h); a
// socket with non-blocking sends, and a wait for room also watches for the
// signal. One sink at a time writes a pipe of its own.
class FdSink : public ByteSink {
public:
    FdSink(int fd, std::string name);
    ~FdSink() override;
    FdSink(const FdSink&) = delete;
    FdSink& operator=(const FdSink&) = delete;
    void Write(const void* data, size_t size) override;

private:
    enum class Kind {
        kPlain,         // a file or a device: writes do not wait for a reader
        kOwnPipe,       // a pipe's description of this process's own: blocking writes that a stop ends
        kNonBlocking,   // a non-blocking description given: waits for room in poll
        kSocket,        // non-blocking sends
        kPolled,        // a blocking pipe that could not be reopened: pieces that fit once poll reports room
    };
    ssize_t WriteSome(const uint8_t* data, size_t size);
    void WaitForRoom();

    int fd_;
    bool ownsFd_ = false;
    Kind kind_ = Kind::kPlain;
    std::string name_;
};

class MemorySink : public ByteSink {
public:
    void Write(const void* data, size_t size) override;
    std::vector<uint8_t> bytes;
};

}  // namespace quorvane::cli

#endif
