// The temporal stage at 1440x1080 for every radius and mode, on the scalar
// twins, the SSE and the AVX2 forms, with warm and with cold caches, beside
// a plain pass over the same bytes (the window's planes read once, the
// result written once with streaming stores): the memory floor.
#include <benchmark/benchmark.h>
#include <xmmintrin.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/dispatch/simd_level.h"
#include "engine/driver/engine.h"
#include "engine/temporal/temporal_stage.h"
#include "engine/temporal/temporal_window.h"
#include "engine/driver/level_context.h"
#include "engine_internals.h"

namespace quorvane {
namespace {

constexpr int kWidth = 1440;
constexpr int kFrame = 3;   // frames 0..6 around it: every radius finds its whole window

Engine& BenchEngine() {
    static Engine* engine = [] {
        auto* e = new Engine;
        e->Init();
        std::mt19937 rng(1);
        std::normal_distribution<float> coefficient(0.0f, 40.0f);
        for (int n = 0; n <= 6; ++n) {
            float* plane = EngineInternals::Memory(*e).columnPlane[n % kCacheSlots];
            for (int i = 0; i < kPlaneFloats; ++i) plane[i] = coefficient(rng);
            EngineInternals::CacheTags(*e)[n % kCacheSlots] = n;
        }
        return e;
    }();
    return *engine;
}

// Overwrites 96 MiB, far more than a core's own caches hold, as the other
// stages of a process call do between two runs of this one (BM_StageBreakdown
// measures the stage in the process call's own order).
void EvictCaches() {
    static std::vector<float> sweep(size_t(96) << 20 >> 2);
    for (size_t i = 0; i < sweep.size(); i += 16) sweep[i] += 1.0f;
    benchmark::DoNotOptimize(sweep.data());
}

// Arguments: radius, anime, form (0 scalar twins, 1 SSE, 2 AVX2 where the
// processor has it), cold (1: caches evicted before every run).
void BM_TemporalStage(benchmark::State& state) {
    Engine& engine = BenchEngine();
    const int radius = int(state.range(0));
    const bool anime = state.range(1) != 0;
    const int form = int(state.range(2));
    const bool cold = state.range(3) != 0;
    if (form == 2 && DetectSimdLevel() < 3) {
        state.SkipWithError("no AVX2");
        return;
    }
    const bool scalar = form == 0;
    const StageContext context = StageContextFor(EngineInternals::Memory(engine), form == 2 ? 3 : 2, scalar);
    const float thresholds[3] = {4.0f, 8.0f, 16.0f};
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            EvictCaches();
            state.ResumeTiming();
        }
        RunTemporalStage(context, EngineInternals::CacheTags(engine), radius, kFrame, thresholds, 64.1f, anime, GeometryOf(kWidth, 16));
    }
    state.SetLabel(std::string(anime ? "anime" : "plain") + (form == 0 ? " scalar" : form == 1 ? " sse" : " avx2") +
                   (cold ? " cold" : ""));
}

// Reads the frame columns of every distinct plane of the window and streams
// their sum to the result plane: the bytes the stage cannot avoid moving.
void BM_TemporalMemoryFloor(benchmark::State& state) {
    Engine& engine = BenchEngine();
    const int radius = int(state.range(0));
    const TemporalWindow window =
        BuildTemporalWindow(EngineInternals::Memory(engine).columnPlane, EngineInternals::CacheTags(engine), radius, kFrame);
    const FrameGeometry columns = GeometryOf(kWidth, 16);
    const size_t begin = size_t(columns.firstColumn) * kColumnFloats, end = size_t(columns.EndColumn()) * kColumnFloats;
    float* result = EngineInternals::Memory(engine).resultPlane;
    for (auto _ : state) {
        for (size_t i = begin; i < end; i += 4) {
            __m128 sum = _mm_load_ps(window.entry[0] + i);
            for (int e = 1; e <= 2 * radius; ++e) sum = _mm_add_ps(sum, _mm_load_ps(window.entry[e] + i));
            _mm_stream_ps(result + i, sum);
        }
        _mm_sfence();
    }
}

void StageArguments(benchmark::internal::Benchmark* b) {
    for (int cold = 0; cold <= 1; ++cold)
        for (int form = 0; form <= 2; ++form)
            for (int anime = 0; anime <= 1; ++anime)
                for (int radius = 1; radius <= 3; ++radius) b->Args({radius, anime, form, cold});
    b->ArgNames({"radius", "anime", "form", "cold"})->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_TemporalStage)->Apply(StageArguments);
BENCHMARK(BM_TemporalMemoryFloor)->DenseRange(1, 3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvane
