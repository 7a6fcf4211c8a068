#include "cli/byte_stream.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "cli/cli_error.h"

namespace quorvane::cli {
namespace {

// Large frames are read straight into the caller's buffer; the buffer
// serves the short header and FRAME lines.
constexpr size_t kBufferBytes = 1 << 16;

}  // namespace

size_t ByteSource::ReadFully(void* data, size_t size) {
    uint8_t* out = static_cast<uint8_t*>(data);
    size_t done = 0;
    while (done < size) {
        const size_t n = Read(out + done, size - done);
        if (n == 0) break;
        done += n;
    }
    return done;
}

FdSource::FdSource(int fd, std::string name, StopPredicate stop)
    : fd_(fd), name_(std::move(name)), stop_(std::move(stop)), buffer_(kBufferBytes) {}

size_t FdSource::ReadRaw(void* data, size_t size) {
    for (;;) {
        if (stop_) {
            if (stop_()) return 0;
            pollfd p{fd_, POLLIN, 0};
            const int ready = poll(&p, 1, 100);
            if (ready == 0) continue;
            if (ready < 0 && errno != EINTR) throw CliError("cannot read " + name_ + ": " + std::strerror(errno));
            if (ready < 0) continue;
        }
        const ssize_t n = ::read(fd_, data, size);
        if (n >= 0) return size_t(n);
        if (errno == EINTR || errno == EAGAIN) continue;
        throw CliError("cannot read " + name_ + ": " + std::strerror(errno));
    }
}

size_t FdSource::Read(void* data, size_t size) {
    const size_t n = ReadBuffered(data, size);
    consumed_ += n;
    return n;
}

void FdSource::Seek(int64_t offset) {
    if (::lseek(fd_, off_t(offset), SEEK_SET) < 0)
        throw CliError("cannot seek in " + name_ + ": " + std::strerror(errno));
    begin_ = end_ = 0;
}

size_t FdSource::ReadBuffered(void* data, size_t size) {
    if (size == 0) return 0;
    if (begin_ == end_) {
        if (size >= buffer_.size()) return ReadRaw(data, size);
        begin_ = 0;
        end_ = ReadRaw(buffer_.data(), buffer_.size());
        if (end_ == 0) return 0;
    }
    const size_t n = std::min(size, end_ - begin_);
    std::memcpy(data, buffer_.data() + begin_, n);
    begin_ += n;
    return n;
}

size_t MemorySource::Read(void* data, size_t size) {
    const size_t n = std::min(size, size_ - position_);
    if (n) std::memcpy(data, data_ + position_, n);
    position_ += n;
    return n;
}

void FdSink::Write(const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd_, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EPIPE) throw CliError("cannot write " + name_ + ": the reading end of the pipe closed");
            throw CliError("cannot write " + name_ + ": " + std::strerror(errno));
        }
        p += n;
        size -= size_t(n);
    }
}

void MemorySink::Write(const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + size);
}

}  // namespace quorvane::cli
