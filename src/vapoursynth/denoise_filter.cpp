#include "vapoursynth/denoise_filter.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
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

struct Denoise {
    VSNode* node = nullptr;
    VSVideoInfo info{};
    int radius = 1;
    QuorvaneFormat format{};
    std::unique_ptr<ContextPool> pool;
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

const VSFrame* FilterFrame(int n, Denoise& d, VSFrameContext* frame_context, VSCore* core, const VSAPI* vsapi) {
    const int first = std::max(0, n - d.radius);
    const int last = std::min(d.info.numFrames - 1, n + d.radius);
    const VSFrame* frames[2 * 3 + 1] = {};
    for (int k = first; k <= last; ++k) frames[k - first] = vsapi->getFrameFilter(k, d.node, frame_context);
    const VSFrame* source = frames[n - first];

    std::string error;
    VSFrame* out = nullptr;
    {
        const QuorvaneFormat format = FrameFormat(d.format, vsapi->getFramePropertiesRO(source), vsapi);
        ContextPool::Lease lease = d.pool->Acquire(format, n);
        if (!lease.get()) {
            error = quorvane_strerror(lease.error());
        } else {
            out = vsapi->newVideoFrame(&d.info.format, d.info.width, d.info.height, source, core);
            QuorvanePicture picture{};
            for (int p = 0; p < d.info.format.numPlanes; ++p) {
                picture.data[p] = vsapi->getWritePtr(out, p);
                picture.stride[p] = vsapi->getStride(out, p);
            }
            Window window{vsapi, frames, first, last};
            const int status =
                quorvane_filter_frames(lease.get(), n, 1, d.info.numFrames, WindowFrame, &window, &picture);
            if (status != 0) {
                lease.MarkFailed();
                error = quorvane_strerror(status);
            }
        }
    }
    for (int k = first; k <= last; ++k) vsapi->freeFrame(frames[k - first]);
    if (!error.empty()) {
        vsapi->freeFrame(out);
        vsapi->setFilterError(("Denoise: frame " + std::to_string(n) + ": " + error).c_str(), frame_context);
        return nullptr;
    }
    return out;
}

const VSFrame* VS_CC GetFrame(int n, int activation_reason, void* instance_data, void** /*frame_data*/,
                              VSFrameContext* frame_context, VSCore* core, const VSAPI* vsapi) {
    auto& d = *static_cast<Denoise*>(instance_data);
    if (activation_reason == arInitial) {
        const int last = std::min(d.info.numFrames - 1, n + d.radius);
        for (int k = std::max(0, n - d.radius); k <= last; ++k) vsapi->requestFrameFilter(k, d.node, frame_context);
        return nullptr;
    }
    if (activation_reason != arAllFramesReady) return nullptr;
    try {
        return FilterFrame(n, d, frame_context, core, vsapi);
    } catch (const std::exception& e) {
        vsapi->setFilterError((std::string("Denoise: ") + e.what()).c_str(), frame_context);
        return nullptr;
    }
}

void VS_CC FreeDenoise(void* instance_data, VSCore* /*core*/, const VSAPI* vsapi) {
    auto* d = static_cast<Denoise*>(instance_data);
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
    return arguments + "threads:int:opt;";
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
    d->pool = std::make_unique<ContextPool>(settings, context_threads,
                                            ContextCap(d->format, context_threads, core, vsapi));
    if (const int status = d->pool->OpenFirst(d->format); status != 0) {
        vsapi->mapSetError(out, (std::string("Denoise: ") + quorvane_strerror(status)).c_str());
        vsapi->freeNode(d->node);
        return;
    }
    VSFilterDependency dependency{d->node, rpGeneral};
    vsapi->createVideoFilter(out, "Denoise", &d->info, GetFrame, FreeDenoise, fmParallelRequests, &dependency, 1,
                             d.get(), core);
    d.release();
}

}  // namespace quorvane::vapoursynth
