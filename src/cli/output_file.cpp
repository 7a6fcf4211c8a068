#include "cli/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/cli_error.h"
#include "cli/stop_signals.h"

namespace quorvane::cli {
namespace {

// Links are followed at most this deep, as the kernel does.
constexpr int kMaxLinkHops = 40;
constexpr long kProcMagic = 0x9fa0;    // procfs
constexpr long kSysfsMagic = 0x62656572;

std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string BaseOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Readable(const std::string& dir) { return dir.empty() ? "." : dir; }

bool OnFilesystem(const std::string& dir, long magic) {
    struct statfs fs {};
    return ::statfs(Readable(dir).c_str(), &fs) == 0 && long(fs.f_type) == magic;
}

// /dev holds devices, not files: a missing name there is a mistyped device
// (or a closed descriptor), never a place to create one. /dev/shm is the
// exception, a scratch file system.
bool CreatesNothingIn(const std::string& dir) {
    if (OnFilesystem(dir, kProcMagic) || OnFilesystem(dir, kSysfsMagic)) return true;
    char* real = ::realpath(Readable(dir).c_str(), nullptr);
    if (!real) return false;
    const std::string canonical = real;
    std::free(real);
    auto under = [&](std::string_view root) {
        return canonical == root || canonical.compare(0, root.size() + 1, std::string(root) + "/") == 0;
    };
    return under("/dev") && !under("/dev/shm");
}

// The descriptor number of /proc/self/fd/N, /proc/thread-self/fd/N or
// /proc/PID/fd/N for this process; -1 for any other path.
int OwnDescriptor(const std::string& path) {
    std::string_view p = path;
    constexpr std::string_view kProc = "/proc/";
    if (p.substr(0, kProc.size()) != kProc) return -1;
    p.remove_prefix(kProc.size());
    const size_t slash = p.find('/');
    if (slash == std::string_view::npos) return -1;
    const std::string_view owner = p.substr(0, slash);
    if (owner != "self" && owner != "thread-self" && owner != std::to_string(::getpid())) return -1;
    p.remove_prefix(slash);
    constexpr std::string_view kFd = "/fd/";
    if (p.substr(0, kFd.size()) != kFd) return -1;
    p.remove_prefix(kFd.size());
    int fd = -1;
    const auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), fd);
    return ec == std::errc() && end == p.data() + p.size() && fd >= 0 ? fd : -1;
}

bool SameFile(const struct stat& st, const std::optional<FileId>& id) {
    return id && S_ISREG(st.st_mode) && st.st_dev == id->device && st.st_ino == id->inode;
}

[[noreturn]] void Fail(const std::string& what, const std::string& path, int error) {
    throw CliError("cannot " + what + " " + path + ": " + std::strerror(error));
}

// A named pipe opens for writing only once a reader has opened it. A plain
// open would wait for that beyond the reach of a stop signal: this one asks
// every 20 ms, and the descriptor it gives is non-blocking, as the sink
// wants it.
int OpenFifo(const std::string& fifo) {
    for (;;) {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0 || errno != ENXIO) return fd;
        if (StopRequested().load()) throw Interrupted();
        ::usleep(20000);
    }
}

}  // namespace

OutputFile::OutputFile(const std::string& path, std::optional<FileId> input, bool checkOnly) : path_(path) {
    if (path == "-") {
        OpenDirect("standard output", STDOUT_FILENO, input);
        return;
    }
    if (path.empty()) throw CliError("the output name is empty");

    // Follow the chain of links to the name that is to be replaced. A link
    // that lives in /proc (an open descriptor, which /dev/stdout and /dev/fd/N
    // lead to) is no name at all: what it stands for is written directly.
    std::string current = path;
    struct stat st {};
    bool exists = false;
    for (int hops = 0;; ++hops) {
        if (hops > kMaxLinkHops) Fail("write", path, ELOOP);
        if (::lstat(current.c_str(), &st) != 0) {
            if (errno != ENOENT) Fail("write", path, errno);
            break;
        }
        exists = true;
        if (!S_ISLNK(st.st_mode)) break;
        if (OnFilesystem(DirectoryOf(current), kProcMagic)) {
            const int own = OwnDescriptor(current);
            const int fd = own >= 0 ? ::fcntl(own, F_DUPFD_CLOEXEC, 0) : ::open(current.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd < 0) Fail("open", path + " for writing", errno);
            OpenDirect(path, fd, input);
            ownsFd_ = true;
            return;
        }
        std::vector<char> link(PATH_MAX + 1);
        const ssize_t n = ::readlink(current.c_str(), link.data(), link.size() - 1);
        if (n < 0) Fail("read the link", current, errno);
        std::string next(link.data(), size_t(n));
        current = next.empty() || next[0] == '/' ? next : DirectoryOf(current) + next;
        exists = false;
    }
    target_ = current;

    if (!exists) {
        if (CreatesNothingIn(DirectoryOf(current)))
            throw CliError("cannot write " + path + ": no such file or device" +
                           (current != path ? " (" + current + ")" : std::string()) + ", and no file is made there");
        CreateTemporary(current, nullptr);
        return;
    }
    if (S_ISDIR(st.st_mode)) throw CliError("cannot write " + path + ": it is a directory");
    if (SameFile(st, input))
        throw CliError("cannot write " + path + ": it is the input file; write the result to another name");
    if (S_ISREG(st.st_mode)) {
        CreateTemporary(current, &st);
        return;
    }
    // A device or a named pipe: there is nothing to replace.
    if (checkOnly && S_ISFIFO(st.st_mode)) return;
    const int fd = S_ISFIFO(st.st_mode) ? OpenFifo(current)
                                        : ::open(current.c_str(), O_WRONLY | O_CLOEXEC | (checkOnly ? O_NONBLOCK | O_NOCTTY : 0));
    if (fd < 0) Fail("open", path + " for writing", errno);
    OpenDirect(path, fd, input);
    ownsFd_ = true;
}

void OutputFile::OpenDirect(const std::string& name, int fd, const std::optional<FileId>& input) {
    fd_ = fd;
    committed_ = true;
    ownsFd_ = false;   // the caller takes ownership once the checks pass
    struct stat st {};
    if (::fstat(fd, &st) == 0 && SameFile(st, input)) {
        if (fd != STDOUT_FILENO) ::close(fd);
        fd_ = -1;
        throw CliError("cannot write " + name + ": it is the input file; write the result to another name");
    }
    if (::isatty(fd)) {
        if (fd != STDOUT_FILENO) ::close(fd);
        fd_ = -1;
        throw CliError("will not write video to a terminal (" + name +
                       "): give an output file name, or pipe the output on, as in "
                       "\"quorvane IN.y4m - | ffmpeg -i - OUT.mkv\"");
    }
    sink_ = std::make_unique<FdSink>(fd_, name);
}

// The temporary file goes to disk while the run goes on: its sink asks a
// thread of its own for a flush every kFlushBytes, so that the flush before
// the rename waits only for the bytes since the last one. (On a disk where a
// clip's whole output took a third of a second to flush after the
// filtering had ended, the last flush takes a few hundredths.) The kernel
// reports a failed write-back once per open file, to whichever flush comes
// first: a failure of the thread's flushes is kept and fails the commit.
class OutputFile::FlushingSink final : public ByteSink {
public:
    FlushingSink(int fd, const std::string& name) : sink_(fd, name), fd_(fd) {
        try {
            thread_ = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
            // No thread: the flush before the rename does it all.
        }
    }
    ~FlushingSink() override { Stop(); }
    FlushingSink(const FlushingSink&) = delete;
    FlushingSink& operator=(const FlushingSink&) = delete;

    void Write(const void* data, size_t size) override {
        sink_.Write(data, size);
        written_ += size;
        if (written_ - asked_ < kFlushBytes || !thread_.joinable()) return;
        asked_ = written_;
        {
            std::lock_guard lock(mutex_);
            pending_ = true;
        }
        wake_.notify_one();
    }

    // Ends the flushes (waiting for one under way); the error of the first
    // that failed, or 0.
    int Stop() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        if (thread_.joinable()) thread_.join();
        return error_;
    }

private:
    static constexpr uint64_t kFlushBytes = uint64_t(64) << 20;

    void Run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stop_ || pending_; });
            if (stop_) return;
            pending_ = false;
            lock.unlock();
            const int error = ::fdatasync(fd_) == 0 ? 0 : errno;
            lock.lock();
            // EINVAL: a file that cannot be flushed, as at the commit.
            if (error != 0 && error != EINVAL && error_ == 0) error_ = error;
        }
    }

    FdSink sink_;
    const int fd_;
    uint64_t written_ = 0, asked_ = 0;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool pending_ = false, stop_ = false;
    int error_ = 0;
    std::thread thread_;
};

void OutputFile::CreateTemporary(const std::string& target, const struct stat* existing) {
    const std::string dir = DirectoryOf(target);
    std::string pattern = dir + "." + BaseOf(target) + ".part-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = ::mkstemp(name.data());
    if (fd_ < 0) Fail("create an output file in", Readable(dir), errno);
    temporary_ = name.data();
    ownsFd_ = true;
    // The finished file gets the mode a plain create would give it, or the
    // mode and owner of the file it replaces.
    mode_t mode = 0;
    if (existing) {
        mode = existing->st_mode & 07777;
        if (::fchown(fd_, existing->st_uid, existing->st_gid) != 0) {
            // Only the owner's own files keep their owner; others' become the runner's.
        }
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(fd_, mode);
    auto sink = std::make_unique<FlushingSink>(fd_, path_);
    flushing_ = sink.get();
    sink_ = std::move(sink);
}

OutputFile::~OutputFile() {
    // No flush may run on a descriptor closed (or reused) under it.
    if (flushing_) flushing_->Stop();
    if (ownsFd_ && fd_ >= 0) ::close(fd_);
    if (!committed_ && !temporary_.empty()) ::unlink(temporary_.c_str());
}

void OutputFile::Commit() {
    if (committed_ || temporary_.empty()) {
        committed_ = true;
        return;
    }
    if (flushing_)
        if (const int error = flushing_->Stop()) Fail("write", path_, error);
    if (::fsync(fd_) != 0 && errno != EINVAL) Fail("write", path_, errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) Fail("write", path_, errno);
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) Fail("put in place", path_, errno);
    committed_ = true;
}

void OutputFile::Discard() {
    if (committed_ || temporary_.empty()) return;
    if (flushing_) flushing_->Stop();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    ::unlink(temporary_.c_str());
    temporary_.clear();
    committed_ = true;
}

void OutputFile::CommitPartial(uint64_t bytes) {
    if (!committed_ && !temporary_.empty() && ::ftruncate(fd_, off_t(bytes)) != 0) Fail("write", path_, errno);
    Commit();
}

}  // namespace quorvane::cli
