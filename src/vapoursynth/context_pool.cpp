#include "vapoursynth/context_pool.h"

#include <cstdint>
#include <cstdlib>
#include <limits>

namespace quorvane::vapoursynth {

bool SameFormat(const QuorvaneFormat& a, const QuorvaneFormat& b) {
    return a.width == b.width && a.height == b.height && a.chroma == b.chroma && a.bit_depth == b.bit_depth &&
           a.full_range == b.full_range && a.field_order == b.field_order;
}

ContextPool::ContextPool(const QuorvaneSettings& settings, int threads_per_context, int max_contexts)
    : settings_(settings),
      threads_per_context_(threads_per_context),
      max_contexts_(max_contexts < 1 ? 1 : static_cast<size_t>(max_contexts)) {}

ContextPool::~ContextPool() {
    for (auto& slot : slots_) quorvane_close(&slot->context);
}

ContextPool::Lease::Lease(Lease&& other) noexcept
    : pool_(other.pool_), slot_(other.slot_), frame_(other.frame_), error_(other.error_), failed_(other.failed_) {
    other.slot_ = nullptr;
}

ContextPool::Lease::~Lease() {
    if (slot_) pool_->Release(slot_, frame_, !failed_ && error_ == 0);
}

ContextPool::Slot* ContextPool::Choose(const QuorvaneFormat& format, int frame) {
    // The free context whose window overlaps the frame's the most: its last
    // frame right before this one is best.
    Slot* best = nullptr;
    long best_distance = std::numeric_limits<long>::max();
    Slot* other_format = nullptr;
    for (auto& slot : slots_) {
        if (slot->busy) continue;
        if (!SameFormat(slot->format, format)) {
            other_format = slot.get();
            continue;
        }
        const long distance = slot->last_frame < 0 ? std::numeric_limits<long>::max() - 1
                                                   : std::labs(static_cast<long>(frame) - 1 - slot->last_frame);
        if (distance < best_distance) {
            best = slot.get();
            best_distance = distance;
        }
    }
    return best ? best : other_format;
}

namespace {

// How far a context whose last frame is `last` is from filtering `frame`
// next: 0 for the frame right after, the frames after it first.
int64_t Distance(int last, int frame) {
    if (last < 0) return 0;
    const int64_t ahead = int64_t{frame} - 1 - last;
    return ahead >= 0 ? ahead : int64_t{std::numeric_limits<int>::max()} - ahead;
}

}  // namespace

bool ContextPool::FirstInLine(const Slot& slot, int frame) const {
    if (max_contexts_ > 1) return true;
    const int64_t mine = Distance(slot.last_frame, frame);
    for (int other : waiting_)
        if (Distance(slot.last_frame, other) < mine) return false;
    return true;
}

ContextPool::Lease ContextPool::Acquire(const QuorvaneFormat& format, int frame) {
    Slot* slot = nullptr;
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            slot = Choose(format, frame);
            if (slot && SameFormat(slot->format, format) && FirstInLine(*slot, frame)) {
                slot->busy = true;
                return Lease(this, slot, frame, 0);
            }
            // No free context fits: open one while the cap allows, else
            // reopen a free one of another format, else wait for one.
            if (slots_.size() < max_contexts_) {
                slots_.push_back(std::make_unique<Slot>());
                slot = slots_.back().get();
                break;
            }
            if (slot && !SameFormat(slot->format, format)) break;
            const auto waiting = waiting_.insert(frame);
            freed_.wait(lock);
            waiting_.erase(waiting);
        }
        slot->busy = true;
    }
    // Opening allocates the context's working memory: outside the lock, so
    // that other threads keep borrowing and returning meanwhile.
    quorvane_close(&slot->context);
    slot->format = format;
    slot->last_frame = -1;
    const int error = quorvane_open(&slot->context, &format, &settings_, threads_per_context_);
    if (error != 0) slot->format = QuorvaneFormat{};  // never taken for a fit: the next loan reopens it
    return Lease(this, slot, frame, error);
}

void ContextPool::Release(Slot* slot, int frame, bool keep_window) {
    if (!keep_window && slot->context) quorvane_flush(slot->context);
    {
        std::lock_guard lock(mutex_);
        slot->last_frame = keep_window ? frame : -1;
        slot->busy = false;
    }
    // Every waiting call looks: the one first in line takes it.
    freed_.notify_all();
}

int ContextPool::OpenFirst(const QuorvaneFormat& format) {
    Lease lease = Acquire(format, -1);
    lease.MarkFailed();  // it filtered nothing: no window to prefer it for
    return lease.error();
}

int ContextPool::OpenCount() {
    std::lock_guard lock(mutex_);
    int count = 0;
    for (auto& slot : slots_) count += slot->context != nullptr;
    return count;
}

int ContextPool::WaitingCount() {
    std::lock_guard lock(mutex_);
    return static_cast<int>(waiting_.size());
}

}  // namespace quorvane::vapoursynth
