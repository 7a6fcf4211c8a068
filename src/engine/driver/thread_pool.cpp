#include "engine/driver/thread_pool.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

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

// The workers run parts 1.. of each Run; the calling thread runs part 0
// and, when a worker could not be started, that worker's part as well.
struct ThreadPool::State {
    int parts = 1;
    void* scratchBlock = nullptr;
    PartScratch scratch[kMaxEngineThreads] = {};
    LowBandPlane lowBand;

    PartFn fn = nullptr;
    void* job = nullptr;
    bool stop = false;
    int started = 0;   // workers running: parts 1..started
    bool tried = false;   // this call has started its workers

#if defined(_WIN32)
    struct Worker {
        State* state;
        int part;
        HANDLE thread, go, done;
    };
    Worker workers[kMaxEngineThreads] = {};

    static DWORD WINAPI Entry(LPVOID argument) {
        Worker& w = *static_cast<Worker*>(argument);
        for (;;) {
            WaitForSingleObject(w.go, INFINITE);
            if (w.state->stop) return 0;
            w.state->fn(w.state->job, w.part, w.state->parts);
            SetEvent(w.done);
        }
    }

    void Start() {
        stop = false;
        for (int i = 1; i < parts; ++i) {
            Worker& w = workers[i - 1];
            w = Worker{this, i, nullptr, CreateEventA(nullptr, FALSE, FALSE, nullptr),
                       CreateEventA(nullptr, FALSE, FALSE, nullptr)};
            if (w.go && w.done) w.thread = CreateThread(nullptr, 0, Entry, &w, 0, nullptr);
            if (!w.thread) {
                if (w.go) CloseHandle(w.go);
                if (w.done) CloseHandle(w.done);
                break;
            }
            ++started;
        }
    }
    void Dispatch() {
        for (int i = 0; i < started; ++i) SetEvent(workers[i].go);
    }
    void Wait() {
        HANDLE done[kMaxEngineThreads];
        for (int i = 0; i < started; ++i) done[i] = workers[i].done;
        if (started) WaitForMultipleObjects(DWORD(started), done, TRUE, INFINITE);
    }
    void Join() {
        stop = true;
        HANDLE threads[kMaxEngineThreads];
        for (int i = 0; i < started; ++i) {
            threads[i] = workers[i].thread;
            SetEvent(workers[i].go);
        }
        if (started) WaitForMultipleObjects(DWORD(started), threads, TRUE, INFINITE);
        for (int i = 0; i < started; ++i) {
            CloseHandle(workers[i].thread);
            CloseHandle(workers[i].go);
            CloseHandle(workers[i].done);
        }
        started = 0;
    }
#else
    std::mutex mutex;
    std::condition_variable go, done;
    unsigned generation = 0;
    int pending = 0;
    std::vector<std::thread> threads;

    // seen: the generation when the worker was started.
    void Work(int part, unsigned seen) {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            go.wait(lock, [&] { return stop || generation != seen; });
            if (generation == seen) return;   // stopped
            seen = generation;
            const PartFn f = fn;
            void* const j = job;
            lock.unlock();
            f(j, part, parts);
            lock.lock();
            if (--pending == 0) done.notify_one();
        }
    }

    void Start() {
        std::lock_guard<std::mutex> lock(mutex);
        stop = false;
        for (int i = 1; i < parts; ++i) {
            try {
                threads.emplace_back([this, i, g = generation] { Work(i, g); });
            } catch (...) {
                break;
            }
            ++started;
        }
    }
    void Dispatch() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            pending = started;
            ++generation;
        }
        go.notify_all();
    }
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex);
        done.wait(lock, [&] { return pending == 0; });
    }
    void Join() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
        }
        go.notify_all();
        for (std::thread& t : threads) t.join();
        threads.clear();
        started = 0;
    }
#endif
};

#if defined(_WIN32)
int ProcessorCores() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return std::max(1, int(info.dwNumberOfProcessors));
}
#else
int ProcessorCores() {
    return std::max(1, int(std::thread::hardware_concurrency()));
}
#endif

ThreadPool::~ThreadPool() {
    Release();
    delete state_;
}

bool ThreadPool::Configure(int parts, const EngineGeometry& geometry) {
    Release();
    parts = std::clamp(parts, 1, kMaxEngineThreads);
    if (parts == 1) return true;
    if (!state_) state_ = new (std::nothrow) State;
    if (!state_) return false;
    State& s = *state_;
    // Every piece a multiple of 32 bytes, the block 32-byte aligned.
    const int stride = (std::max(geometry.MaxPaddedWidth(), 16) + 15) & ~15;
    const auto floats = [](size_t n) { return ((n + 7) & ~size_t(7)) * sizeof(float); };
    const size_t detailBytes = size_t(kPartDetailRows) * size_t(stride) * sizeof(int16_t);
    const size_t scratchBytes = floats(size_t(geometry.ColumnScratchFloats()));
    const size_t columnBytes = floats(size_t(geometry.columnFloats));
    const size_t fieldBytes = (size_t(geometry.FieldRowBytes()) + 31) & ~size_t(31);
    const size_t vectorBytes = floats(16);
    const size_t partBytes = detailBytes + scratchBytes + 9 * columnBytes + 2 * fieldBytes + vectorBytes +
                             size_t(kPartColumnBlock) * columnBytes;
    const int lowStride = int(floats(size_t(geometry.columnFloats / 8)) / sizeof(float));
    const size_t lowBytes = size_t(geometry.planeColumns) * size_t(lowStride) * sizeof(float);
    s.scratchBlock = std::malloc(size_t(parts) * partBytes + lowBytes + 31);
    if (!s.scratchBlock) return false;
    unsigned char* next = reinterpret_cast<unsigned char*>((reinterpret_cast<uintptr_t>(s.scratchBlock) + 31) &
                                                           ~uintptr_t(31));
    const auto take = [&next](size_t bytes) {
        unsigned char* piece = next;
        next += bytes;
        return piece;
    };
    for (int i = 0; i < parts; ++i) {
        PartScratch& scratch = s.scratch[i];
        scratch.detailRows = reinterpret_cast<int16_t*>(take(detailBytes));
        scratch.detailStride = stride;
        scratch.columnScratch = reinterpret_cast<float*>(take(scratchBytes));
        scratch.blockSamples = reinterpret_cast<float*>(take(8 * columnBytes));
        scratch.blockWork = reinterpret_cast<float*>(take(columnBytes));
        scratch.fieldRows[0] = take(fieldBytes);
        scratch.fieldRows[1] = take(fieldBytes);
        scratch.vectors = reinterpret_cast<float*>(take(vectorBytes));
        scratch.columnBlock = reinterpret_cast<float*>(take(size_t(kPartColumnBlock) * columnBytes));
    }
    s.lowBand = {reinterpret_cast<float*>(take(lowBytes)), lowStride};
    s.parts = parts;
    return true;
}

void ThreadPool::Release() {
    if (!state_) return;
    Finish();
    State& s = *state_;
    std::free(s.scratchBlock);
    s.scratchBlock = nullptr;
    for (PartScratch& scratch : s.scratch) scratch = PartScratch{};
    s.lowBand = {};
    s.parts = 1;
}

void ThreadPool::Finish() {
    if (!state_) return;
    State& s = *state_;
    if (s.tried) s.Join();
    s.tried = false;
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

void ThreadPool::Run(PartFn part, void* job) {
    if (Parts() <= 1) {
        part(job, 0, 1);
        return;
    }
    State& s = *state_;
    if (!s.tried) {
        s.tried = true;
        s.Start();
    }
    s.fn = part;
    s.job = job;
    s.Dispatch();
    part(job, 0, s.parts);
    // Parts whose worker could not be started.
    for (int i = s.started + 1; i < s.parts; ++i) part(job, i, s.parts);
    s.Wait();
}

}  // namespace quorvane
