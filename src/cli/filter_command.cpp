#include "cli/filter_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>

#include "cli/byte_stream.h"
#include "cli/cli_error.h"
#include "cli/output_file.h"
#include "cli/parallel_runner.h"
#include "cli/progress.h"
#include "cli/y4m_reader.h"
#include "cli/y4m_writer.h"
#include "lifecycle/working_memory.h"

namespace quorvane::cli {
namespace {

// Each engine takes about 226 MiB of address space: a 32-bit process keeps
// to a few of them.
constexpr int kMaxThreads32 = 4;

struct Input {
    int fd = -1;
    bool owned = false;
    std::string name;
    ~Input() {
        if (owned) ::close(fd);
    }
};

void OpenInput(const std::string& path, Input& in) {
    if (path == "-") {
        in.fd = STDIN_FILENO;
        in.name = "standard input";
        return;
    }
    in.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in.fd < 0) throw CliError("cannot open " + path + ": " + std::strerror(errno));
    in.owned = true;
    in.name = path;
    struct stat st {};
    if (::fstat(in.fd, &st) == 0 && S_ISDIR(st.st_mode)) throw CliError("cannot read " + path + ": it is a directory");
}

// The frames the runner holds may take a quarter of the machine's memory,
// and in a 32-bit process an eighth of the address space.
uint64_t FrameMemoryBudget() {
    uint64_t budget = UINT64_MAX;
    const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGE_SIZE);
    if (pages > 0 && pageSize > 0) budget = uint64_t(pages) * uint64_t(pageSize) / 4;
    return std::min<uint64_t>(budget, uint64_t(SIZE_MAX) / 8);
}

// Frames in a regular file, when every FRAME line is bare; -1 otherwise.
int64_t EstimateFrames(int fd, size_t headerBytes, size_t frameBytes) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < off_t(headerBytes)) return -1;
    return int64_t((uint64_t(st.st_size) - headerBytes) / (frameBytes + 6));
}

}  // namespace

int DefaultThreads() {
    int n = int(std::thread::hardware_concurrency());
    if (n < 1) n = 1;
    if (sizeof(void*) == 4) n = std::min(n, kMaxThreads32);
    return n;
}

int FilterCommand(const Options& options, const std::atomic<bool>& stop, std::FILE* messages) {
    Input in;
    OpenInput(options.paths[0], in);
    std::atomic<bool> halt{false};
    FdSource source(in.fd, in.name, [&] { return stop.load() || halt.load(); });
    Y4mHeader header;
    try {
        header = ReadY4mHeader(source);
    } catch (const CliError&) {
        // Interrupted while waiting for the header: the source gave up.
        if (!stop.load()) throw;
        std::fprintf(messages, "quorvane: aborted at frame %lld\n", static_cast<long long>(options.seek));
        return kExitAborted;
    }
    const Y4mFormat& format = header.format;
    if (format.width > kMaxWidth || format.height > kMaxHeight)
        throw CliError(in.name + ": frames of " + std::to_string(format.width) + "x" + std::to_string(format.height) +
                       " are larger than the filter's limit of " + std::to_string(kMaxWidth) + "x" +
                       std::to_string(kMaxHeight));

    OutputFile output(options.paths[1]);
    WriteY4mHeader(output.Sink(), header);

    RunSettings settings;
    std::copy(options.tracks, options.tracks + kTrackCount, settings.filter.tracks);
    settings.filter.anime = options.anime;
    settings.threads = options.threads > 0 ? options.threads : DefaultThreads();
    settings.seek = options.seek;
    settings.frames = options.frames;

    int64_t total = EstimateFrames(in.fd, FormatY4mHeader(header).size(), format.FrameBytes());
    if (total >= 0) total = std::max<int64_t>(0, total - options.seek);
    if (options.frames >= 0) total = total >= 0 ? std::min(total, options.frames) : options.frames;
    settings.runLength =
        ChooseRunLength(total, settings.threads, settings.filter.Radius(), format.FrameBytes(), FrameMemoryBudget());
    ProgressMeter meter(!options.quiet && ::isatty(STDERR_FILENO), total);

    const RunResult result = RunFilter(
        format, settings,
        [&](std::vector<uint8_t>& frame, int64_t n) { return ReadY4mFrame(source, format, frame, n); },
        [&](const std::vector<uint8_t>& frame, int64_t) { WriteY4mFrame(output.Sink(), frame); }, stop, halt,
        [&](int64_t written) { meter.Update(written); });
    meter.Clear();

    if (result.aborted) {
        std::fprintf(messages, "quorvane: aborted at frame %lld\n", static_cast<long long>(options.seek + result.written));
        return kExitAborted;
    }
    if (options.seek > 0 && result.written == 0 && result.inputEnded)
        throw CliError("--seek " + std::to_string(options.seek) + " is past the end of the input (" +
                       std::to_string(result.read) + " frames)");
    output.Commit();
    if (!options.quiet) {
        const double seconds = meter.Seconds();
        char took[48];
        if (seconds < 60)
            std::snprintf(took, sizeof took, "%.2f s", seconds);
        else
            std::snprintf(took, sizeof took, "%s", FormatDuration(seconds).c_str());
        std::fprintf(messages, "quorvane: %lld frames (%s) in %s, %.2f fps, %d threads\n",
                     static_cast<long long>(result.written), DescribeFormat(format).c_str(), took,
                     seconds > 0 ? double(result.written) / seconds : 0.0, settings.threads);
    }
    return 0;
}

}  // namespace quorvane::cli
