// One filter instance: all of its working state in one object. The plug-in
// drives a single static instance through the host's callbacks; the
// command-line tool runs several side by side.
//
// An engine is configured once, at init (EngineConfig), and driven through
// the callbacks only; its state is its own.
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
    // same sizes and clip length) in one call, for the command-line tool:
    // each picture receives exactly what Process would give it, and the
    // cache ends as after Process on first and then on second. Where both
    // windows lie inside the clip and the wide kernels run, the two frames
    // share one chroma pass over their window's images; otherwise it is
    // Process on each. Returns 1.
    int32_t ProcessPair(FilterTable* record, FrameInfo* first, FrameInfo* second);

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
    // increasing order, as the cache fill of a process call does. pixels come
    // from the host for the frame f describes; staged hosts' pictures go
    // through the staging pictures first.
    void FillCache(const StageContext& context, FilterTable* record, const FrameInfo& f, int32_t from, int32_t to,
                   bool staged, const FrameGeometry& geometry, int32_t workStride);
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
