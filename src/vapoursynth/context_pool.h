// The library contexts of one Denoise instance. A context is used by one
// thread at a time, and VapourSynth asks for frames from several threads at
// once: each call borrows a context from the pool for one frame and gives it
// back. The pool opens contexts as the calls need them, up to a cap, and
// reopens one whose format no longer fits the frame (the field order and the
// colour range come with each frame).
//
// A context keeps the window of the frame it filtered last, so the pool
// lends the free context whose last frame lies nearest before the frame
// asked for: frames asked in order then load one new frame each. With one
// context, the calls waiting for it get it in that order too: when it comes
// back, the waiting call whose frame lies nearest after the context's last
// one takes it (the next in order, wherever the calls came from).
#ifndef QUORVANE_VAPOURSYNTH_CONTEXT_POOL_H
#define QUORVANE_VAPOURSYNTH_CONTEXT_POOL_H

#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "quorvane/quorvane.h"

namespace quorvane::vapoursynth {

class ContextPool {
    struct Slot {
        QuorvaneContext* context = nullptr;
        QuorvaneFormat format{};
        int last_frame = -1;  // -1: none filtered since it was opened
        bool busy = false;
    };

public:
    // Each context splits its calls across threads_per_context threads (0:
    // the library's choice); at most max_contexts are open at once (>= 1).
    ContextPool(const QuorvaneSettings& settings, int threads_per_context, int max_contexts);
    ~ContextPool();
    ContextPool(const ContextPool&) = delete;
    ContextPool& operator=(const ContextPool&) = delete;

    // A context on loan; it goes back to the pool when the lease ends.
    class Lease {
    public:
        Lease(Lease&& other) noexcept;
        Lease& operator=(Lease&&) = delete;
        ~Lease();
        // Null when the context could not be opened: error() says why.
        QuorvaneContext* get() const { return slot_ ? slot_->context : nullptr; }
        int error() const { return error_; }
        // The call with this context failed: its cached window is dropped.
        void MarkFailed() { failed_ = true; }
        // The last frame the context filtered, when it is not the one it was
        // borrowed for (a call of two frames).
        void SetLastFrame(int frame) { frame_ = frame; }

    private:
        friend class ContextPool;
        Lease(ContextPool* pool, Slot* slot, int frame, int error) : pool_(pool), slot_(slot), frame_(frame), error_(error) {}
        ContextPool* pool_;
        Slot* slot_;
        int frame_;
        int error_;
        bool failed_ = false;
    };

    // Borrows a context for pictures of `format` to filter `frame` with,
    // waiting while every context is busy and the cap is reached.
    Lease Acquire(const QuorvaneFormat& format, int frame);

    // Opens a context for `format` now, so that a format or setting the
    // library refuses is known before any frame is asked for; returns the
    // library's code.
    int OpenFirst(const QuorvaneFormat& format);

    // Contexts open now, and calls waiting for one (for tests).
    int OpenCount();
    int WaitingCount();

private:
    void Release(Slot* slot, int frame, bool keep_window);
    Slot* Choose(const QuorvaneFormat& format, int frame);
    // Whether a call for `frame` may take `slot` before the calls waiting.
    bool FirstInLine(const Slot& slot, int frame) const;

    const QuorvaneSettings settings_;
    const int threads_per_context_;
    const size_t max_contexts_;
    std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<std::unique_ptr<Slot>> slots_;
    std::multiset<int> waiting_;  // the frames of the calls waiting (one context only)
};

bool SameFormat(const QuorvaneFormat& a, const QuorvaneFormat& b);

}  // namespace quorvane::vapoursynth

#endif
