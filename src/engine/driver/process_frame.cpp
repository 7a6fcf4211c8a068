// The filter call: admission, padding, cache fill, then the stages in their
// fixed order.
#include <algorithm>
#include <cstring>

#include "engine/chroma/filter_and_reconstruct.h"
#include "engine/dispatch/simd_level.h"
#include "engine/driver/frame_padding.h"
#include "engine/driver/staging_pictures.h"
#include "engine/driver/level_context.h"
#include "engine/driver/luma_detail_stage.h"
#include "engine/driver/engine.h"
#include "engine/luma/frame_load.h"

namespace quorvane {
namespace {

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

Engine::Admission Engine::Admit(const FrameRequest& f) const {
    // Frames beyond the limits, and processors without usable SSE (or an
    // engine whose memory could not be allocated), get a cleared frame.
    if (!Admits(memory_.geometry, f.width, f.height) || simdLevel_ == 0 || !memory_.Allocated())
        return Admission::kCleared;
    // An empty frame has nothing to filter; a picture that cannot even hold
    // the frame is a description we cannot trust.
    if (f.width <= 0 || f.height <= 0 || !f.output || !f.temp || f.stride < f.width || f.rows < f.height)
        return Admission::kLeftAlone;
    return Admission::kFiltered;
}

void Engine::Clear(const FrameRequest& frame) {
    if (!frame.output || frame.stride <= 0 || frame.height <= 0) return;
    std::memset(frame.output, 0, size_t(frame.stride) * size_t(frame.height) * sizeof(YcPixel));
}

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
    // The frames to load (those inside the clip that their slots do not
    // hold), fetched in increasing order. A range holds at most eight
    // frames, so loading one never changes whether another is missing.
    const auto missingFrom = [&](int32_t n) {
        for (; n <= to; ++n)
            if (n >= 0 && n < f.frameCount && cacheTag_[n % kCacheSlots] != n) return n;
        return int32_t(-1);
    };
    // Each picture is read by the first step of its load, before the next
    // is fetched (a host may give every picture in one buffer); from a
    // source that allows it, the calling thread fetches the next one while
    // the threads build the last one's column plane, which reads only its
    // slot.
    struct Fetch {
        FrameSource* source;
        int32_t frame;
        const YcPixel* pixels;
        static void Run(void* self) {
            Fetch& fetch = *static_cast<Fetch*>(self);
            fetch.pixels = fetch.source->Picture(fetch.frame);
        }
    };
    const bool beside = source.FetchesBesideTheThreads();
    Fetch next{&source, missingFrom(from), nullptr};
    if (next.frame < 0) return;
    Fetch::Run(&next);
    while (next.frame >= 0) {
        const int32_t n = next.frame;
        const int slot = n % kCacheSlots;
        const YcPixel* pixels = next.pixels;
        next.frame = missingFrom(n + 1);
        next.pixels = nullptr;
        const Meanwhile fetchNext = next.frame >= 0 ? Meanwhile{Fetch::Run, &next} : Meanwhile{};
        if (!pixels) {
            // No picture: the slot stays empty, and the stages do without
            // it (the luma window lets the current frame stand in, the
            // chroma mean leaves the frame out).
            cacheTag_[slot] = -1;
            fetchNext();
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
        const bool loaded =
            LoadFrameIntoSlot(context, slot, pixels, geometry, workStride, beside ? fetchNext : Meanwhile{});
        cacheTag_[slot] = loaded ? n : -1;
        if (!beside) fetchNext();
    }
}

void Engine::Filter(FrameRequest& f, FrameSource& source) {
    switch (Admit(f)) {
    case Admission::kCleared:
        Clear(f);
        return;
    case Admission::kLeftAlone:
        return;
    case Admission::kFiltered:
        break;
    }
    if (!updated_) SetControls(ControlValues{});

    const int32_t w = f.width, h = f.height;
    FrameGeometry geometry;
    if (!GeometryFor(memory_.geometry, w, h, geometry)) return;
    const PaddedSize padded{geometry.width, geometry.height};
    // The stages work in the caller's pictures when they hold the padded
    // frame; otherwise in pictures of the engine's own (see staging_pictures.h).
    const bool staged = f.stride < padded.width || f.rows < padded.height;
    FrameRequest work = f;
    if (staged) {
        if (!staging_.Ensure(memory_.geometry.StagingPixels())) {
            Clear(f);
            return;
        }
        RunOnThreads(h, [&](int begin, int end) {
            CopyPicture(staging_.edit + size_t(begin) * padded.width, padded.width,
                        f.output + size_t(begin) * f.stride, f.stride, w, end - begin);
        });
        work.output = staging_.edit;
        work.temp = staging_.temp;
        work.stride = padded.width;
        work.rows = padded.height;
    }
    PadFrame(work.output, work.stride, w, h);
    work.width = padded.width;
    work.height = padded.height;

    const CallOnThreads onThreads(pool_);
    const StageContext context = Context();
    MatchSlots(padded.width, padded.height, context.path == KernelPath::kPlanarWide);
    const DerivedParams& p = params_;
    FillCache(context, source, f, f.frame - p.radius, f.frame + p.radius, staged, geometry, work.stride);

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

void Engine::FilterPair(FrameRequest& a, FrameRequest& b, FrameSource& source) {
    if (!updated_ && memory_.Allocated()) SetControls(ControlValues{});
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

    FrameRequest work[2] = {a, b};
    for (FrameRequest& f : work) {
        PadFrame(f.output, f.stride, a.width, a.height);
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
