#include "cli/byte_stream.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "cli/cli_error.h"
#include "cli/stop_signals.h"

namespace quorvane::cli {
namespace {

// Large frames are read straight into the caller's buffer; the buffer
// serves the short header and FRAME lines.
constexpr size_t kBufferBytes = 1 << 16;

// The descriptor is a pipe, a socket or a device, whose reads and writes can
// wait on another process without end.
bool MayWait(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode);
}

bool StopSignalled() { return StopRequested().load(std::memory_order_relaxed); }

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
    : fd_(fd), name_(std::move(name)), stop_(std::move(stop)), waits_(MayWait(fd)), buffer_(kBufferBytes) {}

size_t FdSource::ReadRaw(void* data, size_t size) {
    for (;;) {
        if ((stop_ && stop_()) || StopSignalled()) {
            if (stop_) return 0;
            throw Interrupted();
        }
        if (waits_) {
            // The predicate is asked again every 100 ms; a signal ends the
            // wait at once.
            pollfd p[2] = {{fd_, POLLIN, 0}, {StopDescriptor(), POLLIN, 0}};
            const int ready = poll(p, 2, stop_ ? 100 : -1);
            if (ready < 0 && errno != EINTR) throw CliError("cannot read " + name_ + ": " + std::strerror(errno));
            if (ready <= 0 || p[0].revents == 0) continue;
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

FdSink::FdSink(int fd, std::string name) : fd_(fd), name_(std::move(name)) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return;
    if (S_ISSOCK(st.st_mode)) {
        kind_ = Kind::kSocket;
    } else if (S_ISFIFO(st.st_mode)) {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0 && (flags & O_NONBLOCK)) {
            kind_ = Kind::kNonBlocking;
            return;
        }
        // Opening the pipe anew gives a description whose flags are this
        // process's own. It fails where /proc is missing, or once the
        // reading end has closed (the first write then says so). Opened
        // non-blocking, which never waits for a reader, then made blocking:
        // one write puts a whole frame into the pipe as the reader drains
        // it, where non-blocking writes took a write and a poll for every
        // pipe-full.
        const std::string own = "/proc/self/fd/" + std::to_string(fd);
        const int reopened = ::open(own.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (reopened < 0) {
            kind_ = Kind::kPolled;
            return;
        }
        fd_ = reopened;
        ownsFd_ = true;
        kind_ = Kind::kNonBlocking;
        const int ownFlags = ::fcntl(fd_, F_GETFL);
        if (ownFlags >= 0 && ::fcntl(fd_, F_SETFL, ownFlags & ~O_NONBLOCK) == 0) {
            kind_ = Kind::kOwnPipe;
            UnblockOnStop(fd_);
        }
    }
}

FdSink::~FdSink() {
    if (kind_ == Kind::kOwnPipe) UnblockOnStop(-1);
    if (ownsFd_) ::close(fd_);
}

ssize_t FdSink::WriteSome(const uint8_t* data, size_t size) {
    switch (kind_) {
        case Kind::kSocket: return ::send(fd_, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
        case Kind::kPolled:
            // With room reported, a write of at most PIPE_BUF bytes goes
            // into the pipe at once.
            WaitForRoom();
            return ::write(fd_, data, std::min<size_t>(size, PIPE_BUF));
        default: return ::write(fd_, data, size);
    }
}

void FdSink::WaitForRoom() {
    for (;;) {
        pollfd p[2] = {{fd_, POLLOUT, 0}, {StopDescriptor(), POLLIN, 0}};
        const int ready = poll(p, 2, -1);
        if (ready < 0 && errno != EINTR) throw CliError("cannot write " + name_ + ": " + std::strerror(errno));
        if (StopSignalled()) throw Interrupted();
        if (ready > 0 && p[0].revents != 0) return;
    }
}

void FdSink::Write(const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    std::optional<StopWakesThisThread> wakes;
    if (kind_ == Kind::kOwnPipe) wakes.emplace();
    while (size > 0) {
        // After the thread is named to the handler (a signal from here on
        // reaches a write that blocks), and ordered with the handler's flag.
        if (StopRequested().load()) throw Interrupted();
        const ssize_t n = WriteSome(p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                WaitForRoom();
                continue;
            }
            if (errno == EPIPE) throw CliError("cannot write " + name_ + ": the reading end of the pipe closed");
            throw CliError("cannot write " + name_ + ": " + std::strerror(errno));
        }
        p += n;
        size -= size_t(n);
        // A write cut short filled the pipe: the next one would only say so.
        if (size > 0 && kind_ == Kind::kNonBlocking) WaitForRoom();
    }
}

void MemorySink::Write(const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + size);
}

}  // namespace quorvane::cli
