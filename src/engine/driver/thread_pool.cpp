#include "engine/driver/thread_pool.h"

#include "engine/lifecycle/stage_scratch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <new>

#if defined(_WIN32)
#include <windows.h>
#else
#include <condition_variable>
#include <mutex>
#include <thread>
#endif

namespace quorvane {

int EngineThreadCount(int configured, const char* limit) {
    int count = configured > 0 ? configured : ProcessorCores();
    count = std::clamp(count, 1, kMaxEngineThreads);
    if (limit && *limit) {
        char* end = nullptr;
        const long n = std::strtol(limit, &end, 10);
        if (*end == '\0' && n >= 1 && n < count) count = int(n);
    }
    return count;
}

namespace {

using Clock = std::chrono::steady_clock;

// How long a thread spins for what it waits on before it sleeps: a worker
// for the next run of a call (the runs of one call follow each other within
// microseconds), the calling thread for the workers' last parts. Long
// enough to bridge those gaps, short enough that on a machine with more
// threads ready than cores, spinning threads soon give their cores to the
// ones that hold parts. After a call begins, the workers spin longer for
// its first run: the call fetches and pads its frames first. So they do
// after a run whose calling thread fetches the next frame meanwhile: the
// next frame's load follows the fetch.
constexpr auto kSpinTime = std::chrono::microseconds(50);
constexpr auto kFirstRunSpinTime = std::chrono::milliseconds(1);

// One spin of a wait: the pause hint (a plain no-op before it existed, so
// no SSE2 is needed).
inline void Spin() { __builtin_ia32_pause(); }

// Spins while waiting() holds, for at most `time`; true if it still holds.
template <class Waiting>
bool SpinWhile(Waiting waiting, Clock::duration time) {
    const Clock::time_point until = Clock::now() + time;
    for (unsigned spins = 1;; ++spins) {
        if (!waiting()) return false;
        Spin();
        if (spins % 64 == 0 && Clock::now() >= until) return waiting();
    }
}

// A binary semaphore: Signal lets one Wait return (a Signal with nobody
// waiting lets the next Wait return at once).
#if defined(_WIN32)
class Wakeup {
public:
    bool Open() { return (event_ = CreateEventA(nullptr, FALSE, FALSE, nullptr)) != nullptr; }
    void Close() {
        if (event_) CloseHandle(event_);
        event_ = nullptr;
    }
    void Signal() { SetEvent(event_); }
    void Wait() { WaitForSingleObject(event_, INFINITE); }

private:
    HANDLE event_ = nullptr;
};
#else
class Wakeup {
public:
    bool Open() { return true; }
    void Close() {}
    void Signal() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            signalled_ = true;
        }
        ready_.notify_one();
    }
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [this] { return signalled_; });
        signalled_ = false;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    bool signalled_ = false;
};
#endif

}  // namespace

// The workers run parts 1.. of each Run; the calling thread runs part 0
// and, when a worker could not be started, that worker's part as well.
//
// A run is announced by a new generation: a worker that sees it runs its
// part and counts down `pending`, which the calling thread waits on. Each
// waits by spinning for a moment (SpinWhile), then sleeps on a Wakeup. A
// thread about to sleep first says so (`sleeping`, `callerSleeping`) and
// then looks once more at what it waits for, and whoever changes that
// changes it first and then looks for sleepers (both sequentially
// consistent): one of the two sees the other, so no wake-up is missed.
//
// A wake-up costs the waker a system call, some 20 microseconds on a virtual
// machine. When a call begins, the calling thread wakes only the first
// worker and goes on with its own first steps; that worker wakes the others
// (seven wake-ups in a row held the calling thread up by 0.13 ms, while the
// workers it had woken could do nothing yet). A run wakes whoever still
// sleeps. Two wake-ups of one worker only make its next wait return once
// more, which its loop takes.
struct ThreadPool::State {
    int parts = 1;
    void* scratchBlock = nullptr;
    PartScratch scratch[kMaxEngineThreads] = {};
    LowBandPlane lowBand;
    LowBandRuns lowBandCopies;

    PartFn fn = nullptr;
    void* job = nullptr;
    std::atomic<unsigned> generation{0};
    std::atomic<int> pending{0};
    std::atomic<bool> busy{false};
    // A call has begun and not yet run a stage, or the last run's calling
    // thread has work of its own (Meanwhile) before the next run.
    std::atomic<bool> firstRun{false};
    std::atomic<bool> callerSleeping{false};
    Wakeup callerWakeup;
    bool stop = false;   // read by the workers after a new generation
    bool startTried = false;
    bool inMeanwhile = false;   // the calling thread is in a run's Meanwhile
    int started = 0;   // workers running: parts 1..started

    struct Worker {
        State* state = nullptr;
        int part = 0;
        unsigned seen = 0;   // the generation of the last run it ran (or of its start)
        std::atomic<bool> sleeping{false};
        Wakeup wakeup;
#if defined(_WIN32)
        HANDLE thread = nullptr;
#else
        std::thread thread;
#endif
    };
    Worker workers[kMaxEngineThreads - 1];

    void Work(Worker& w) {
        for (;;) {
            // A call's first run comes after the call's own first steps, and
            // a run with a Meanwhile is followed by the calling thread's own.
            const auto spinTime = firstRun.load(std::memory_order_relaxed) ? kFirstRunSpinTime : kSpinTime;
            const auto idle = [&] { return generation.load(std::memory_order_acquire) == w.seen; };
            while (SpinWhile(idle, busy.load(std::memory_order_relaxed) ? spinTime : Clock::duration::zero())) {
                w.sleeping.store(true);
                if (generation.load() == w.seen) w.wakeup.Wait();
                w.sleeping.store(false);
                // The first worker, woken as a call begins, wakes the others.
                if (w.part == 1 && firstRun.load()) WakeSleepers(1);
            }
            w.seen = generation.load(std::memory_order_acquire);
            if (stop) return;
            fn(job, w.part, parts);
            if (pending.fetch_sub(1) == 1 && callerSleeping.load()) callerWakeup.Signal();
        }
    }

    // The first worker reads these too, while the calling thread may still
    // be starting others: bounded by the parts, which are set before any
    // start (a worker never started never sleeps).
    void WakeIfSleeping(int i) {
        if (i < parts - 1 && workers[i].sleeping.load()) workers[i].wakeup.Signal();
    }
    void WakeSleepers(int from = 0) {
        for (int i = from; i < parts - 1; ++i) WakeIfSleeping(i);
    }

#if defined(_WIN32)
    static DWORD WINAPI Entry(LPVOID argument) {
        Worker& w = *static_cast<Worker*>(argument);
        w.state->Work(w);
        return 0;
    }
    bool StartThread(Worker& w) {
        w.thread = CreateThread(nullptr, 0, Entry, &w, 0, nullptr);
        return w.thread != nullptr;
    }
    void JoinThreads() {
        HANDLE threads[kMaxEngineThreads];
        for (int i = 0; i < started; ++i) threads[i] = workers[i].thread;
        if (started) WaitForMultipleObjects(DWORD(started), threads, TRUE, INFINITE);
        for (int i = 0; i < started; ++i) CloseHandle(workers[i].thread);
    }
    // Workers stay between calls, parked in this library's code: once one
    // has started, the library is pinned in the process, so that a host that
    // unloads it without exit leaves them parked instead of running code
    // that is gone.
    static void PinLibrary() {
        HMODULE module = nullptr;
        GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                           reinterpret_cast<LPCSTR>(&Entry), &module);
    }
#else
    bool StartThread(Worker& w) {
        try {
            w.thread = std::thread([this, &w] { Work(w); });
        } catch (...) {
            return false;
        }
        return true;
    }
    void JoinThreads() {
        for (int i = 0; i < started; ++i) workers[i].thread.join();
    }
    // The shared object is linked not to be unloaded (see the plug-in's
    // build), for the reason the Windows form gives.
    static void PinLibrary() {}
#endif

    void Start() {
        startTried = true;
        stop = false;
        if (!callerWakeup.Open()) return;
        PinLibrary();
        const unsigned now = generation.load();
        for (int i = 1; i < parts; ++i) {
            Worker& w = workers[i - 1];
            w.state = this;
            w.part = i;
            w.seen = now;
            w.sleeping.store(false);
            if (!w.wakeup.Open()) break;
            if (!StartThread(w)) {
                w.wakeup.Close();
                break;
            }
            ++started;
        }
    }

    void Join() {
        stop = true;
        generation.fetch_add(1);
        for (int i = 0; i < started; ++i) workers[i].wakeup.Signal();
        JoinThreads();
        for (int i = 0; i < started; ++i) workers[i].wakeup.Close();
        callerWakeup.Close();
        started = 0;
        startTried = false;
        busy.store(false);
    }
};

ThreadPool::~ThreadPool() {
    Release();
    delete state_;
}

size_t ThreadPool::ScratchBytes(int parts, const EngineGeometry& geometry) {
    parts = std::clamp(parts, 1, kMaxEngineThreads);
    if (parts == 1) return 0;
    StageScratch sizes;
    return LayOutStageScratch(nullptr, parts, geometry, sizes);
}

bool ThreadPool::Configure(int parts, const EngineGeometry& geometry, bool ready) {
    Release();
    parts = std::clamp(parts, 1, kMaxEngineThreads);
    if (parts == 1) return true;
    if (!state_) state_ = new (std::nothrow) State;
    if (!state_) return false;
    State& s = *state_;
    StageScratch pieces;
    const size_t bytes = LayOutStageScratch(nullptr, parts, geometry, pieces) + 31;
    s.scratchBlock = std::malloc(bytes);
    if (!s.scratchBlock) return false;
    if (ready) TouchPages(s.scratchBlock, bytes);
    LayOutStageScratch(
        reinterpret_cast<unsigned char*>((reinterpret_cast<uintptr_t>(s.scratchBlock) + 31) & ~uintptr_t(31)), parts,
        geometry, pieces);
    std::copy(std::begin(pieces.part), std::end(pieces.part), std::begin(s.scratch));
    s.lowBand = pieces.lowBand;
    s.lowBandCopies = pieces.lowBandCopies;
    s.parts = parts;
    if (ready) s.Start();
    return true;
}

void ThreadPool::Release() {
    if (!state_) return;
    State& s = *state_;
    if (s.startTried) s.Join();
    std::free(s.scratchBlock);
    s.scratchBlock = nullptr;
    for (PartScratch& scratch : s.scratch) scratch = PartScratch{};
    s.lowBand = {};
    s.lowBandCopies = {};
    s.parts = 1;
}

void ThreadPool::Begin() {
    if (Parts() <= 1) return;
    State& s = *state_;
    if (!s.startTried) s.Start();
    s.firstRun.store(true);
    s.busy.store(true);
    s.WakeIfSleeping(0);
}

void ThreadPool::Finish() {
    if (state_) state_->busy.store(false, std::memory_order_relaxed);
}

int ThreadPool::Workers() const {
    return state_ ? state_->started : 0;
}

int ThreadPool::Parts() const {
    return state_ ? state_->parts : 1;
}

const PartScratch& ThreadPool::Scratch(int part) const {
    return state_->scratch[part];
}

LowBandPlane ThreadPool::LowBand() const {
    return state_->lowBand;
}

LowBandRuns ThreadPool::LowBandCopies() const {
    return state_->lowBandCopies;
}

void ThreadPool::Run(PartFn part, void* job, Meanwhile meanwhile) {
    if (Parts() <= 1) {
        part(job, 0, 1);
        meanwhile();
        return;
    }
    State& s = *state_;
    // A run asked for by the calling thread's own work of a run in
    // progress: on the calling thread alone, in the scratch of its part,
    // which that run does not use until the work is done.
    if (s.inMeanwhile) {
        part(job, 0, 1);
        meanwhile();
        return;
    }
    if (!s.startTried) s.Start();
    s.fn = part;
    s.job = job;
    s.pending.store(s.started, std::memory_order_relaxed);
    s.firstRun.store(meanwhile.fn != nullptr, std::memory_order_relaxed);
    s.generation.fetch_add(1);
    s.WakeSleepers();
    s.inMeanwhile = true;
    meanwhile();
    s.inMeanwhile = false;
    part(job, 0, s.parts);
    // Parts whose worker could not be started.
    for (int i = s.started + 1; i < s.parts; ++i) part(job, i, s.parts);
    const auto running = [&s] { return s.pending.load(std::memory_order_acquire) != 0; };
    while (SpinWhile(running, kSpinTime)) {
        s.callerSleeping.store(true);
        if (s.pending.load() != 0) s.callerWakeup.Wait();
        s.callerSleeping.store(false);
    }
}

}  // namespace quorvane
