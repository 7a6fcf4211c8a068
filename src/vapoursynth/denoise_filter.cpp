#include "vapoursynth/denoise_filter.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "quorvane/quorvane.h"
#include "vapoursynth/clip_format.h"
#include "vapoursynth/context_pool.h"

namespace quorvane::vapoursynth {

namespace {

// The filter's controls, as Denoise's arguments.
struct Control {
    const char* name;
    int QuorvaneSettings::*field;
};
constexpr Control kControls[] = {
    {"frame", &QuorvaneSettings::radius},     {"w3dy", &QuorvaneSettings::w3dy},
    {"w3dc", &QuorvaneSettings::w3dc},        {"gain_y", &QuorvaneSettings::gain_y},
    {"ofs_y", &QuorvaneSettings::ofs_y},      {"gain_cb", &QuorvaneSettings::gain_cb},
    {"gain_cr", &QuorvaneSettings::gain_cr},  {"hue", &QuorvaneSettings::hue},
    {"gamma", &QuorvaneSettings::gamma},      {"anime", &QuorvaneSettings::anime},
};

// The threads' contexts together take at most this much memory (as the
// tool's engines do), but there is always one.
constexpr uint64_t kContextMemoryBudget = uint64_t{2} << 30;
// The widest a context splits a call when threads is 0: beyond eight threads
// a frame's rows are too few for each to pay off, and another context
// filtering another frame does better.
constexpr int kAutomaticContextThreads = 8;

// Frames 2m and 2m + 1 (pair m) are filtered in one call: they share one
// chroma pass over their window, which takes about a fifth less time per
// frame than a call each (with the same bytes; larger groups measured
// slower). Whichever of the two is asked for first filters both; the other
// takes its frame from here, waiting while the call runs. A pair stays
// until both its frames were taken, or until it is among the oldest beyond
// kKeptPairs (a script that takes every other frame): a frame asked for
// again later is filtered again.
constexpr int kGroup = 2;
struct Pair {
    bool done = false;
    int waiters = 0;  // threads in the middle of taking a frame of it
    const VSFrame* frames[kGroup] = {};
    bool taken[kGroup] = {};
    std::string error;
    // Output frames made ahead, while the frames' requests went out (see
    // PrepareOutput); the call takes them, or makes its own.
    VSFrame* prepared[kGroup] = {};
};
constexpr size_t kKeptPairs = 64;

struct Denoise {
    VSNode* node = nullptr;
    VSVideoInfo info{};
    int radius = 1;
    QuorvaneFormat format{};
    std::unique_ptr<ContextPool> pool;

    std::mutex pairs_mutex;
    std::condition_variable pair_done;
    std::map<int, Pair> pairs;  // by m
    std::deque<int> finished;   // the pairs done, oldest first
};

// The frames of one call's window, for the library's source function.
struct Window {
    const VSAPI* vsapi;
    const VSFrame* const* frames;  // frames[k - first] is clip frame k
    int first;
    int last;
};

int WindowFrame(void* opaque, int k, QuorvanePicture* picture) {
    const auto& window = *static_cast<const Window*>(opaque);
    if (k < window.first || k > window.last) return -1;
    const VSFrame* frame = window.frames[k - window.first];
    const int planes = window.vsapi->getVideoFrameFormat(frame)->numPlanes;
    for (int p = 0; p < 3; ++p) {
        // The library only reads the planes it is given.
        picture->data[p] = p < planes ? const_cast<uint8_t*>(window.vsapi->getReadPtr(frame, p)) : nullptr;
        picture->stride[p] = p < planes ? window.vsapi->getStride(frame, p) : 0;
    }
    return 0;
}

// The window of pair m: the frames its one or two frames take.
void PairWindow(const Denoise& d, int m, int* first, int* last) {
    *first = std::max(0, kGroup * m - d.radius);
    *last = std::min(d.info.numFrames - 1, kGroup * m + kGroup - 1 + d.radius);
}

// A new output frame with every page written once. The frames come fresh
// from the system's allocator, so their first writes fault each page in:
// done here, ahead, on the thread that sends a frame's requests out, and not
// by the filter's call, which holds the context the other calls wait for
// (as much time again as the conversion of the output, which writes the
// pages next).
VSFrame* PrepareOutput(const Denoise& d, VSCore* core, const VSAPI* vsapi) {
    VSFrame* frame = vsapi->newVideoFrame(&d.info.format, d.info.width, d.info.height, nullptr, core);
    if (!frame) return nullptr;
    constexpr ptrdiff_t kPage = 4096;
    for (int p = 0; p < d.info.format.numPlanes; ++p) {
        uint8_t* data = vsapi->getWritePtr(frame, p);
        const ptrdiff_t bytes = vsapi->getStride(frame, p) * vsapi->getFrameHeight(frame, p);
        for (ptrdiff_t i = 0; i < bytes; i += kPage) data[i] = 0;
        if (bytes > 0) data[bytes - 1] = 0;
    }
    return frame;
}

// Filters frames first .. first + count - 1 (one or two) of the window into
// out[], in the frames of prepared[] that are there (taking them) and new
// ones for the others; returns an error message, empty on success.
std::string FilterRun(Denoise& d, const Window& window, int first, int count, const VSFrame** out,
                      VSFrame** prepared, VSCore* core, const VSAPI* vsapi) {
    const VSFrame* source = window.frames[first - window.first];
    const QuorvaneFormat format = FrameFormat(d.format, vsapi->getFramePropertiesRO(source), vsapi);
    ContextPool::Lease lease = d.pool->Acquire(format, first);
    if (!lease.get()) return quorvane_strerror(lease.error());
    QuorvanePicture pictures[kGroup] = {};
    VSFrame* frames[kGroup] = {};
    for (int i = 0; i < count; ++i) {
        const VSFrame* source_frame = window.frames[first + i - window.first];
        if (prepared[i]) {
            frames[i] = prepared[i];
            prepared[i] = nullptr;
            vsapi->copyMap(vsapi->getFramePropertiesRO(source_frame), vsapi->getFramePropertiesRW(frames[i]));
        } else {
            frames[i] = vsapi->newVideoFrame(&d.info.format, d.info.width, d.info.height, source_frame, core);
        }
        for (int p = 0; p < d.info.format.numPlanes; ++p) {
            pictures[i].data[p] = vsapi->getWritePtr(frames[i], p);
            pictures[i].stride[p] = vsapi->getStride(frames[i], p);
        }
    }
    const int status = quorvane_filter_frames(lease.get(), first, count, d.info.numFrames, WindowFrame,
                                              const_cast<Window*>(&window), pictures);
    if (status != 0) {
        lease.MarkFailed();
        for (VSFrame* f : frames) vsapi->freeFrame(f);
        return quorvane_strerror(status);
    }
    lease.SetLastFrame(first + count - 1);
    for (int i = 0; i < count; ++i) out[i] = frames[i];
    return {};
}

// Filters pair m into out[] (in the frames of prepared[] that are there): in
// one call, unless its two frames differ in field order or range.
std::string FilterPair(int m, Denoise& d, const VSFrame** out, VSFrame** prepared, VSFrameContext* frame_context,
                       VSCore* core, const VSAPI* vsapi) {
    int first, last;
    PairWindow(d, m, &first, &last);
    const VSFrame* frames[2 * 3 + kGroup] = {};
    for (int k = first; k <= last; ++k) frames[k - first] = vsapi->getFrameFilter(k, d.node, frame_context);
    const Window window{vsapi, frames, first, last};
    const int end = std::min(d.info.numFrames, kGroup * m + kGroup);
    auto format_of = [&](int k) {
        return FrameFormat(d.format, vsapi->getFramePropertiesRO(frames[k - first]), vsapi);
    };
    std::string error;
    // One call per run of frames of one field order and range.
    for (int run = kGroup * m; run < end && error.empty();) {
        int count = 1;
        while (run + count < end && SameFormat(format_of(run + count), format_of(run))) ++count;
        error = FilterRun(d, window, run, count, out + (run - kGroup * m), prepared + (run - kGroup * m), core,
                          vsapi);
        run += count;
    }
    for (int k = first; k <= last; ++k) vsapi->freeFrame(frames[k - first]);
    return error;
}

void FreePair(Pair& pair, const VSAPI* vsapi) {
    for (const VSFrame* f : pair.frames) vsapi->freeFrame(f);
    for (VSFrame* f : pair.prepared) vsapi->freeFrame(f);
}

void ForgetPair(Denoise& d, std::map<int, Pair>::iterator it, const VSAPI* vsapi) {
    FreePair(it->second, vsapi);
    d.finished.erase(std::remove(d.finished.begin(), d.finished.end(), it->first), d.finished.end());
    d.pairs.erase(it);
}

// Frame n, filtered here with its partner or taken from the call that
// filtered them.
const VSFrame* TakeFrame(int n, Denoise& d, VSFrameContext* frame_context, VSCore* core, const VSAPI* vsapi) {
    const int m = n / kGroup;
    std::unique_lock lock(d.pairs_mutex);
    auto it = d.pairs.try_emplace(m).first;
    Pair& pair = it->second;
    ++pair.waiters;
    if (pair.waiters == 1 && !pair.done) {
        VSFrame* prepared[kGroup] = {};
        std::swap(prepared, pair.prepared);
        lock.unlock();
        const VSFrame* out[kGroup] = {};
        std::string error = FilterPair(m, d, out, prepared, frame_context, core, vsapi);
        for (VSFrame* f : prepared) vsapi->freeFrame(f);  // those a failed call left
        lock.lock();
        std::copy(out, out + kGroup, pair.frames);
        pair.error = std::move(error);
        pair.done = true;
        d.finished.push_back(m);
        d.pair_done.notify_all();
    } else {
        d.pair_done.wait(lock, [&] { return pair.done; });
    }
    --pair.waiters;
    std::string error = pair.error;
    const VSFrame* frame = error.empty() ? vsapi->addFrameRef(pair.frames[n % kGroup]) : nullptr;
    pair.taken[n % kGroup] = true;
    bool all_taken = true;
    for (int i = 0; i < kGroup && kGroup * m + i < d.info.numFrames; ++i) all_taken = all_taken && pair.taken[i];
    if (pair.waiters == 0 && (all_taken || !error.empty())) ForgetPair(d, it, vsapi);
    // Pairs never finished by their partner's request go, oldest first.
    while (d.finished.size() > kKeptPairs) {
        auto oldest = d.pairs.find(d.finished.front());
        if (oldest->second.waiters > 0) break;
        ForgetPair(d, oldest, vsapi);
    }
    lock.unlock();
    if (!error.empty())
        vsapi->setFilterError(("Denoise: frame " + std::to_string(n) + ": " + error).c_str(), frame_context);
    return frame;
}

// Makes the output frames of frame n's pair ahead, unless the pair was
// filtered or is being filtered, or has them already: whichever of its two
// frames is asked for first makes both, since the call that filters the
// pair may start before the other's request comes.
void PrepareFrames(int n, Denoise& d, VSCore* core, const VSAPI* vsapi) {
    const int m = n / kGroup;
    const int count = std::min(kGroup, d.info.numFrames - kGroup * m);
    for (int i = 0; i < count; ++i) {
        auto wanted = [&] {
            auto it = d.pairs.find(m);
            return it == d.pairs.end() ||
                   (!it->second.done && it->second.waiters == 0 && !it->second.prepared[i]);
        };
        {
            std::lock_guard lock(d.pairs_mutex);
            if (!wanted()) continue;
        }
        VSFrame* frame = PrepareOutput(d, core, vsapi);
        if (!frame) return;
        std::lock_guard lock(d.pairs_mutex);
        if (wanted()) {
            d.pairs[m].prepared[i] = frame;
            frame = nullptr;
        }
        vsapi->freeFrame(frame);
    }
}

const VSFrame* VS_CC GetFrame(int n, int activation_reason, void* instance_data, void** /*frame_data*/,
                              VSFrameContext* frame_context, VSCore* core, const VSAPI* vsapi) {
    auto& d = *static_cast<Denoise*>(instance_data);
    if (activation_reason == arInitial) {
        int first, last;
        PairWindow(d, n / kGroup, &first, &last);
        for (int k = first; k <= last; ++k) vsapi->requestFrameFilter(k, d.node, frame_context);
        try {
            PrepareFrames(n, d, core, vsapi);
        } catch (const std::exception&) {
            // Only ahead of time: the call makes the frame it lacks.
        }
        return nullptr;
    }
    if (activation_reason != arAllFramesReady) return nullptr;
    try {
        return TakeFrame(n, d, frame_context, core, vsapi);
    } catch (const std::exception& e) {
        vsapi->setFilterError((std::string("Denoise: ") + e.what()).c_str(), frame_context);
        return nullptr;
    }
}

void VS_CC FreeDenoise(void* instance_data, VSCore* /*core*/, const VSAPI* vsapi) {
    auto* d = static_cast<Denoise*>(instance_data);
    for (auto& [m, pair] : d->pairs) FreePair(pair, vsapi);
    vsapi->freeNode(d->node);
    delete d;
}

// How many contexts to keep, each splitting its calls across
// `context_threads`: enough to keep the core's threads busy, within the
// memory budget.
int ContextCap(const QuorvaneFormat& format, int context_threads, VSCore* core, const VSAPI* vsapi) {
    VSCoreInfo core_info{};
    vsapi->getCoreInfo(core, &core_info);
    const int per_context = std::max(1, context_threads);
    int cap = std::max(1, (core_info.numThreads + per_context - 1) / per_context);
    const uint64_t bytes = quorvane_context_bytes(&format);
    if (bytes > 0) cap = static_cast<int>(std::min<uint64_t>(cap, std::max<uint64_t>(1, kContextMemoryBudget / bytes)));
    return cap;
}

// Reads the arguments into d's settings; an error names the argument.
bool ReadSettings(const VSMap* in, const VSAPI* vsapi, QuorvaneSettings* settings, int* threads,
                  std::string* error) {
    quorvane_default_settings(settings);
    // A named preset first, so the controls given beside it win.
    int no_strength = 0;
    if (const char* strength = vsapi->mapGetData(in, "strength", 0, &no_strength); !no_strength && strength) {
        const struct {
            const char* name;
            int strength;
        } presets[] = {{"light", QUORVANE_STRENGTH_LIGHT},
                       {"medium", QUORVANE_STRENGTH_MEDIUM},
                       {"strong", QUORVANE_STRENGTH_STRONG}};
        bool known = false;
        for (const auto& p : presets)
            if (std::strcmp(strength, p.name) == 0) known = quorvane_strength_settings(settings, p.strength) == 0;
        if (!known) {
            *error = std::string("strength must be light, medium or strong, not \"") + strength + "\"";
            return false;
        }
    }
    QuorvaneSettings minimum, maximum;
    quorvane_settings_range(&minimum, &maximum);
    for (const Control& c : kControls) {
        int missing = 0;
        const int64_t value = vsapi->mapGetInt(in, c.name, 0, &missing);
        if (missing) continue;
        if (value < minimum.*c.field || value > maximum.*c.field) {
            *error = std::string(c.name) + " must be " + std::to_string(minimum.*c.field) + " to " +
                     std::to_string(maximum.*c.field) + ", not " + std::to_string(value);
            return false;
        }
        settings->*c.field = static_cast<int>(value);
    }
    int missing = 0;
    const int64_t value = vsapi->mapGetInt(in, "threads", 0, &missing);
    *threads = missing ? 0 : static_cast<int>(std::clamp<int64_t>(value, -1, 1 << 20));
    if (*threads < 0) {
        *error = "threads must be 0 (automatic) or more, not " + std::to_string(value);
        return false;
    }
    return true;
}

}  // namespace

std::string DenoiseArguments() {
    std::string arguments = "clip:vnode;";
    for (const Control& c : kControls) arguments += std::string(c.name) + ":int:opt;";
    return arguments + "threads:int:opt;strength:data:opt;";
}

void VS_CC CreateDenoise(const VSMap* in, VSMap* out, void* /*user_data*/, VSCore* core, const VSAPI* vsapi) {
    auto d = std::make_unique<Denoise>();
    d->node = vsapi->mapGetNode(in, "clip", 0, nullptr);
    d->info = *vsapi->getVideoInfo(d->node);
    std::string error;
    QuorvaneSettings settings;
    int threads = 0;
    if (!ClipFormat(d->info, &d->format, &error) || !ReadSettings(in, vsapi, &settings, &threads, &error)) {
        vsapi->mapSetError(out, ("Denoise: " + error).c_str());
        vsapi->freeNode(d->node);
        return;
    }
    d->radius = settings.radius;
    int context_threads = threads;
    if (threads == 0) {
        const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
        context_threads = std::min(cores, kAutomaticContextThreads);
    }
    const int contexts = ContextCap(d->format, context_threads, core, vsapi);
    d->pool = std::make_unique<ContextPool>(settings, context_threads, contexts);
    if (const int status = d->pool->OpenFirst(d->format); status != 0) {
        vsapi->mapSetError(out, (std::string("Denoise: ") + quorvane_strerror(status)).c_str());
        vsapi->freeNode(d->node);
        return;
    }
    VSFilterDependency dependency{d->node, rpGeneral};
    // VapourSynth's threads call Denoise side by side; with several contexts
    // they filter frames side by side, each through a context. With one, the
    // calls wait for it and the pool hands it on in frame order, the moment
    // it comes back: a filter that VapourSynth ran one call at a time
    // instead (fmParallelRequests) waited after each call until the thread
    // that ran it had passed its frame on (vspipe writes the frame out
    // there), since no other thread is woken when such a call ends.
    vsapi->createVideoFilter(out, "Denoise", &d->info, GetFrame, FreeDenoise, fmParallel, &dependency, 1, d.get(),
                             core);
    d.release();
}

}  // namespace quorvane::vapoursynth
