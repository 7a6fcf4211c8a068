#include "cli/inprocess_host.h"

#include <algorithm>
#include <climits>
#include <string>

#include "cli/cli_error.h"
#include "cli/kernel_level.h"

namespace quorvane::cli {
namespace {

// Pictures are the frame rounded up to 16 in both directions, the area the
// driver pads and the stages read and write.
int RoundUp16(int v) { return (v + 15) & ~15; }

}  // namespace

EngineGeometry ToolGeometry(int width, int height) {
    const EngineGeometry plugin;
    if (width <= plugin.maxWidth && height <= plugin.maxHeight) return plugin;
    return GeometryHolding(width, height);
}

uint64_t EngineBytes(const Y4mFormat& format) {
    const uint64_t picture = uint64_t(RoundUp16(format.width)) * uint64_t(RoundUp16(format.height)) * sizeof(YcPixel);
    const EngineGeometry geometry = ToolGeometry(format.width, format.height);
    // The threads' scratch for as many as an engine may run.
    return geometry.WorkingMemoryBytes() + ThreadPool::ScratchBytes(kMaxEngineThreads, geometry) + 4 * picture;
}

FilterSettings::FilterSettings() {
    for (int i = 0; i < kTrackCount; ++i) tracks[i] = kTrackDefaults[i];
}

int FilterSettings::Radius() const {
    return std::clamp(tracks[kTrackFrame], kTrackMinima[kTrackFrame], kTrackMaxima[kTrackFrame]);
}

InProcessHost::InProcessHost(const Y4mFormat& format, FrameProvider& frames, const FilterSettings& settings)
    : format_(format),
      frames_(frames),
      converter_(format),
      stride_(RoundUp16(format.width)),
      rows_(RoundUp16(format.height)),
      trackValues_(settings.tracks, settings.tracks + kTrackCount),
      checkValues_{settings.anime} {
    // The stages write the padded frame of the edit and temp pictures
    // before they read it, and a fetch fills its picture; they start cleared
    // all the same, so nothing could come from memory no frame has written.
    const size_t picture = size_t(stride_) * rows_;
    for (HostPicture* p : {&edit_, &secondEdit_, &temp_, &fetched_}) p->assign(picture, YcPixel{0, 0, 0});

    record_.table = *GetFilterTable();
    record_.owner = this;
    functions_.hostNotify = HostNotify;
    functions_.hostQuery = HostQuery;
    functions_.prepareFetch = PrepareFetch;
    functions_.fetchFrame = FetchFrame;
    record_.table.trackValues = trackValues_.data();
    record_.table.checkValues = checkValues_.data();
    record_.table.hostFunctions = &functions_;

    EngineConfig config;
    if (settings.simdLevel > 0) config.levelCap = settings.simdLevel;
    config.scalarKernels = settings.scalarKernels;
    config.streamLoads = settings.sideBySide;
    config.threads = std::max(1, settings.engineThreads);
    config.geometry = ToolGeometry(format.width, format.height);
    config.controlRange = ControlRange::kExtended;
    engine_.Init(config);
    if (!engine_.Allocated()) {
        engine_.Exit();
        throw CliError("cannot allocate the filter's working memory (about " +
                       std::to_string((EngineBytes(format) + (1u << 20) - 1) >> 20) +
                       " MiB per engine for frames of " + std::to_string(format.width) + "x" +
                       std::to_string(format.height) + "); try fewer --threads");
    }
    if (engine_.Level() == 0) {
        engine_.Exit();
        throw CliError(NoKernelsMessage(CurrentKernelLevel()));
    }
    engine_.Update(&record_.table);
}

InProcessHost::~InProcessHost() { engine_.Exit(); }

void InProcessHost::Restart() { engine_.Flush(); }

FrameInfo InProcessHost::Prepare(int64_t n, int64_t frameCount, HostPicture& edit) {
    if (!frames_.Frame(n)) throw CliError("internal error: frame " + std::to_string(n) + " is not held");

    FrameInfo info{};
    info.editBuffer = edit.data();
    info.tempBuffer = temp_.data();
    info.width = format_.width;
    info.height = format_.height;
    info.maxWidth = stride_;
    info.maxHeight = rows_;
    info.frame = int32_t(n);
    info.frameCount = int32_t(std::min<int64_t>(frameCount, INT32_MAX));
    info.editHandle = this;
    missingFrame_ = -1;
    return info;
}

void InProcessHost::Finish(const FrameInfo& info, bool filtered, FrameBytes& out) {
    if (missingFrame_ >= 0)
        throw CliError("internal error: the filter asked for frame " + std::to_string(missingFrame_) +
                       ", which is not held");
    // With every frame of its window held, a call filters its frame; the
    // picture was never filled with the unfiltered frame to fall back on.
    if (!filtered) throw CliError("internal error: frame " + std::to_string(info.frame) + " was not filtered");
    out.resize(format_.FrameBytes());
    engine_.RunOnThreads(converter_.FromHostUnits(), [&](int begin, int end) {
        converter_.FromHostUnitRange(info.editBuffer, stride_, out.data(), begin, end);
    });
}

void InProcessHost::Filter(int64_t n, int64_t frameCount, FrameBytes& out) {
    FrameInfo info = Prepare(n, frameCount, edit_);
    const uint64_t filtered = engine_.FramesFiltered();
    engine_.Process(&record_.table, &info);
    Finish(info, engine_.FramesFiltered() == filtered + 1, out);
}

void InProcessHost::FilterPair(int64_t n, int64_t frameCount, FrameBytes& first,
                               FrameBytes& second) {
    FrameInfo a = Prepare(n, frameCount, edit_), b = Prepare(n + 1, frameCount, secondEdit_);
    const uint64_t filtered = engine_.FramesFiltered();
    engine_.ProcessPair(&record_.table, &a, &b);
    const bool both = engine_.FramesFiltered() == filtered + 2;
    Finish(a, both, first);
    Finish(b, both, second);
}

int32_t InProcessHost::HostNotify(FilterTable*) { return 1; }

// The tool has no settings window whose Cache Reset could be allowed.
int32_t InProcessHost::HostQuery(FilterTable*) { return 0; }

int32_t InProcessHost::PrepareFetch(FilterTable*, int32_t, int32_t, int32_t, int32_t) { return 1; }

YcPixel* InProcessHost::FetchFrame(FilterTable* record, void* editHandle, int32_t frame) {
    InProcessHost& host = *reinterpret_cast<HostRecord*>(record)->owner;
    if (editHandle != &host) return nullptr;
    const FramePayload payload = host.frames_.Frame(frame);
    if (!payload) {
        host.missingFrame_ = frame;
        return nullptr;
    }
    // The driver loads each fetched picture before it fetches the next, so
    // one picture serves every fetch. The rows are converted on the
    // engine's threads, which wait between its stages meanwhile.
    host.engine_.RunOnThreads(host.rows_, [&](int begin, int end) {
        host.converter_.ToHostRows(payload->data(), host.fetched_.data(), host.stride_, host.rows_, begin, end);
    });
    return host.fetched_.data();
}

}  // namespace quorvane::cli
