#include "cli/filter_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

#include "cli/byte_stream.h"
#include "cli/cli_error.h"
#include "cli/kernel_level.h"
#include "cli/output_file.h"
#include "cli/parallel_runner.h"
#include "cli/progress.h"
#include "cli/strength.h"
#include "cli/stop_signals.h"
#include "cli/y4m_layout.h"
#include "cli/y4m_reader.h"
#include "cli/y4m_writer.h"
#include "cli/y4m_format.h"
#include "engine/dispatch/processor_cores.h"
#include "engine/lifecycle/working_memory.h"

namespace quorvane::cli {
namespace {

// Each engine takes about 226 MiB of address space at the plug-in's sizes
// (far more for larger frames): a 32-bit process keeps to a few of them,
// and to this much for its engines and frames together.
constexpr int kMaxThreads32 = 4;
constexpr uint64_t kAddressSpace32 = uint64_t(3) << 29;   // 1.5 GiB

struct Input {
    int fd = -1;
    bool owned = false;
    bool streamed = false;           // a pipe or a device: its length is unknown
    std::optional<FileId> id;        // a regular file's identity
    std::string name;
    ~Input() {
        if (owned) ::close(fd);
    }
};

void OpenInput(const std::string& path, Input& in) {
    if (path == "-") {
        in.fd = STDIN_FILENO;
        in.name = "standard input";
        if (::isatty(STDIN_FILENO))
            throw CliError("standard input is a terminal: quorvane reads video from a pipe or a file, as in "
                           "\"ffmpeg -i IN.mp4 -f yuv4mpegpipe - | quorvane - OUT.y4m\"");
    } else {
        // Non-blocking, so that a named pipe opens before a writer has: the
        // wait for one is the first read's, which a stop signal ends.
        in.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (in.fd < 0) throw CliError("cannot open " + path + ": " + std::strerror(errno));
        in.owned = true;
        in.name = path;
        const int flags = ::fcntl(in.fd, F_GETFL);
        if (flags >= 0) ::fcntl(in.fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    struct stat st {};
    if (::fstat(in.fd, &st) != 0) return;
    if (S_ISDIR(st.st_mode)) throw CliError("cannot read " + path + ": it is a directory");
    in.streamed = !S_ISREG(st.st_mode);
    if (S_ISREG(st.st_mode)) in.id = FileId{st.st_dev, st.st_ino};
}

Y4mHeader ReadHeader(ByteSource& source, const Input& in) {
    try {
        return ReadY4mHeader(source);
    } catch (const EmptyInput& e) {
        if (in.streamed)
            throw CliError(std::string(e.what()) + " (" + in.name +
                           "): nothing arrived; the command before quorvane in the pipe may have failed");
        throw CliError(in.name + ": " + e.what());
    }
}

// The memory available for a run: what the system reports available
// (MemAvailable: free memory and the caches it can drop), else the
// machine's physical memory; in a 32-bit process no more than the address
// space it can spare.
uint64_t AvailableMemory() {
    uint64_t available = 0;
    if (std::FILE* info = std::fopen("/proc/meminfo", "re")) {
        char line[256];
        unsigned long long kib = 0;
        while (std::fgets(line, sizeof line, info))
            if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) available = uint64_t(kib) * 1024;
        std::fclose(info);
    }
    if (available == 0) {
        const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGE_SIZE);
        available = pages > 0 && pageSize > 0 ? uint64_t(pages) * uint64_t(pageSize) : UINT64_MAX;
    }
    if (sizeof(void*) == 4) available = std::min(available, 2 * kAddressSpace32);
    return available;
}

// The engines and the frames in flight keep within about half of it.
uint64_t AllowedMemory(uint64_t available) { return available / 2; }

uint64_t MiB(uint64_t bytes) { return (bytes + (uint64_t(1) << 20) - 1) >> 20; }

// Frames the tool cannot take, or whose one engine cannot be had, are
// refused with the reason before any frame is read.
void CheckEngineFits(const Y4mFormat& format, const std::string& input, uint64_t available) {
    const std::string size = std::to_string(format.width) + "x" + std::to_string(format.height);
    if (format.width > kMaxToolSide || format.height > kMaxToolSide)
        throw CliError(input + ": frames of " + size + " are larger than the tool's limit of " +
                       std::to_string(kMaxToolSide) + " in either dimension");
    const uint64_t engine = EngineBytes(format);
    const std::string needs = "frames of " + size + " need about " + std::to_string(MiB(engine)) +
                              " MiB of working memory for one engine";
    if (engine > available)
        throw CliError(needs + ", more than the " + std::to_string(MiB(available)) + " MiB available");
    // Taken and given back at once: the pages are not touched.
    const QuorvaneFormat library = LibraryFormat(format);
    QuorvaneContext* probe = nullptr;
    const int opened = quorvane_open(&probe, &library, nullptr, 1);
    quorvane_close(&probe);
    if (opened == QUORVANE_ENOMEM) throw CliError(needs + ", which could not be allocated");
}

// Frames in a regular file, when every FRAME line is bare; -1 otherwise.
int64_t EstimateFrames(int fd, size_t headerBytes, size_t frameBytes) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < off_t(headerBytes)) return -1;
    return int64_t((uint64_t(st.st_size) - headerBytes) / (frameBytes + 6));
}

// The frames a run writes: --seek and --frames, or the chunk of them that
// --chunk names, which needs the input's length.
struct Selection {
    int64_t seek = 0;
    int64_t frames = -1;   // -1: to the end
};

Selection SelectFrames(const Options& options, const Input& in, const std::optional<Y4mFileLayout>& layout,
                       int64_t firstFrame, const Y4mFormat& format) {
    Selection s{options.seek, options.frames};
    if (options.chunks == 0) return s;
    const int64_t length = layout ? layout->frames : firstFrame >= 0 ? CountFramesByLines(in.fd, firstFrame, format) : -1;
    if (length < 0)
        throw CliError("--chunk needs a file as input: the length of " + in.name + " is not known before its end");
    if (options.seek > 0 && options.seek >= length)
        throw CliError("--seek " + std::to_string(options.seek) + " is past the end of the input (" +
                       std::to_string(length) + " frames)");
    const int64_t begin = std::min(options.seek, length);
    const int64_t end = options.frames >= 0 ? std::min(length, begin + options.frames) : length;
    // Part k of n covers [begin + (k - 1) * count / n, begin + k * count / n):
    // the parts differ in length by at most one frame, and join up exactly.
    const int64_t count = end - begin, k = options.chunk, n = options.chunks;
    s.seek = begin + count * (k - 1) / n;
    s.frames = begin + count * k / n - s.seek;
    return s;
}

constexpr double kMiB = 1024.0 * 1024.0;

// The most --strength auto holds of the frames it measures.
constexpr uint64_t kAutoMeasureBytes = uint64_t(256) << 20;

// The effective settings, the kernel level, the threads and the memory a
// run takes, for --verbose.
void PrintSettings(std::FILE* out, const Options& options, const Input& in, const Y4mFormat& format,
                   int64_t total, const OutputFile& output, const RunSettings& settings, int requested,
                   uint64_t allowed, uint64_t budget) {
    const int64_t fileFrames = total >= 0 && settings.frames < 0 ? total + settings.seek : -1;
    std::fprintf(out, "quorvane: input %s: %s, %s\n", in.name.c_str(), DescribeFormat(format).c_str(),
                 fileFrames >= 0 ? CountOf(fileFrames, "frame").c_str() : "length not known ahead");
    std::fprintf(out, "quorvane: output %s: %s\n", options.paths[1].c_str(),
                 output.Replaces() ? "written under a temporary name, put in place when complete"
                                   : "written directly");
    std::fprintf(out, "quorvane: filter: %s (radius %d)\n", FilterSettingsText(options).c_str(),
                 settings.filter.Radius());
    std::fprintf(out, "quorvane: frames: from %lld%s\n", static_cast<long long>(settings.seek),
                 settings.frames >= 0 ? (", " + CountOf(settings.frames, "frame")).c_str() : " to the end");
    std::fprintf(out, "quorvane: %s\n", KernelLevelReport(CurrentKernelLevel()).c_str());
    const EngineGeometry geometry = GeometryFitting(format.width, format.height);
    const int threadsEach = settings.filter.engineThreads;
    std::fprintf(out, "quorvane: %s, %s each%s; runs of %s after a first round of %d\n",
                 CountOf(settings.threads, "engine").c_str(), CountOf(threadsEach, "thread").c_str(),
                 settings.threads * threadsEach < requested
                     ? (" (memory allows " + CountOf(settings.threads * threadsEach, "thread") + " of the " +
                        std::to_string(requested) + " asked for)").c_str()
                     : "",
                 CountOf(settings.runLength, "frame").c_str(), std::min(settings.runLength, kFirstRunLength));
    std::fprintf(out, "quorvane: planes of %d columns of %d floats, images of %d rows of %d cells%s\n",
                 geometry.planeColumns, geometry.columnFloats, geometry.imageRows, geometry.imageCells,
                 geometry.maxWidth == kMaxWidth && geometry.maxHeight == kMaxHeight ? " (the plug-in's)" : "");
    // The whole run at its peak: every engine (working memory, threads'
    // scratch, its host's four pictures) and every frame buffer in flight.
    const RunMemory memory = RunMemoryOf(format, settings, EngineBytes(format), total);
    std::fprintf(out,
                 "quorvane: memory: about %.0f MiB in all: %.0f MiB for the engines (%.0f MiB each), %.0f MiB for "
                 "up to %lld frames in flight (%.0f MiB allowed; frames within %.0f MiB)\n",
                 double(memory.Total()) / kMiB, double(memory.engines) / kMiB, double(EngineBytes(format)) / kMiB,
                 double(memory.FramesBytes()) / kMiB, static_cast<long long>(memory.frames), double(allowed) / kMiB,
                 double(budget) / kMiB);
}

// What became of a file output when the run ended early, to follow the
// message: by default the file is not written; with --keep-partial the frames
// finished so far are put in place. Empty for an output written directly.
std::string EndEarly(OutputFile& output, const Options& options, int64_t written, uint64_t completeBytes) {
    const std::string& name = options.paths[1];
    if (!output.Replaces()) return "";
    if (options.keepPartial) {
        try {
            output.CommitPartial(completeBytes);
            return "; " + name + " holds the " + CountOf(written, "frame") + " finished (--keep-partial)";
        } catch (const CliError& e) {
            output.Discard();
            return "; " + name + " not written (" + e.what() + ")";
        }
    }
    // Gone before the message says so.
    output.Discard();
    return "; " + name + " not written" +
           (written > 0 ? " (--keep-partial would keep the " + CountOf(written, "frame") + " finished)" : "");
}

}  // namespace

int DefaultThreads() {
    // The processors this process may use (its affinity and CPU quota).
    int n = ProcessorCores();
    if (sizeof(void*) == 4) n = std::min(n, kMaxThreads32);
    return n;
}

int FilterCommand(const Options& given, const std::atomic<bool>& stop, std::FILE* messages) {
    Options options = given;   // --strength auto fills in its controls
    Input in;
    OpenInput(options.paths[0], in);
    std::atomic<bool> halt{false};
    // Where the stream starts in a seekable input (stdin may be a file read
    // from the middle); -1 for a pipe.
    const int64_t inputStart = ::lseek(in.fd, 0, SEEK_CUR);
    FdSource source(in.fd, in.name, [&] { return stop.load() || halt.load(); });
    Y4mHeader header;
    try {
        header = ReadHeader(source, in);
    } catch (const CliError&) {
        // Interrupted while waiting for the header: the source gave up.
        if (!stop.load()) throw;
        std::fprintf(messages, "quorvane: aborted at frame %lld\n", static_cast<long long>(options.seek));
        return kExitAborted;
    }
    const Y4mFormat& format = header.format;
    const uint64_t available = AvailableMemory(), allowed = AllowedMemory(available);
    CheckEngineFits(format, in.name, available);

    const int64_t firstFrame = inputStart >= 0 ? inputStart + int64_t(source.Consumed()) : -1;
    const std::optional<Y4mFileLayout> layout =
        firstFrame >= 0 ? ProbeFixedLayout(in.fd, firstFrame, format) : std::nullopt;

    RunSettings settings;
    const Selection selection = SelectFrames(options, in, layout, firstFrame, format);
    settings.seek = selection.seek;
    settings.frames = selection.frames;

    OutputFile output(options.paths[1], in.id, options.check);
    if (options.check) return 0;   // every refusal a run makes before its first frame is made
    const std::string headerLine = FormatY4mHeader(header);
    try {
        output.Sink().Write(headerLine.data(), headerLine.size());
    } catch (const Interrupted&) {
        std::fprintf(messages, "quorvane: aborted at frame %lld%s\n", static_cast<long long>(settings.seek),
                     EndEarly(output, options, 0, headerLine.size()).c_str());
        return kExitAborted;
    }
    if (selection.frames == 0) {
        // More chunks than frames: this one is the header alone.
        output.Commit();
        if (!options.quiet)
            std::fprintf(messages, "quorvane: chunk %d/%d holds no frames\n", options.chunk, options.chunks);
        return 0;
    }

    // A stream that breaks off (a frame cut short, a damaged FRAME line, a
    // second stream's header) ends the input there like a clean end, so
    // that every complete frame before it is filtered (the clip ending
    // there) and written, the same frames for any number of threads; the
    // fault is reported after them. A source that gave up on a stop may cut
    // a frame short too: that is no fault of the input.
    std::string broken;
    const auto read = [&](FrameBytes& frame, int64_t n) {
        try {
            return ReadY4mFrame(source, format, frame, n);
        } catch (const BrokenStream& e) {
            if (stop.load() || halt.load()) throw;
            broken = e.what();
            return false;
        }
    };
    // --strength auto measures the clip's first frames, wherever the run
    // starts, so that every chunk and range of a clip makes the choice the
    // whole run makes (their outputs join into the whole run's bytes). The
    // source is still at frame 0. The frames are held for the run: a pipe
    // cannot give them again.
    std::vector<FrameBytes> measured;
    if (options.strength == Strength::kAuto) {
        int64_t n = 0;
        const size_t most = std::max<size_t>(1, kAutoMeasureBytes / format.FrameBytes());
        const ClipNoise noise = MeasureLeadingFrames(
            format, [&](FrameBytes& frame) { return read(frame, n++); }, &measured, most);
        const StrengthControls chosen = AutoControls(noise);
        ApplyStrength(options, chosen);
        const bool overridden = options.given[kTrackFrame] || options.given[kTrackW3dy] ||
                                options.given[kTrackW3dc] || options.animeGiven;
        if (!options.quiet || options.verbose)
            std::fprintf(messages, "quorvane: --strength auto: noise (sigma, 8-bit units) %s over %s, %s; chose %s%s\n",
                         DescribeNoise(noise.noise).c_str(), CountOf(noise.framesMeasured, "frame").c_str(),
                         DescribeMotion(noise.motion).c_str(), DescribeControls(chosen).c_str(),
                         overridden ? " (the options given keep their values)" : "");
    }
    // The controls are settled: what depends on the radius comes after.
    std::copy(options.tracks, options.tracks + kTrackCount, settings.filter.tracks);
    settings.filter.anime = options.anime;
    const int requested = options.threads > 0 ? options.threads : DefaultThreads();
    const ThreadShare share =
        ShareThreads(requested, settings.filter.Radius(), EngineBytes(format), format.FrameBytes(), allowed);
    settings.threads = share.engines;
    settings.filter.engineThreads = share.threadsPerEngine;

    // Frames of fixed size: straight to the first frame the run reads, the
    // temporal context before the range (the frames auto held are not
    // those, then).
    const int64_t firstRead = std::max<int64_t>(0, settings.seek - settings.filter.Radius());
    if (layout && firstRead > 0) {
        const int64_t target = std::min(firstRead, layout->frames);
        if (target == layout->frames || layout->BareFrameAt(in.fd, target)) {
            source.Seek(layout->Offset(target));
            settings.firstRead = target;
            measured.clear();
        }
    }

    int64_t total = layout ? layout->frames : EstimateFrames(in.fd, headerLine.size(), format.FrameBytes());
    if (total >= 0) total = std::max<int64_t>(0, total - settings.seek);
    if (settings.frames >= 0) total = total >= 0 ? std::min(total, settings.frames) : settings.frames;
    // The frames in flight get what the engines leave of the allowed memory.
    const uint64_t engines = uint64_t(settings.threads) * EngineBytes(format);
    const uint64_t budget = std::min<uint64_t>(allowed > engines ? allowed - engines : 0, uint64_t(SIZE_MAX) / 8);
    settings.runLength = ChooseRunLength(total, settings.threads, settings.filter.Radius(), format.FrameBytes(), budget);
    ProgressMeter meter(!options.quiet && ::isatty(STDERR_FILENO), total);

    size_t nextMeasured = 0;
    const auto next = [&](FrameBytes& frame, int64_t n) {
        if (nextMeasured < measured.size()) {
            frame = std::move(measured[nextMeasured++]);
            if (nextMeasured == measured.size()) measured = {};
            return true;
        }
        return read(frame, n);
    };
    if (options.verbose)
        PrintSettings(messages, options, in, format, total, output, settings, requested, allowed, budget);
    int64_t written = 0;
    uint64_t completeBytes = headerLine.size();
    const auto write = [&](const FrameBytes& frame, int64_t) {
        WriteY4mFrame(output.Sink(), frame);
        ++written;
        completeBytes += frame.size() + 6;
    };
    RunResult result;
    try {
        result = RunFilter(format, settings, next, write, stop, halt, [&](int64_t done) { meter.Update(done); });
    } catch (const std::exception& e) {
        meter.Clear();
        // A write given up on a stop signal (a pipe downstream that took
        // nothing more) is the stop, not a fault.
        if (!stop.load()) throw CliError(e.what() + EndEarly(output, options, written, completeBytes));
        result.aborted = true;
        result.written = written;
    }
    meter.Clear();

    if (result.aborted) {
        std::fprintf(messages, "quorvane: aborted at frame %lld%s\n",
                     static_cast<long long>(settings.seek + result.written),
                     EndEarly(output, options, written, completeBytes).c_str());
        return kExitAborted;
    }
    if (!broken.empty()) {
        const std::string outcome = EndEarly(output, options, written, completeBytes);
        throw CliError(broken + (outcome.empty() ? "; " + CountOf(written, "frame") + " written before it" : outcome));
    }
    if (settings.seek > 0 && result.written == 0 && result.inputEnded)
        throw CliError("--seek " + std::to_string(settings.seek) + " is past the end of the input (" +
                       CountOf(result.read, "frame") + ")");
    output.Commit();
    if (result.inputEnded && result.read == 0)
        std::fprintf(messages, "quorvane: warning: %s has a header and no frame; %s holds the header alone\n",
                     in.name.c_str(), options.paths[1] == "-" ? "the output" : options.paths[1].c_str());
    if (settings.frames >= 0 && result.written < settings.frames)
        std::fprintf(messages, "quorvane: warning: the input ends after %s; --frames %lld from frame %lld gave %s\n",
                     CountOf(result.read, "frame").c_str(), static_cast<long long>(settings.frames),
                     static_cast<long long>(settings.seek), CountOf(result.written, "frame").c_str());
    if (!options.quiet) {
        const double seconds = meter.Seconds();
        char took[48];
        if (seconds < 60)
            std::snprintf(took, sizeof took, "%.2f s", seconds);
        else
            std::snprintf(took, sizeof took, "%s", FormatDuration(seconds).c_str());
        std::fprintf(messages, "quorvane: %s (%s) in %s, %.2f fps, %s\n", CountOf(result.written, "frame").c_str(),
                     DescribeFormat(format).c_str(), took, seconds > 0 ? double(result.written) / seconds : 0.0,
                     CountOf(settings.threads, "engine").c_str());
    }
    return 0;
}

}  // namespace quorvane::cli
