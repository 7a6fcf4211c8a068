// The threads a stage may split its work across, as the stages see them:
// a number of parts, each run on a thread of its own, and each part's own
// scratch. The driver's pool (engine/driver/thread_pool.h) provides them.
// Every partition a stage makes must give the same bytes for any number of
// parts: parts write disjoint outputs, and every value is computed as the
// single-threaded call computes it.
#ifndef QUORVANE_ENGINE_LIFECYCLE_STAGE_THREADS_H
#define QUORVANE_ENGINE_LIFECYCLE_STAGE_THREADS_H

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstddef>
#include <type_traits>

namespace quorvane {

// The most threads one engine runs: enough for the cores of the machines
// the plug-in meets, few enough for the stacks and scratch of a 32-bit
// process.
inline constexpr int kMaxEngineThreads = 16;

// Scratch of one part where the single-threaded stages share one buffer.
struct PartScratch {
    // Which part it belongs to.
    int part = 0;
    // Band detail rows of the fused chroma and output pass: kPartDetailRows
    // rows of the widest padded frame, each 16-byte aligned.
    int16_t* detailRows = nullptr;
    int detailStride = 0;   // int16 from one row to the next
    // A column scratch (EngineGeometry::ColumnScratchFloats floats), and
    // for the direct levels' plane build the samples of a block of eight
    // columns and a column to work in (columns of the geometry's length);
    // each 32-byte aligned.
    float* columnScratch = nullptr;
    float* blockSamples = nullptr;
    float* blockWork = nullptr;
    // The band split's field rows (EngineGeometry::FieldRowBytes each).
    uint8_t* fieldRows[2] = {};
    // The temporal sweep's vector scratch (four vectors of four floats,
    // 16-byte aligned), and the luma detail's block of kPartColumnBlock
    // synthesized columns (columns of the geometry's length, 32-byte
    // aligned).
    float* vectors = nullptr;
    float* columnBlock = nullptr;
};
inline constexpr int kPartDetailRows = 32;
inline constexpr int kPartColumnBlock = 32;

// The low band of every plane column as a split temporal sweep's low-band
// parts leave it for the parts that finish the columns: column c at
// floats + c * stride (a multiple of 8 floats, 32-byte aligned).
struct LowBandPlane {
    float* floats = nullptr;
    int stride = 0;
};

// Copies of the low band of every slot's column plane, cut into one run of
// runFloats coefficients per part (a multiple of 4; the last run may hold
// fewer, and its remaining floats are not read): run r of plane column c of
// slot s at Run(s, r) + c * runFloats. A split temporal sweep's low-band
// parts carry one run each across every column, all at once; in the planes
// each column's run lies a column's length after the last, in the copies
// right after it, where the prefetchers follow.
struct LowBandRuns {
    float* floats = nullptr;
    int columns = 0;     // plane columns
    int runs = 0;        // runs per column
    int runFloats = 0;
    float* Run(int slot, int run) const {
        return floats + (size_t(slot) * size_t(runs) + size_t(run)) * size_t(columns) * size_t(runFloats);
    }
};

// Work of the calling thread's own that a run of parts takes along: the
// calling thread does it while the other parts run, before its own part
// (after its part where it runs alone). It must touch nothing the parts
// touch. The driver fetches the next frame from the host so while the
// threads finish the last one's load. A run that the work itself starts
// runs on the calling thread alone.
struct Meanwhile {
    void (*fn)(void* arg) = nullptr;
    void* arg = nullptr;
    void operator()() const {
        if (fn) fn(arg);
    }
};

class StageThreads {
public:
    using PartFn = void (*)(void* job, int part, int parts);
    // Parts a stage splits into: 1 means the calling thread alone.
    virtual int Parts() const = 0;
    // Runs part(job, i, Parts()) for every i, part 0 on the calling thread,
    // and `meanwhile` on the calling thread too (see Meanwhile), and returns
    // once every part and it have returned.
    virtual void Run(PartFn part, void* job, Meanwhile meanwhile) = 0;
    // Part i's own scratch (held when Parts() > 1).
    virtual const PartScratch& Scratch(int part) const = 0;
    // Shared by the parts (held when Parts() > 1).
    virtual LowBandPlane LowBand() const = 0;
    virtual LowBandRuns LowBandCopies() const = 0;

protected:
    ~StageThreads() = default;
};

// Runs f(begin, end, own) over the items [0, count) cut into runs of `run`
// items (the last may be shorter), which the parts take one after another
// as they come free: a part that starts late, or whose core is busy with
// something else, takes fewer. own is the scratch of the part running the
// run. On the calling thread alone (no threads, or one part), f(0, count,
// nullptr) once. The calling thread does `meanwhile` before it takes runs
// (after f where it runs alone).
template <class F>
void RunInRuns(StageThreads* threads, int count, int run, F&& f, Meanwhile meanwhile = {});

// A run length for count items on the threads: about four runs per part,
// a multiple of granule.
inline int RunLength(const StageThreads* threads, int count, int granule = 1) {
    const int parts = threads ? threads->Parts() : 1;
    const int target = (count + 4 * parts - 1) / (4 * parts);
    return std::max(granule, (target + granule - 1) / granule * granule);
}

// Runs f(part, parts) on every part: on the calling thread alone when
// there are no threads.
// With `meanwhile`, the calling thread does it as Run has it.
template <class F>
void RunParts(StageThreads* threads, F&& f, Meanwhile meanwhile = {}) {
    if (!threads || threads->Parts() <= 1) {
        f(0, 1);
        meanwhile();
        return;
    }
    threads->Run([](void* job, int part, int parts) { (*static_cast<std::remove_reference_t<F>*>(job))(part, parts); },
                 &f, meanwhile);
}

template <class F>
void RunInRuns(StageThreads* threads, int count, int run, F&& f, Meanwhile meanwhile) {
    if (count <= 0) {
        meanwhile();
        return;
    }
    if (!threads || threads->Parts() <= 1) {
        f(0, count, static_cast<const PartScratch*>(nullptr));
        meanwhile();
        return;
    }
    run = std::max(run, 1);
    std::atomic<int> next{0};
    RunParts(
        threads,
        [&](int part, int) {
            const PartScratch* own = &threads->Scratch(part);
            for (int begin; (begin = next.fetch_add(run, std::memory_order_relaxed)) < count;)
                f(begin, std::min(count, begin + run), own);
        },
        meanwhile);
}

}  // namespace quorvane

#endif
