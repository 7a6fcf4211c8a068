// One filter instance: all of its working state in one object. Its callers
// (the plug-in's adapter from the host's calls, the library's contexts)
// hand it frames as requests (FrameRequest) and their pictures through a
// source (FrameSource).
//
// An engine is configured once, at init (EngineConfig); its state is its own.
#ifndef QUORVANE_ENGINE_DRIVER_ENGINE_H
#define QUORVANE_ENGINE_DRIVER_ENGINE_H

#include <cstdint>

#include "engine/driver/staging_pictures.h"
#include "engine/driver/thread_pool.h"
#include "engine/lifecycle/derived_params.h"
#include "engine/lifecycle/engine_config.h"
#include "engine/lifecycle/filter_controls.h"
#include "engine/lifecycle/frame_geometry.h"
#include "engine/lifecycle/frame_request.h"
#include "engine/lifecycle/working_memory.h"
#include "quorvane/yc_pixel.h"

namespace quorvane {

struct StageContext;

// Where an engine gets its input: the picture of clip frame k, of the
// request's stride x rows with the frame in its top left corner, or null
// when there is none (the frame is then left out of the window). The engine
// reads each picture before it asks for the next, so one buffer may serve
// every call.
class FrameSource {
public:
    virtual const YcPixel* Picture(int32_t k) = 0;
    // Whether Picture may run on the calling thread while the engine's
    // threads build the last frame's column plane (a call that loads several
    // frames then fetches each next one meanwhile). A source whose Picture
    // does its own work on the engine's threads (RunOnThreads) says no: its
    // work would run on the calling thread alone.
    virtual bool FetchesBesideTheThreads() const { return false; }

protected:
    ~FrameSource() = default;
};

class Engine {
public:
    // Init, exit and flush; each returns 1. Init detects the kernel level
    // (the processor's, lowered by the configuration), settles the thread
    // count and allocates the working memory and the threads' scratch; a
    // second Init without Exit keeps the working memory the first allocated
    // and only takes the new configuration. Exit ends the threads and
    // forgets the controls. Flush empties the cache.
    int32_t Init(const EngineConfig& config = {});
    int32_t Exit();
    int32_t Flush();

    // Takes the controls (each trackbar value clamped to its range, the
    // configuration's) and empties the cache. A frame filtered before the
    // first SetControls after init gets the defaults.
    void SetControls(const ControlValues& controls);
    // Whether SetControls has run since init (on an engine with memory).
    bool HasControls() const { return updated_; }

    // What Filter does with a request: a frame beyond the engine's sizes,
    // or any frame of an engine without kernels or memory, gets a cleared
    // picture; an empty frame, or one whose pictures cannot hold it, is left
    // as it is; the rest is filtered.
    enum class Admission { kCleared, kLeftAlone, kFiltered };
    Admission Admit(const FrameRequest& request) const;
    // Clears the request's picture over its stride and height, as Filter
    // does for a frame it clears.
    static void Clear(const FrameRequest& request);
    // Filters the request's frame from the source's pictures.
    void Filter(FrameRequest& request, FrameSource& source);
    // Two consecutive frames (second.frame = first.frame + 1, the same sizes,
    // pictures and clip length): the bytes and the cache of Filter on each.
    // Where both windows lie inside the clip and the wide kernels run, the
    // two frames share one chroma pass over their window's images.
    void FilterPair(FrameRequest& first, FrameRequest& second, FrameSource& source);

    // The kernel level init settled on: 0 when frames are cleared (no usable
    // SSE, or the configuration's cap).
    int Level() const { return simdLevel_; }
    // The threads a call runs on (1: the calling thread alone).
    int Threads() const { return pool_.Parts(); }
    // Runs f(begin, end) over [0, count) cut into runs, which the engine's
    // threads take as they come free, as a stage's parts do (on the calling
    // thread alone, f(0, count), with one thread). For a caller's own
    // per-frame work, between calls or from its source inside one: the
    // library converts its pictures with it. The ranges must write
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
    // whole padded area, counted up. A caller that leaves its output
    // pictures unfilled, whose contents such a call never reads, can treat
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
    // Set by SetControls; a frame filtered before it takes the defaults
    // first, so no stage sees an unbuilt gamma table.
    bool updated_ = false;
    uint64_t framesFiltered_ = 0;
    // Pictures of our own for callers whose pictures cannot hold the padded frame.
    StagingPictures staging_;
    // The threads of the process calls and each one's scratch (see
    // thread_pool.h). Mutable: a stage context (made by a const engine for
    // tests) runs its parts on them.
    mutable ThreadPool pool_;
};

}  // namespace quorvane

#endif
