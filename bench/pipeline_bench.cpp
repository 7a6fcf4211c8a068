// The whole process call, stepping forward through a clip (one new frame
// loaded per call), at each kernel level and on the scalar twins.
#include <benchmark/benchmark.h>

#include "bench_host.h"
#include "lifecycle/engine.h"

namespace quorvane::bench {
namespace {

// Arguments: width, height, radius, anime, level (0 = scalar twins of level 2).
void BM_ProcessFrame(benchmark::State& state) {
    const int width = int(state.range(0)), height = int(state.range(1));
    const int radius = int(state.range(2));
    const bool anime = state.range(3) != 0;
    const int level = int(state.range(4));

    static Engine engine;  // 226 MB: allocated once for every run
    if (!engine.memory.Allocated()) engine.Init();
    const int detected = engine.simdLevel;
    engine.simdLevel = level == 0 ? detected : std::min(level, detected);
    engine.scalarKernels = level == 0;

    BenchHost host(width, height);
    host.Configure(engine, radius, anime);
    for (int i = 0; i < 2 * radius + 1; ++i) host.ProcessNext(engine);  // fill the window
    for (auto _ : state) host.ProcessNext(engine);
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    engine.simdLevel = detected;
    engine.scalarKernels = false;
}

void PipelineArguments(benchmark::internal::Benchmark* b) {
    for (auto [w, h] : {std::pair{1440, 1080}, std::pair{720, 480}})
        for (int radius : {1, 2, 3})
            for (int anime : {0, 1})
                for (int level : {2, 1, 0}) b->Args({w, h, radius, anime, level});
}

BENCHMARK(BM_ProcessFrame)->Apply(PipelineArguments)->ArgNames({"w", "h", "radius", "anime", "level"})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace quorvane::bench
