// The engine's threads. A process call runs its stages' parts on them.
// The workers start with the first call that splits a stage (or at
// configuration, for an engine whose first call must not wait for them to
// start) and stay until
// the engine exits (or is configured again): between calls they sleep,
// running nothing, and during a call they wait for the next stage's parts
// by spinning for a moment, since waking a sleeping thread costs more than
// a stage's part on a fast machine. Exit joins them; a process call after
// exit runs on the host's thread or starts them again.
//
// A host may unload the library without exit. The workers, asleep in the
// library's code, must then never wake in code that is gone: the library
// is pinned in the process once a worker has started (on Windows through
// the loader; the Linux shared object is linked not to be unloaded), so an
// unload leaves it mapped and the workers asleep. (Joining them at unload
// would not do: a library's unload notification runs under the loader's
// lock, which a thread needs to end.)
//
// Threads are std::thread on Linux and the Win32 functions of KERNEL32 on
// Windows, so that the plug-in imports no threading library.
#ifndef QUORVANE_ENGINE_DRIVER_THREAD_POOL_H
#define QUORVANE_ENGINE_DRIVER_THREAD_POOL_H

#include "engine/dispatch/processor_cores.h"
#include "engine/lifecycle/stage_threads.h"
#include "engine/lifecycle/working_memory.h"

namespace quorvane {

// An engine's thread count: the configuration's (0 for every processor the
// process may use: ProcessorCores), at most kMaxEngineThreads, lowered by
// QUORVANE_THREADS (a whole number from 1; anything else is ignored).
int EngineThreadCount(int configured, const char* limit);

class ThreadPool final : public StageThreads {
public:
    // Constant-initialized, as the plug-in's engine is; the state comes
    // with Configure.
    constexpr ThreadPool() = default;
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Sets the parts and allocates each part's scratch for the frames of
    // the geometry. With `ready`, the first call finds everything in place:
    // a byte is written in each page of the scratch (see
    // TouchWorkingMemory) and the workers start now and sleep until it. Falls back to one part (and returns false) when
    // the memory cannot be had. Joins any workers first. Nothing here or in
    // Run throws: a worker that cannot be started leaves its part to the
    // calling thread.
    bool Configure(int parts, const EngineGeometry& geometry, bool ready = false);
    // The bytes of the scratch Configure allocates for these parts and
    // geometry (none for one part).
    static size_t ScratchBytes(int parts, const EngineGeometry& geometry);
    // Joins the workers and frees the scratch: one part, as before Configure.
    void Release();
    // A process call begins: the workers (started now if they never were)
    // wake and wait for its stages' parts, spinning.
    void Begin();
    // The call ends: the workers go back to sleep.
    void Finish();
    // Workers running (Parts() - 1 once started, fewer where a thread could
    // not be had).
    int Workers() const;

    int Parts() const override;
    void Run(PartFn part, void* job, Meanwhile meanwhile = {}) override;
    const PartScratch& Scratch(int part) const override;
    LowBandPlane LowBand() const override;
    LowBandRuns LowBandCopies() const override;

private:
    struct State;
    State* state_ = nullptr;   // owned
};

}  // namespace quorvane

#endif
