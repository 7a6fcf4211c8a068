#include "cli/parallel_runner.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/driver/thread_pool.h"

namespace quorvane::cli {
namespace {

constexpr int64_t kUnbounded = INT64_MAX / 4;
constexpr auto kProgressInterval = std::chrono::milliseconds(250);

// The runs of the first round, one per thread: kFirstRunLength frames, or
// the run length if that is shorter.
int FirstRunLength(int runLength) { return std::min(runLength, kFirstRunLength); }

// Frame buffers (a few megabytes each) go back to a pool once their frame is
// done with, and serve the next frames. Taken fresh from the system each
// time, every frame's pages were faulted in anew, and with many workers the
// faults contended in the kernel. Held by shared pointer: a payload may
// outlive the runner that read it.
class BufferPool {
public:
    explicit BufferPool(size_t keep) : keep_(keep) {}

    FrameBytes Take() {
        std::lock_guard lock(mutex_);
        if (spare_.empty()) return {};
        FrameBytes buffer = std::move(spare_.back());
        spare_.pop_back();
        return buffer;
    }

    void Give(FrameBytes&& buffer) {
        std::lock_guard lock(mutex_);
        if (spare_.size() < keep_) spare_.push_back(std::move(buffer));
    }

private:
    const size_t keep_;
    std::mutex mutex_;
    std::vector<FrameBytes> spare_;
};

class Runner : public FrameProvider {
public:
    Runner(const Y4mFormat& format, const RunSettings& settings, const std::atomic<bool>& abort,
           std::atomic<bool>& halt)
        : format_(format),
          settings_(settings),
          abort_(abort),
          halt_(halt),
          threads_(std::max(1, settings.threads)),
          runLength_(std::max(1, settings.runLength)),
          radius_(settings.filter.Radius()),
          selectionEnd_(settings.frames >= 0 ? settings.seek + settings.frames : kUnbounded),
          readCount_(std::clamp<int64_t>(settings.firstRead, 0, std::max<int64_t>(0, settings.seek - radius_))),
          nextRunStart_(settings.seek),
          nextToWrite_(settings.seek),
          active_(size_t(threads_), -1) {
        // A run may start only while fewer than threads_ runs lie between it
        // and the oldest unwritten frame, so every active frame is within
        // (threads_ + 1) runs of that frame; the reader keeps this window
        // plus the temporal context on both sides.
        window_ = int64_t(threads_ + 1) * runLength_ + 2 * radius_ + 1;
        // As many spare buffers as frames can be in flight: the pool never
        // holds more than the run has held at once.
        pool_ = std::make_shared<BufferPool>(size_t(window_ + int64_t(threads_) * runLength_));
    }

    RunResult Run(const ReadFrameFunction& read, const WriteFrameFunction& write, const ProgressFunction& progress) {
        std::vector<std::thread> threads;
        Guard([&] {
            threads.emplace_back([&] { Guard([&] { ReadLoop(read); }); });
            for (int i = 0; i < threads_; ++i) threads.emplace_back([this, i] { Guard([&] { WorkLoop(i); }); });
            WriteLoop(write, progress);
        });

        Halt();
        for (std::thread& t : threads) t.join();
        if (error_) std::rethrow_exception(error_);

        RunResult result;
        result.written = nextToWrite_ - settings_.seek;
        result.read = readCount_;
        result.inputEnded = inputEnded_;
        result.aborted = abort_.load() && !completed_;
        return result;
    }

    FramePayload Frame(int64_t n) override {
        std::lock_guard lock(mutex_);
        const auto it = input_.find(n);
        return it == input_.end() ? nullptr : it->second;
    }

private:
    template <typename F>
    void Guard(F&& body) {
        try {
            body();
        } catch (...) {
            {
                std::lock_guard lock(mutex_);
                if (!error_) error_ = std::current_exception();
            }
            Halt();
        }
    }

    // Raised under the lock: a thread between testing its wait condition and
    // starting to wait would otherwise miss the notification.
    void Halt() {
        {
            std::lock_guard lock(mutex_);
            halt_ = true;
        }
        changed_.notify_all();
    }

    bool Stopped() const { return abort_.load() || halt_.load(); }

    // The frames the selection ends at, as far as known.
    int64_t End() const { return inputEnded_ ? std::min(selectionEnd_, readCount_) : selectionEnd_; }

    // The oldest frame anyone may still fetch.
    int64_t Floor() const {
        int64_t floor = nextRunStart_ - radius_;
        for (int64_t a : active_)
            if (a >= 0) floor = std::min(floor, a - radius_);
        return floor;
    }

    // The frame's buffer returns to the pool when the last user lets go.
    FramePayload Payload(FrameBytes&& frame) {
        std::shared_ptr<BufferPool> pool = pool_;
        return FramePayload(new FrameBytes(std::move(frame)), [pool](const FrameBytes* p) {
            pool->Give(std::move(*const_cast<FrameBytes*>(p)));
            delete p;
        });
    }

    void ReadLoop(const ReadFrameFunction& read) {
        FrameBytes frame = pool_->Take();
        for (;;) {
            int64_t n;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] {
                    return Stopped() || readCount_ < std::min(selectionEnd_ + radius_, Floor() + window_);
                });
                if (Stopped()) return;
                n = readCount_;
            }
            bool got = false;
            try {
                got = read(frame, n);
            } catch (...) {
                // A source that gives up on halt or abort may see a frame cut
                // short: that is no fault of the input.
                if (Stopped()) return;
                throw;
            }
            std::lock_guard lock(mutex_);
            // Nor is the end such a source reports.
            if (Stopped()) return;
            if (!got) {
                inputEnded_ = true;
                changed_.notify_all();
                return;
            }
            if (n >= Floor()) input_[n] = Payload(std::move(frame));
            frame = pool_->Take();
            ++readCount_;
            changed_.notify_all();
        }
    }

    void WorkLoop(int worker) {
        std::unique_ptr<ClipFilter> host;
        int64_t previousEnd = -1;
        FrameBytes out, second;
        for (;;) {
            int64_t start, end;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] {
                    return Stopped() || nextRunStart_ >= End() ||
                           nextRunStart_ < nextToWrite_ + int64_t(threads_) * runLength_;
                });
                if (Stopped() || nextRunStart_ >= End()) return;
                start = nextRunStart_;
                // The first round's runs are short, so that every worker has
                // frames to start on soon after the reader has begun.
                const int64_t firstRun = FirstRunLength(runLength_);
                const bool firstRound = start < settings_.seek + int64_t(threads_) * firstRun;
                end = std::min(start + (firstRound ? firstRun : runLength_), selectionEnd_);
                nextRunStart_ = end;
                active_[worker] = start;
            }
            // Engines start on first use: a short clip leaves idle workers
            // without working memory.
            if (!host) host = std::make_unique<ClipFilter>(format_, *this, settings_.filter);
            if (start != previousEnd) host->Restart();

            // Two frames per call where the run has them: they share one
            // chroma pass over their window (the bytes are each frame's own).
            for (int64_t n = start; n < end;) {
                int64_t frameCount;
                bool pair = n + 1 < end;
                {
                    std::unique_lock lock(mutex_);
                    const int64_t last = n + (pair ? 1 : 0) + radius_;
                    changed_.wait(lock, [&] { return Stopped() || inputEnded_ || readCount_ > last; });
                    if (Stopped()) return;
                    if (inputEnded_ && n >= readCount_) break;
                    pair = pair && n + 1 < readCount_;
                    active_[worker] = n;
                    // Until the input ends, every frame up to the last one's
                    // window exists; the clip's length matters only beyond.
                    frameCount = inputEnded_ ? readCount_ : INT32_MAX;
                }
                if (pair)
                    host->FilterPair(n, frameCount, out, second);
                else
                    host->Filter(n, frameCount, out);
                const int64_t next = n + (pair ? 2 : 1);
                std::lock_guard lock(mutex_);
                done_[n] = std::move(out);
                out = pool_->Take();
                if (pair) {
                    done_[n + 1] = std::move(second);
                    second = pool_->Take();
                }
                active_[worker] = next;
                input_.erase(input_.begin(), input_.lower_bound(Floor()));
                changed_.notify_all();
                n = next;
            }
            {
                std::lock_guard lock(mutex_);
                active_[worker] = -1;
                input_.erase(input_.begin(), input_.lower_bound(Floor()));
                changed_.notify_all();
            }
            previousEnd = end;
        }
    }

    void WriteLoop(const WriteFrameFunction& write, const ProgressFunction& progress) {
        for (;;) {
            FrameBytes frame;
            int64_t n;
            {
                std::unique_lock lock(mutex_);
                changed_.wait_for(lock, kProgressInterval, [&] {
                    return Stopped() || nextToWrite_ >= End() || done_.count(nextToWrite_) != 0;
                });
                if (Stopped()) return;
                if (nextToWrite_ >= End()) {
                    completed_ = true;
                    return;
                }
                const auto it = done_.find(nextToWrite_);
                if (it == done_.end()) {
                    lock.unlock();
                    if (progress) progress(nextToWrite_ - settings_.seek);
                    continue;
                }
                frame = std::move(it->second);
                done_.erase(it);
                n = nextToWrite_;
            }
            write(frame, n);
            pool_->Give(std::move(frame));
            {
                std::lock_guard lock(mutex_);
                ++nextToWrite_;
            }
            changed_.notify_all();
            if (progress) progress(n + 1 - settings_.seek);
        }
    }

    const Y4mFormat format_;
    const RunSettings settings_;
    const std::atomic<bool>& abort_;
    std::atomic<bool>& halt_;
    const int threads_;
    const int runLength_;
    const int radius_;
    const int64_t selectionEnd_;
    int64_t window_ = 0;

    std::shared_ptr<BufferPool> pool_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<int64_t, FramePayload> input_;
    std::map<int64_t, FrameBytes> done_;
    int64_t readCount_;     // clip frames read, or skipped before the first one read
    bool inputEnded_ = false;
    int64_t nextRunStart_;
    int64_t nextToWrite_;
    std::vector<int64_t> active_;   // frame each worker is at, -1 when idle
    bool completed_ = false;
    std::exception_ptr error_;
};

}  // namespace

int ChooseRunLength(int64_t total, int threads, int radius, size_t frameBytes, uint64_t memoryBudget) {
    constexpr int64_t kMin = kFirstRunLength, kFloor = 24, kPerRadius = 16;
    // A single engine steps through its runs one after the other with
    // nothing to reload between them: short runs cost it nothing and keep
    // the frames read ahead few.
    if (threads <= 1) return int(kMin);
    const uint64_t held = uint64_t(2 * threads + 1) * std::max<size_t>(1, frameBytes);
    const int64_t fits = int64_t(std::min<uint64_t>(memoryBudget / held, INT32_MAX));
    const int64_t longest = std::max(kMin, std::min(std::max(kFloor, kPerRadius * radius), fits));
    // What the short first round leaves.
    const int64_t rest = total - int64_t(threads) * kFirstRunLength;
    if (total < 0 || rest <= 0) return int(longest);
    const int64_t perRound = int64_t(threads) * longest;
    const int64_t runs = (rest + perRound - 1) / perRound * threads;
    return int(std::clamp((rest + runs - 1) / runs, kMin, longest));
}

int64_t FramesInFlight(int threads, int runLength, int radius, int64_t total) {
    threads = std::max(1, threads);
    runLength = std::max(1, runLength);
    radius = std::max(0, radius);
    const int64_t window = int64_t(threads + 1) * runLength + 2 * radius + 1;
    const int64_t outOfTurn = int64_t(threads) * runLength;
    const int64_t buffers = 2 * int64_t(threads) + 2;
    int64_t frames = window + outOfTurn + buffers;
    // A short clip: its frames and context read, each filtered once.
    if (total >= 0) frames = std::min(frames, 2 * total + 2 * radius + buffers);
    return frames;
}

RunMemory RunMemoryOf(const Y4mFormat& format, const RunSettings& settings, uint64_t engineBytes, int64_t total) {
    RunMemory m;
    m.engines = uint64_t(std::max(1, settings.threads)) * engineBytes;
    m.frameBytes = format.FrameBytes();
    m.frames = FramesInFlight(settings.threads, settings.runLength, settings.filter.Radius(), total);
    // Measured: the program alone (no engine) stays within 4 MiB; the
    // conversion tables, the threads' stacks and the 64 KiB read buffer add
    // a few more.
    m.program = uint64_t(8) << 20;
    return m;
}

int ChooseEngines(int threads, int radius, uint64_t engineBytes, size_t frameBytes, uint64_t allowed) {
    int engines = std::max(1, threads);
    const auto needs = [&](int n) {
        const uint64_t frames = uint64_t(2 * n + 1) * kFirstRunLength + 2 * uint64_t(std::max(0, radius)) + 1;
        return uint64_t(n) * engineBytes + frames * uint64_t(frameBytes);
    };
    while (engines > 1 && needs(engines) > allowed) --engines;
    return engines;
}

ThreadShare ShareThreads(int threads, int radius, uint64_t engineBytes, size_t frameBytes, uint64_t allowed) {
    threads = std::max(1, threads);
    int engines = ChooseEngines(std::max(1, threads / kThreadsPerEngine), radius, engineBytes, frameBytes, allowed);
    while (engines > 1 && uint64_t(engines) * engineBytes > kEnginesMemoryBound) --engines;
    return {engines, std::clamp(threads / engines, 1, kMaxEngineThreads)};
}

RunResult RunFilter(const Y4mFormat& format, const RunSettings& settings, const ReadFrameFunction& read,
                    const WriteFrameFunction& write, const std::atomic<bool>& abort, std::atomic<bool>& halt,
                    const ProgressFunction& progress) {
    Runner runner(format, settings, abort, halt);
    return runner.Run(read, write, progress);
}

}  // namespace quorvane::cli
