// The process callback: admission, padding, cache fill, then the stages in
// their fixed order, and the host's sizes restored.
#include <algorithm>
#include <cstring>

#include "engine/chroma/filter_and_reconstruct.h"
#include "engine/dispatch/simd_level.h"
#include "engine/driver/frame_padding.h"
#include "engine/driver/host_pictures.h"
#include "engine/driver/level_context.h"
#include "engine/driver/luma_detail_stage.h"
#include "engine/driver/engine.h"
#include "engine/luma/frame_load.h"

namespace quorvane {
namespace {

void ClearFrame(const FrameRequest& frame) {
    if (!frame.output || frame.stride <= 0 || frame.height <= 0) return;
    std::memset(frame.output, 0, size_t(frame.stride) * size_t(frame.height) * sizeof(YcPixel));
}

// The host's frame record as a request, and its fetch functions as a source.
FrameRequest RequestOf(const FrameInfo& f) {
    return {f.frame, f.frameCount, f.width, f.height, f.maxWidth, f.maxHeight, f.editBuffer, f.tempBuffer};
}

class HostSource final : public FrameSource {
public:
    HostSource(FilterTable* record, const FrameInfo& frame) : record_(record), frame_(frame) {}
    const YcPixel* Picture(int32_t k) override {
        HostFunctions* host = record_->hostFunctions;
        host->prepareFetch(record_, frame_.maxWidth, frame_.maxHeight, 3, 0);
        return host->fetchFrame(record_, frame_.editHandle, k);
    }

private:
    FilterTable* record_;
    const FrameInfo& frame_;
};

bool HostServes(const FilterTable* record) {
    return record && record->hostFunctions && record->hostFunctions->fetchFrame &&
           record->hostFunctions->prepareFetch;
}

// The stages' description of a request's pictures.
FrameInfo StageFrame(const FrameRequest& r) {
    FrameInfo f{};
    f.editBuffer = r.output;
    f.tempBuffer = r.temp;
    f.width = r.width;
    f.height = r.height;
    f.maxWidth = r.stride;
    f.maxHeight = r.rows;
    f.frame = r.frame;
    f.frameCount = r.frameCount;
    return f;
}

// The one check of a frame's sizes: frames the engine admits (positive
// sizes up to the geometry's largest, 1440 x 1080 in the plug-in), padded
// to multiples of 16, and where that padded frame lies in the working
// memory. Every stage takes the geometry as given.
bool Admits(const EngineGeometry& engine, int32_t width, int32_t height) {
    return width <= engine.maxWidth && height <= engine.maxHeight;
}

bool GeometryFor(const EngineGeometry& engine, int32_t width, int32_t height, FrameGeometry& geometry) {
    if (width <= 0 || height <= 0 || !Admits(engine, width, height)) return false;
    const PaddedSize padded = PaddedSizeOf(width, height);
    if (!GeometryHolds(engine, padded.width, padded.height)) return false;
    geometry = GeometryOf(engine, padded.width, padded.height);
    return true;
}

// The pool's workers wait for the stages' parts from here until the call
// returns, whichever way it does.
struct CallOnThreads {
    explicit CallOnThreads(ThreadPool& threads) : pool(threads) { pool.Begin(); }
    ~CallOnThreads() { pool.Finish(); }
    CallOnThreads(const CallOnThreads&) = delete;
    CallOnThreads& operator=(const CallOnThreads&) = delete;
    ThreadPool& pool;
};

}  // namespace

StageContext Engine::Context() const {
    // Loads split across threads stream their stores (see
    // EngineConfig::streamLoads).
    const bool stream = config_.streamLoads || pool_.Parts() > 1;
    return StageContextFor(memory_, simdLevel_, config_.scalarKernels, stream, &pool_, avx512_);
}

void Engine::MatchSlots(int32_t paddedWidth, int32_t paddedHeight, bool planar) {
    // The slots are keyed by frame number only: frames loaded at another
    // padded size must not be mixed into this one.
    if (paddedWidth != slotWidth_ || paddedHeight != slotHeight_) {
        EmptyCache();
        slotWidth_ = paddedWidth;
        slotHeight_ = paddedHeight;
    }
    // Nor frames loaded in the other slot-image layout (the kernel level and
    // the scalar switch can change between calls in tests and benchmarks).
    if (planar != slotsPlanar_) {
        EmptyCache();
        slotsPlanar_ = planar;
    }
}

void Engine::FillCache(const StageContext& context, FrameSource& source, const FrameRequest& f, int32_t from,
                       int32_t to, bool staged, const FrameGeometry& geometry, int32_t workStride) {
    for (int32_t n = from; n <= to; ++n) {
        if (n < 0 || n >= f.frameCount) continue;
        const int slot = n % kCacheSlots;
        if (cacheTag_[slot] == n) continue;
        const YcPixel* pixels = source.Picture(n);
        if (!pixels) {
            // No picture: the slot stays empty, and the stages do without
            // it (the luma window lets the current frame stand in, the
            // chroma mean leaves the frame out).
            cacheTag_[slot] = -1;
            continue;
        }
        if (staged) {
            // A picture's worth of copying, split by rows across the threads.
            RunOnThreads(geometry.height, [&](int begin, int end) {
                CopyIntoPaddedRows(staging_.fetched, geometry.width, geometry.height, pixels, f.stride, f.stride,
                                   f.rows, begin, end);
            });
            pixels = staging_.fetched;
        }
        // The tag names the frame only once its slot holds it.
        cacheTag_[slot] = LoadFrameIntoSlot(context, slot, pixels, geometry, workStride) ? n : -1;
    }
}

int32_t Engine::Process(FilterTable* record, FrameInfo* frame) {
    if (!frame) return 1;
    FrameInfo& f = *frame;
    FrameRequest request = RequestOf(f);
    // A host without the functions that serve frames gets nothing done
    // (frames the engine cannot take are cleared all the same).
    if (!HostServes(record)) {
        if (!Admits(memory_.geometry, f.width, f.height) || simdLevel_ == 0 || !memory_.Allocated())
            ClearFrame(request);
        return 1;
    }
    if (!updated_ && memory_.Allocated() && simdLevel_ != 0 && Admits(memory_.geometry, f.width, f.height) &&
        f.width > 0 && f.height > 0 && f.editBuffer && f.tempBuffer && f.maxWidth >= f.width &&
        f.maxHeight >= f.height)
        Update(record);
    HostSource source(record, f);
    Filter(request, source);
    return 1;
}

void Engine::Filter(FrameRequest& f, FrameSource& source) {
    // Admission: frames beyond the limits, and processors without usable SSE
    // (or an engine whose memory could not be allocated), get a cleared frame.
    if (!Admits(memory_.geometry, f.width, f.height) || simdLevel_ == 0 || !memory_.Allocated()) {
        ClearFrame(f);
        return;
    }
    // An empty frame has nothing to filter; a picture that cannot even hold
    // the frame is a description we cannot trust.
    if (f.width <= 0 || f.height <= 0 || !f.output || !f.temp || f.stride < f.width || f.rows < f.height) return;
    if (!updated_) {
        int32_t tracks[kTrackCount];
        for (int i = 0; i < kTrackCount; ++i) tracks[i] = kTrackDefaults[i];
        SetControls(tracks, 0);
    }

    const int32_t w = f.width, h = f.height;
    FrameGeometry geometry;
    if (!GeometryFor(memory_.geometry, w, h, geometry)) return;
    const PaddedSize padded{geometry.width, geometry.height};
    // The stages work in the caller's pictures when they hold the padded
    // frame; otherwise in pictures of the engine's own (see host_pictures.h).
    const bool staged = f.stride < padded.width || f.rows < padded.height;
    FrameInfo work = StageFrame(f);
    if (staged) {
        if (!staging_.Ensure(memory_.geometry.StagingPixels())) {
            ClearFrame(f);
            return;
        }
        RunOnThreads(h, [&](int begin, int end) {
            CopyPicture(staging_.edit + size_t(begin) * padded.width, padded.width,
                        f.output + size_t(begin) * f.stride, f.stride, w, end - begin);
        });
        work.editBuffer = staging_.edit;
        work.tempBuffer = staging_.temp;
        work.maxWidth = padded.width;
        work.maxHeight = padded.height;
    }
    PadFrame(work.editBuffer, work.maxWidth, w, h);
    work.width = padded.width;
    work.height = padded.height;

    const CallOnThreads onThreads(pool_);
    const StageContext context = Context();
    MatchSlots(padded.width, padded.height, context.path == KernelPath::kPlanarWide);
    const DerivedParams& p = params_;
    FillCache(context, source, f, f.frame - p.radius, f.frame + p.radius, staged, geometry, work.maxWidth);

    // Without the current frame there is nothing to filter from: the
    // picture is handed back as it came.
    const bool centreLoaded = f.frame >= 0 && cacheTag_[f.frame % kCacheSlots] == f.frame;
    if (centreLoaded) {
        // Synthesis reads and writes only the result plane, and the chroma
        // filter reads only the slot images: synthesizing before the chroma
        // filter gives the same bytes, and lets the chroma filter and the
        // output run as one pass over the rows.
        const int16_t* detailRows = FilterLumaDetail(context, cacheTag_, p, f.frame, geometry);
        FilterAndReconstruct(context, cacheTag_, p.radius, work, geometry, p, detailRows);
        ++framesFiltered_;
    }

    if (staged) {
        // Back into the caller's picture: the frame and whatever of the
        // padded area the picture holds.
        RunOnThreads(std::min(padded.height, f.rows), [&](int begin, int end) {
            CopyPicture(f.output + size_t(begin) * f.stride, f.stride, staging_.edit + size_t(begin) * padded.width,
                        padded.width, std::min(padded.width, f.stride), end - begin);
        });
    }
}

int32_t Engine::ProcessPair(FilterTable* record, FrameInfo* first, FrameInfo* second) {
    if (!first || !second) {
        Process(record, first);
        return Process(record, second);
    }
    if (!updated_ && record && memory_.Allocated()) Update(record);
    if (!HostServes(record)) {
        Process(record, first);
        return Process(record, second);
    }
    FrameRequest a = RequestOf(*first), b = RequestOf(*second);
    HostSource source(record, *first);
    FilterPair(a, b, source);
    return 1;
}

void Engine::FilterPair(FrameRequest& a, FrameRequest& b, FrameSource& source) {
    if (!updated_ && memory_.Allocated()) {
        int32_t tracks[kTrackCount];
        for (int i = 0; i < kTrackCount; ++i) tracks[i] = kTrackDefaults[i];
        SetControls(tracks, 0);
    }
    const CallOnThreads onThreads(pool_);
    const DerivedParams& p = params_;
    const StageContext context = Context();
    // The shared pass: two consecutive frames of one clip, pictures that hold
    // the padded frame (no staging), both windows inside the clip, and the
    // wide level's kernels. Everything else goes frame by frame.
    const bool shared = context.path == KernelPath::kPlanarWide && memory_.Allocated() && b.frame == a.frame + 1 &&
                        a.frame - p.radius >= 0 && b.frame + p.radius < a.frameCount &&
                        b.frameCount == a.frameCount && a.width == b.width && a.height == b.height &&
                        a.stride == b.stride && a.rows == b.rows && a.output && a.temp && b.output && b.temp &&
                        a.output != b.output;
    FrameGeometry geometry;
    if (!shared || !GeometryFor(memory_.geometry, a.width, a.height, geometry) || a.stride < geometry.width ||
        a.rows < geometry.height) {
        Filter(a, source);
        Filter(b, source);
        return;
    }

    FrameInfo work[2] = {StageFrame(a), StageFrame(b)};
    for (FrameInfo& f : work) {
        PadFrame(f.editBuffer, f.maxWidth, a.width, a.height);
        f.width = geometry.width;
        f.height = geometry.height;
    }
    MatchSlots(geometry.width, geometry.height, context.path == KernelPath::kPlanarWide);
    // The first frame's window, then the one frame the second adds: the
    // loads of Filter on each, in the same order.
    FillCache(context, source, a, a.frame - p.radius, b.frame + p.radius, false, geometry, a.stride);
    bool done = true;
    for (int32_t n = a.frame - p.radius; n <= b.frame + p.radius; ++n) done = done && cacheTag_[n % kCacheSlots] == n;
    if (done) {
        // Every frame is there: both frames' luma detail rows wait side by
        // side while the chroma pass makes both pictures.
        const int16_t* const rows[2] = {
            FilterLumaDetail(context, cacheTag_, p, a.frame, geometry, 0),
            FilterLumaDetail(context, cacheTag_, p, b.frame, geometry, 1)};
        done = FilterAndReconstructPair(context, cacheTag_, p.radius, work[0], work[1], geometry, p, rows);
    }
    if (done) {
        framesFiltered_ += 2;
        return;
    }
    // A frame the source could not give, or pictures the shared pass does
    // not take (overlapping ones): each frame as Filter has it (the pictures
    // are padded already, which Filter repeats to the same bytes).
    Filter(a, source);
    Filter(b, source);
}

}  // namespace quorvane
