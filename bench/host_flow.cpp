// The plug-in driven as a host drives it, through its exported table
// (GetFilterTable, the code quorvane.auf exports): init, update with the
// settings, then one process call per frame, each call fetching the frames
// it lacks through the host's fetch function, which reads them from a Y4M
// file and converts them into the host's YC picture. Every steady call
// brings one new frame into the window, as a host stepping through a clip.
//
//   host_flow CLIP.y4m [--threads LIST] [--radius R] [--stages] [--preloaded] [--picture WxH]
//
// For each thread count of LIST (comma-separated, 0 for the plug-in's own
// count: every core; default 1,0) it reports milliseconds per call with the
// fetches' time taken out:
//   - the first calls after init, from frame 0 (the window fills);
//   - the first calls after an update, from the middle of the clip (the
//     update empties the cache, so the first call reloads its whole window),
//     and the first call after each of four more updates five frames apart
//     (update_first_ms: the median of the five first calls);
//   - the steady state: the calls from the 11th on, each loading one frame
//     (the clip's last `radius` frames are never the current one, so that
//     every call has a frame to load);
//   - the minor page faults per call in each of those;
//   - with --stages, the steady calls taken apart on the same engine and
//     frames: the time a call spends before its fetch (admission, padding,
//     waking the threads) and after it, and the stages as
//     BM_StageBreakdownThreads times them (the incoming frame's load, the
//     luma detail, the chroma and output pass).
// One line per thread count starts "result", with key=value fields, for
// scripts/bench-vs-hqdn3d.sh.
//
// --picture WxH gives the host's pictures that size (its largest frame; by
// default the frame rounded up to multiples of 16). Pictures without room
// for the padded frame (1440x1080 for a 1440x1080 frame) have the engine
// copy each fetched frame, and the frame in and out, through pictures of
// its own.
//
// --preloaded, for finding where a call's time goes: the fetch returns one
// of eight pictures converted before the run (frame k gets picture k mod 8,
// as the engine's own benchmarks cycle through theirs), so that the call
// runs without the fetch's reading and converting, and the caches it
// leaves behind.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/chroma/filter_and_reconstruct.h"
#include "engine/driver/luma_detail_stage.h"
#include "engine/luma/frame_load.h"
#include "engine_internals.h"
#include "library/yc_convert.h"
#include "plugin/filter_table.h"
#include "quorvane/host_abi.h"

namespace {

using Clock = std::chrono::steady_clock;
using quorvane::FilterTable;
using quorvane::FrameInfo;
using quorvane::YcPixel;

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

long MinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// An 8-bit 4:2:0 Y4M file, read a frame at a time from where its FRAME
// line ends.
class Clip {
public:
    explicit Clip(const char* path) {
        std::FILE* file = std::fopen(path, "rb");
        if (!file) throw std::runtime_error(std::string("cannot open ") + path);
        fd_ = dup(fileno(file));
        char line[1024];
        if (!std::fgets(line, sizeof line, file) || std::strncmp(line, "YUV4MPEG2 ", 10) != 0)
            throw std::runtime_error("not a Y4M file");
        for (char* token = std::strtok(line + 10, " \n"); token; token = std::strtok(nullptr, " \n")) {
            if (token[0] == 'W') format_.width = std::atoi(token + 1);
            if (token[0] == 'H') format_.height = std::atoi(token + 1);
            if (token[0] == 'C' && std::strncmp(token, "C420", 4) != 0)
                throw std::runtime_error("the clip must be 8-bit 4:2:0");
            if (token[0] == 'I' && token[1] != 'p') format_.interlaced = true;
        }
        if (format_.width <= 0 || format_.height <= 0) throw std::runtime_error("no frame size in the header");
        const long bytes = long(format_.FrameBytes());
        while (std::fgets(line, sizeof line, file) && std::strncmp(line, "FRAME", 5) == 0) {
            offsets_.push_back(std::ftell(file));
            if (std::fseek(file, bytes, SEEK_CUR) != 0) break;
        }
        // The last frame counts only if it is whole.
        std::fseek(file, 0, SEEK_END);
        if (!offsets_.empty() && offsets_.back() + bytes > std::ftell(file)) offsets_.pop_back();
        std::fclose(file);
        payload_.resize(size_t(bytes));
    }
    ~Clip() { close(fd_); }
    Clip(const Clip&) = delete;
    Clip& operator=(const Clip&) = delete;

    int Frames() const { return int(offsets_.size()); }
    const quorvane::PictureFormat& Format() const { return format_; }
    // Frame k's payload, read from the file.
    const uint8_t* Read(int k) {
        if (pread(fd_, payload_.data(), payload_.size(), off_t(offsets_[size_t(k)])) != ssize_t(payload_.size()))
            throw std::runtime_error("short read from the clip");
        return payload_.data();
    }

private:
    int fd_ = -1;
    quorvane::PictureFormat format_;
    std::vector<long> offsets_;
    std::vector<uint8_t> payload_;
};

// The host: its copy of the filter's record with its own fields filled, its
// function table, its pictures (stride x rows: the frame padded to
// multiples of 16, as a host with room for that gives them) and the time
// its fetches took in the current call.
class Host {
public:
    Host(Clip& clip, int radius, bool preloaded, int pictureWidth, int pictureHeight)
        : clip_(clip), converter_(clip.Format()),
          stride_(pictureWidth ? pictureWidth : (clip.Format().width + 15) & ~15),
          rows_(pictureHeight ? pictureHeight : (clip.Format().height + 15) & ~15), fetched_(Pixels()),
          edit_(Pixels()), temp_(Pixels()) {
        if (preloaded)
            for (int k = 0; k < kPreloaded; ++k) {
                preloaded_.emplace_back(Pixels());
                converter_.ToHost(clip_.Read(k), preloaded_.back().data(), stride_, rows_);
            }
        const FilterTable& exported = *GetFilterTable();
        static_cast<FilterTable&>(record_) = exported;
        std::copy(exported.trackDefaults, exported.trackDefaults + exported.trackCount, tracks_);
        tracks_[0] = radius;   // the first trackbar, Frame: the radius
        record_.trackValues = tracks_;
        record_.checkValues = &check_;
        functions_.prepareFetch = [](FilterTable*, int32_t, int32_t, int32_t, int32_t) -> int32_t { return 1; };
        functions_.fetchFrame = [](FilterTable* record, void*, int32_t k) -> YcPixel* {
            return reinterpret_cast<Record*>(record)->host->Fetch(k);
        };
        record_.hostFunctions = &functions_;
        record_.host = this;
    }

    FilterTable* Table() { return &record_; }
    int Stride() const { return stride_; }

    // What one process call cost, its fetches apart.
    struct Call {
        double ms = 0;        // the call, less its fetches
        double fetchMs = 0;
        double beforeMs = 0;  // from the call to its first fetch
        double afterMs = 0;   // from its last fetch to its return
        long faults = 0;
    };

    // The process call for frame n of a clip of `count` frames, the edit
    // picture holding frame n on entry (the host's part, before the call).
    Call Process(int n, int count) {
        FrameInfo info = Prepare(n, count);
        fetchMs_ = 0;
        firstFetch_ = lastFetchEnd_ = Clock::time_point{};
        const long faults = MinorFaults();
        const Clock::time_point start = Clock::now();
        record_.process(&record_, &info);
        const Clock::time_point end = Clock::now();
        Call call;
        call.faults = MinorFaults() - faults;
        call.fetchMs = fetchMs_;
        call.ms = Ms(start, end) - fetchMs_;
        if (firstFetch_ != Clock::time_point{}) {
            call.beforeMs = Ms(start, firstFetch_);
            call.afterMs = Ms(lastFetchEnd_, end);
        }
        return call;
    }

    // Frame n's record, its picture in the edit buffer.
    FrameInfo Prepare(int n, int count) {
        converter_.ToHost(clip_.Read(n), edit_.data(), stride_, rows_);
        FrameInfo info{};
        info.editBuffer = edit_.data();
        info.tempBuffer = temp_.data();
        info.width = clip_.Format().width;
        info.height = clip_.Format().height;
        info.maxWidth = stride_;
        info.maxHeight = rows_;
        info.frame = n;
        info.frameCount = count;
        return info;
    }

    // The host's fetch: the frame read from the file and converted.
    YcPixel* Fetch(int32_t k) {
        const Clock::time_point start = Clock::now();
        if (firstFetch_ == Clock::time_point{}) firstFetch_ = start;
        YcPixel* picture = fetched_.data();
        if (preloaded_.empty())
            converter_.ToHost(clip_.Read(k), picture, stride_, rows_);
        else
            picture = preloaded_[size_t(k % kPreloaded)].data();
        lastFetchEnd_ = Clock::now();
        fetchMs_ += Ms(start, lastFetchEnd_);
        return picture;
    }

private:
    // The record the host passes, with the host behind it.
    struct Record : FilterTable {
        Host* host = nullptr;
    };
    size_t Pixels() const { return size_t(stride_) * size_t(rows_); }
    static constexpr int kPreloaded = 8;

    Clip& clip_;
    quorvane::YcConverter converter_;
    int stride_, rows_;
    std::vector<YcPixel> fetched_, edit_, temp_;
    std::vector<std::vector<YcPixel>> preloaded_;
    int32_t tracks_[quorvane::kTrackCount] = {};
    int32_t check_ = 0;
    quorvane::HostFunctions functions_{};
    Record record_{};
    double fetchMs_ = 0;
    Clock::time_point firstFetch_, lastFetchEnd_;
};

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The value a tenth of the way up: on a shared machine, closer to what a
// call costs when nothing else runs than the median.
double Low(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 10];
}

double Mean(const std::vector<double>& v) {
    double sum = 0;
    for (double x : v) sum += x;
    return v.empty() ? 0 : sum / double(v.size());
}

template <class F>
std::vector<double> Field(const std::vector<Host::Call>& calls, size_t from, size_t to, F f) {
    std::vector<double> v;
    for (size_t i = from; i < std::min(to, calls.size()); ++i) v.push_back(f(calls[i]));
    return v;
}

std::vector<double> Ms(const std::vector<Host::Call>& calls, size_t from, size_t to) {
    return Field(calls, from, to, [](const Host::Call& c) { return c.ms; });
}

double FaultsPerCall(const std::vector<Host::Call>& calls, size_t from, size_t to) {
    return Mean(Field(calls, from, to, [](const Host::Call& c) { return double(c.faults); }));
}

// The steady calls taken apart: on the plug-in's own engine, after real
// calls have filled its window, each frame's incoming neighbour is fetched
// and the stages run on the engine's threads as a call runs them.
struct Stages {
    double load = 0, luma = 0, chroma = 0, total = 0;
};

Stages TimeStages(Host& host, int radius, int calls, int count) {
    using namespace quorvane;
    Engine& engine = PluginEngine();
    const StageContext context = EngineInternals::Context(engine);
    ThreadPool& pool = EngineInternals::Pool(engine);
    const DerivedParams& p = EngineInternals::Params(engine);
    std::vector<double> load, luma, chroma, total;
    host.Table()->flush();
    for (int n = 0; n < calls; ++n) {
        if (n < 10) {
            host.Process(n, count);
            continue;
        }
        const FrameInfo info = host.Prepare(n, count);
        const FrameGeometry geometry = GeometryOf(engine.Geometry(), info.maxWidth, info.maxHeight);
        // The stages' view of the call: the padded frame in the host's pictures.
        FrameRequest request{info.frame,   info.frameCount, info.maxWidth,   info.maxHeight,
                             info.maxWidth, info.maxHeight, info.editBuffer, info.tempBuffer};
        const int incoming = n + radius;
        const YcPixel* pixels = host.Fetch(incoming);
        pool.Begin();
        const Clock::time_point t0 = Clock::now();
        LoadFrameIntoSlot(context, incoming % kCacheSlots, pixels, geometry, host.Stride());
        EngineInternals::CacheTags(engine)[incoming % kCacheSlots] = incoming;
        const Clock::time_point t1 = Clock::now();
        const int16_t* rows = FilterLumaDetail(context, EngineInternals::CacheTags(engine), p, n, geometry);
        const Clock::time_point t2 = Clock::now();
        FilterAndReconstruct(context, EngineInternals::CacheTags(engine), radius, request, geometry, p, rows);
        const Clock::time_point t3 = Clock::now();
        pool.Finish();
        load.push_back(Ms(t0, t1));
        luma.push_back(Ms(t1, t2));
        chroma.push_back(Ms(t2, t3));
        total.push_back(Ms(t0, t3));
    }
    host.Table()->flush();
    return {Median(load), Median(luma), Median(chroma), Median(total)};
}

void Usage() {
    std::fprintf(stderr,
                 "usage: host_flow CLIP.y4m [--threads LIST] [--radius R] [--stages] [--preloaded] [--picture WxH]\n");
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) Usage();
    std::vector<int> threadCounts = {1, 0};
    int radius = 3;
    bool stages = false, preloaded = false;
    int pictureWidth = 0, pictureHeight = 0;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--threads" && i + 1 < argc) {
            threadCounts.clear();
            for (char* t = std::strtok(argv[++i], ","); t; t = std::strtok(nullptr, ",")) threadCounts.push_back(std::atoi(t));
        } else if (arg == "--radius" && i + 1 < argc) {
            radius = std::atoi(argv[++i]);
        } else if (arg == "--stages") {
            stages = true;
        } else if (arg == "--preloaded") {
            preloaded = true;
        } else if (arg == "--picture" && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%dx%d", &pictureWidth, &pictureHeight) != 2) Usage();
        } else {
            Usage();
        }
    }
    if (radius < 1 || radius > 3) Usage();
    try {
        Clip clip(argv[1]);
        const int count = clip.Frames();
        // Every steady call loads one frame: the current frames stop
        // `radius` short of the end.
        const int calls = count - radius;
        if (calls < 30) throw std::runtime_error("the clip needs at least 30 + radius frames");
        const int updateAt = calls / 2 - 10;
        if (pictureWidth || pictureHeight) {
            if (pictureWidth < clip.Format().width || pictureHeight < clip.Format().height)
                throw std::runtime_error("the host's pictures must hold the frame");
            if (stages && (pictureWidth % 16 || pictureHeight % 16))
                throw std::runtime_error("--stages needs pictures that hold the padded frame");
        }
        Host host(clip, radius, preloaded, pictureWidth, pictureHeight);
        FilterTable* table = host.Table();
        std::printf("%s: %dx%d, %d frames; radius %d; %d calls after init, 20 after an update at frame %d\n",
                    argv[1], clip.Format().width, clip.Format().height, count, radius, calls, updateAt);
        for (int threads : threadCounts) {
            // The host's environment chooses the plug-in's threads, read at init.
            if (threads > 0)
                setenv("QUORVANE_THREADS", std::to_string(threads).c_str(), 1);
            else
                unsetenv("QUORVANE_THREADS");
            const long initFaults = MinorFaults();
            const Clock::time_point initStart = Clock::now();
            table->init();
            const double initMs = Ms(initStart, Clock::now());
            const long faultsAtInit = MinorFaults() - initFaults;
            const int running = quorvane::PluginEngine().Threads();
            table->update(table);
            std::vector<Host::Call> run;
            for (int n = 0; n < calls; ++n) run.push_back(host.Process(n, count));
            table->update(table);
            std::vector<Host::Call> updated;
            for (int n = updateAt; n < updateAt + 20; ++n) updated.push_back(host.Process(n, count));
            std::vector<double> updateFirst = {updated[0].ms};
            for (int n = updateAt + 20; updateFirst.size() < 5 && n < calls; n += 5) {
                table->update(table);
                updateFirst.push_back(host.Process(n, count).ms);
            }
            const double updateFirstMs = Median(updateFirst);

            const std::vector<double> steady = Ms(run, 10, run.size());
            const double steadyMs = Median(steady);
            std::printf("\n%d thread%s (init %.1f ms, %ld faults):\n", running, running == 1 ? "" : "s", initMs,
                        faultsAtInit);
            std::printf("  steady (calls 11-%zu): median %.3f ms, tenth %.3f ms, mean %.3f ms, fetch %.3f ms, "
                        "%.1f faults/call\n",
                        run.size(), steadyMs, Low(steady), Mean(steady),
                        Median(Field(run, 10, run.size(), [](const Host::Call& c) { return c.fetchMs; })),
                        FaultsPerCall(run, 10, run.size()));
            std::printf("  after init:   call 1 %.3f ms (%.2fx steady), calls 1-10 mean %.3f ms, 1-20 mean %.3f ms, "
                        "%.0f faults/call in 1-10\n",
                        run[0].ms, run[0].ms / steadyMs, Mean(Ms(run, 0, 10)), Mean(Ms(run, 0, 20)),
                        FaultsPerCall(run, 0, 10));
            std::printf("  after update: call 1 %.3f ms (%.2fx steady; median of %zu updates' first calls %.3f ms, "
                        "%.2fx), calls 2-10 mean %.3f ms, %.0f faults/call in 1-10\n",
                        updated[0].ms, updated[0].ms / steadyMs, updateFirst.size(), updateFirstMs,
                        updateFirstMs / steadyMs, Mean(Ms(updated, 1, 10)), FaultsPerCall(updated, 0, 10));
            std::printf("  steady call before its fetch %.3f ms, after it %.3f ms (medians)\n",
                        Median(Field(run, 10, run.size(), [](const Host::Call& c) { return c.beforeMs; })),
                        Median(Field(run, 10, run.size(), [](const Host::Call& c) { return c.afterMs; })));
            Stages s;
            if (stages) {
                s = TimeStages(host, radius, calls, count);
                std::printf("  stages (medians): load %.3f ms, luma detail %.3f ms, chroma and output %.3f ms; "
                            "sum %.3f ms, the call %.3f ms beyond them\n",
                            s.load, s.luma, s.chroma, s.total, steadyMs - s.total);
            }
            std::printf("result threads=%d steady_ms=%.4f steady_low_ms=%.4f steady_mean_ms=%.4f first_ms=%.4f first10_ms=%.4f "
                        "first20_ms=%.4f update_first_ms=%.4f update10_ms=%.4f init_ms=%.2f steady_faults=%.2f "
                        "first_faults=%ld load_ms=%.4f luma_ms=%.4f chroma_ms=%.4f\n",
                        running, steadyMs, Low(steady), Mean(steady), run[0].ms, Mean(Ms(run, 0, 10)), Mean(Ms(run, 0, 20)),
                        updateFirstMs, Mean(Ms(updated, 1, 10)), initMs, FaultsPerCall(run, 10, run.size()),
                        run[0].faults, s.load, s.luma, s.chroma);
            std::fflush(stdout);
            table->exit();
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "host_flow: %s\n", e.what());
        return 1;
    }
    return 0;
}
