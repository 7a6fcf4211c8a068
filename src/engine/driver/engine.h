// One filter instance: all of its working state in one object. The plug-in
// drives a single static instance through the host's callbacks; the library
// drives one per context through the host-neutral calls (FrameRequest,
// FrameSource), which the callbacks are adapters over.
//
// An engine is configured once, at init (EngineConfig); its state is its own.
#ifndef QUORVANE_ENGINE_DRIVER_ENGINE_H
#define QUORVANE_ENGINE_DRIVER_ENGINE_H

#include <cstdint>

#include "engine/driver/host_pictures.h"
#include "engine/driver/thread_pool.h"
#include "engine/lifecycle/derived_params.h"
#include "engine/lifecycle/engine_config.h"
#include "engine/lifecycle/frame_geometry.h"
#include "engine/lifecycle/working_memory.h"
#include "quorvane/host_abi.h"

namespace quorvane {

struct StageContext;

// One frame to filter, described without the host's records: clip frame
// `frame` of `frameCount`, width x height pixels, written into `output`, a
// picture of stride x rows pixels (stride and rows at least the frame's
// sizes); `temp`, a picture of the same shape, is the stages' scratch. Where
// the pictures hold the frame padded to multiples of 16 the stages work in
// them; otherwise in pictures of the engine's own.
struct FrameRequest {
    int32_t frame = 0;
    int32_t frameCount = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    int32_t rows = 0;
    YcPixel* output = nullptr;
    YcPixel* temp = nullptr;
};

// Where an engine gets its input: the picture of clip frame k, of the
// request's stride x rows with the frame in its top left corner, or null
// when there is none (the frame is then left out of the window). The engine
// reads each picture before it asks for the next, so one buffer may serve
// every call.
class FrameSource {
public:
    virtual const YcPixel* Picture(int32_t k) = 0;

protected:
    ~FrameSource() = default;
};

class Engine {
public:
    // Lifecycle callbacks; each returns 1. Init detects the kernel level
    // (the processor's, lowered by the configuration), settles the thread
    // count and allocates the working memory and the threads' scratch; a
    // second Init without Exit keeps the working memory the first allocated
    // and only takes the new configuration. Exit ends the threads.
    int32_t Init(const EngineConfig& config = {});
    int32_t Exit();
    int32_t Flush();
    int32_t Update(const FilterTable* record);
    int32_t Process(FilterTable* record, FrameInfo* frame);
    // Two consecutive frames of a clip (second->frame = first->frame + 1, the
    // same sizes and clip length) in one call: each picture receives exactly
    // what Process would give it, and the cache ends as after Process on
    // first and then on second. Returns 1.
    int32_t ProcessPair(FilterTable* record, FrameInfo* first, FrameInfo* second);

    // The host-neutral calls. SetControls takes the trackbar values (in
    // Track order, clamped to their ranges) and the check box, as Update
    // does from a host's record, and empties the cache.
    void SetControls(const int32_t tracks[kTrackCount], int32_t anime);
    // Filters the request's frame from the source's pictures, as Process
    // does for a host's frame. Frames beyond the engine's sizes, or an engine
    // without kernels or memory, get a cleared picture.
    void Filter(FrameRequest& request, FrameSource& source);
    // Two consecutive frames (second.frame = first.frame + 1, the same sizes,
    // pictures and clip length): the bytes and the cache of Filter on each.
    // Where both windows lie inside the clip and the wide kernels run, the
    // two frames share one chroma pass over their window's images.
    void FilterPair(FrameRequest& first, FrameRequest& second, FrameSource& source);

    // The kernel level init settled on: 0 when frames are cleared (no usable
    // SSE, or the configuration's cap).
    int Level() const { return simdLevel_; }
    // The threads a process call runs on (1: the host's thread alone).
    int Threads() const { return pool_.Parts(); }
    // Runs f(begin, end) over [0, count) cut into runs, which the engine's
    // threads take as they come free, as a stage's parts do (on the calling
    // thread alone, f(0, count), with one thread). For a host's own
    // per-frame work, between calls or from its fetch function inside one:
    // the tool converts its pictures with it. The ranges must write
    // disjoint outputs.
    template <class F>
    void RunOnThreads(int count, F&& f) {
        RunInRuns(&pool_, count, RunLength(&pool_, count),
                  [&f](int begin, int end, const PartScratch*) { f(begin, end); });
    }
    // Whether init obtained the working memory; without it every frame is
    // cleared.
    bool Allocated() const { return memory_.Allocated(); }
    // The geometry the working memory has (the configuration's, once init
    // allocated it).
    const EngineGeometry& Geometry() const { return memory_.geometry; }
    // Frames whose filtered picture a process call has written over its
    // whole padded area, counted up. The tool's host leaves its edit
    // pictures unfilled, whose contents such a call never reads, and treats
    // a call that ends without filtering its frame as an error.
    uint64_t FramesFiltered() const { return framesFiltered_; }

private:
    // Tests and benchmarks look inside (tests/support/engine_internals.h).
    friend struct EngineInternals;

    // Marks all eight slots empty; their contents stay.
    void EmptyCache();
    // Loads frames from..to (those inside the clip and not yet cached) in
    // increasing order, as the cache fill of a process call does, from the
    // source's pictures of the request's shape; staged pictures go through
    // the staging pictures first.
    void FillCache(const StageContext& context, FrameSource& source, const FrameRequest& f, int32_t from,
                   int32_t to, bool staged, const FrameGeometry& geometry, int32_t workStride);
    // The stages' context for this call.
    StageContext Context() const;
    // Empties the cache when the slots were loaded at another padded size or
    // in the other image layout than this call's.
    void MatchSlots(int32_t paddedWidth, int32_t paddedHeight, bool planar);

    EngineConfig config_;
    WorkingMemory memory_;
    DerivedParams params_;
    // Frame number held by each slot, -1 when empty. An engine starts with an
    // empty cache so that nothing is ever read from a slot no load has written.
    int32_t cacheTag_[kCacheSlots] = {-1, -1, -1, -1, -1, -1, -1, -1};
    // Padded frame size the cached slots were loaded at.
    int32_t slotWidth_ = 0;
    int32_t slotHeight_ = 0;
    // Whether the cached slots hold the planar layout (engine/lifecycle/slot_layout.h).
    bool slotsPlanar_ = false;
    int32_t simdLevel_ = 0;
    // Level 3 takes its AVX-512 forms (the processor has them and nothing
    // lowered them away).
    bool avx512_ = false;
    // Set by the first update; a process call before it derives the values
    // from its record first, so no stage sees an unbuilt gamma table.
    bool updated_ = false;
    uint64_t framesFiltered_ = 0;
    // Pictures of our own for hosts whose pictures cannot hold the padded frame.
    StagingPictures staging_;
    // The threads of the process calls and each one's scratch (see
    // thread_pool.h). Mutable: a stage context (made by a const engine for
    // tests) runs its parts on them.
    mutable ThreadPool pool_;
};

}  // namespace quorvane

#endif
