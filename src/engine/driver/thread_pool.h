// The engine's threads. A process call runs its stages' parts on them; the
// workers start with the first split stage of a call and are joined before
// the call returns, so that between calls no thread of ours exists: a host
// may exit, unload the library or call from another thread at any time
// without a worker left running our code. (Joining at unload would not do:
// a library's unload notification runs under the loader's lock, which a
// thread needs to end.) Starting the workers costs some tens of
// microseconds per call against milliseconds of work.
//
// Threads are std::thread on Linux and the Win32 functions of KERNEL32 on
// Windows, so that the plug-in imports no threading library.
#ifndef QUORVANE_ENGINE_DRIVER_THREAD_POOL_H
#define QUORVANE_ENGINE_DRIVER_THREAD_POOL_H

#include "engine/lifecycle/stage_threads.h"
#include "engine/lifecycle/working_memory.h"

namespace quorvane {

// The most threads one engine runs: enough for the cores of the machines
// the plug-in meets, few enough for the stacks and scratch of a 32-bit
// process.
inline constexpr int kMaxEngineThreads = 16;

// The processor's cores as the operating system reports them (at least 1).
int ProcessorCores();

// An engine's thread count: the configuration's (0 for every core), at most
// kMaxEngineThreads, lowered by QUORVANE_THREADS (a whole number from 1;
// anything else is ignored).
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
    // the geometry. Falls back to one part (and returns false) when
    // the memory cannot be had. Joins any workers first. Nothing here or in
    // Run throws: a worker that cannot be started leaves its part to the
    // calling thread.
    bool Configure(int parts, const EngineGeometry& geometry);
    // Joins the workers and frees the scratch: one part, as before Configure.
    void Release();
    // Joins the workers; the next Run starts them again. Every process call
    // ends with it.
    void Finish();

    int Parts() const override;
    void Run(PartFn part, void* job) override;
    const PartScratch& Scratch(int part) const override;
    LowBandPlane LowBand() const override;

private:
    struct State;
    State* state_ = nullptr;   // owned
};

}  // namespace quorvane

#endif
