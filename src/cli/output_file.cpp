#include "cli/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cli/cli_error.h"

namespace quorvane::cli {

OutputFile::OutputFile(const std::string& path) : path_(path) {
    if (path == "-") {
        fd_ = STDOUT_FILENO;
        sink_ = std::make_unique<FdSink>(fd_, "standard output");
        return;
    }
    struct stat existing {};
    const bool exists = ::stat(path.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) throw CliError("cannot write " + path + ": it is a directory");
    if (exists && !S_ISREG(existing.st_mode)) {
        // A device or a named pipe: there is nothing to replace.
        fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd_ < 0) throw CliError("cannot open " + path + " for writing: " + std::strerror(errno));
        ownsFd_ = true;
        committed_ = true;
        sink_ = std::make_unique<FdSink>(fd_, path);
        return;
    }

    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string pattern = dir + "." + base + ".part-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = ::mkstemp(name.data());
    if (fd_ < 0) throw CliError("cannot create an output file in " + (dir.empty() ? "." : dir) + ": " + std::strerror(errno));
    temporary_ = name.data();
    ownsFd_ = true;
    // The finished file gets the mode a plain create would give it, or the
    // mode of the file it replaces.
    mode_t mode = 0;
    if (exists) {
        mode = existing.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(fd_, mode);
    sink_ = std::make_unique<FdSink>(fd_, path);
}

OutputFile::~OutputFile() {
    if (ownsFd_ && fd_ >= 0) ::close(fd_);
    if (!committed_ && !temporary_.empty()) ::unlink(temporary_.c_str());
}

void OutputFile::Commit() {
    if (committed_ || temporary_.empty()) {
        committed_ = true;
        return;
    }
    if (::fsync(fd_) != 0 && errno != EINVAL)
        throw CliError("cannot write " + path_ + ": " + std::strerror(errno));
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) throw CliError("cannot write " + path_ + ": " + std::strerror(errno));
    if (::rename(temporary_.c_str(), path_.c_str()) != 0)
        throw CliError("cannot put " + path_ + " in place: " + std::strerror(errno));
    committed_ = true;
}

}  // namespace quorvane::cli
