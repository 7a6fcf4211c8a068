// The whole process call, stepping forward through a clip (one new frame
// loaded per call), at each kernel level and on the scalar twins.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>

#include "engine/driver/engine.h"
#include "engine/lifecycle/derived_params.h"
#include "engine_internals.h"
#include "test_clip.h"

namespace quorvane::bench {
namespace {

using testing::TestClip;

// The engine every pipeline benchmark runs (226 MB: allocated once), on
// the calling thread alone, as the single-thread figures are taken.
Engine& SharedEngine() {
    static Engine engine;
    if (!EngineInternals::Memory(engine).Allocated()) {
        EngineConfig config;
        config.threads = 1;
        engine.Init(config);
    }
    return engine;
}

// A test clip without end that cycles through a few noisy pictures, so
// stepping forward loads one new frame per call; the clip's part of a call
// (copying the next picture into the output picture) is kept out of the
// benchmarks' time.
class SteppedClip {
public:
    static constexpr int kDistinctPictures = 8;

    SteppedClip(int width, int height) : clip(width, height, kDistinctPictures), second(width, height, 1) {
        std::mt19937 random(1234);
        std::normal_distribution<float> noise(0.0f, 48.0f);
        for (int n = 0; n < kDistinctPictures; ++n) {
            YcPixel* picture = clip.ClipPicture(n);
            for (int y = 0; y < clip.Rows(); ++y)
                for (int x = 0; x < clip.Stride(); ++x) {
                    const double u = x + n, v = y;
                    const double luma = 1800 + 900 * std::sin(u * 0.05) * std::cos(v * 0.03);
                    picture[size_t(y) * clip.Stride() + x] = {
                        int16_t(luma + noise(random)), int16_t(200 * std::sin(v * 0.02) + noise(random)),
                        int16_t(-150 + noise(random))};
                }
        }
        clip.Loop(1 << 30);
        for (TestClip* c : {&clip, &second}) {
            c->keepLog = false;
            c->tempFill.reset();
        }
    }

    void Configure(Engine& engine, int radius, bool anime, int w3dy = 8) {
        clip.SetTrack(kTrackFrame, radius);
        clip.SetTrack(kTrackW3dy, w3dy);
        clip.controls.anime = anime ? 1 : 0;
        clip.Configure(engine);
    }

    // Configure, then fill the window and load every slot once: the first
    // writes to an engine's memory fault its pages in, a one-time cost that
    // is no part of the steady state a benchmark measures.
    void Start(Engine& engine, int radius, bool anime) {
        Configure(engine, radius, anime);
        for (int i = 0; i < kCacheSlots + 2 * radius + 1; ++i) clip.Filter(engine, next_++);
    }

    // One call for the next frame.
    void FilterNextTimed(Engine& engine, benchmark::State& state) {
        state.PauseTiming();
        FrameRequest& request = clip.PrepareFrame(next_++);
        state.ResumeTiming();
        engine.Filter(request, clip);
    }

    // The next two frames in one pair call; returns the call's seconds.
    double FilterNextPairTimed(Engine& engine, benchmark::State& state) {
        state.PauseTiming();
        clip.PreparePair(next_, second);
        next_ += 2;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        engine.FilterPair(clip.Request(), second.Request(), clip);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    int NextFrame() const { return next_; }

    TestClip clip;
    // The pictures of a pair's second frame.
    TestClip second;

private:
    int next_ = 0;
};

// Arguments: width, height, radius, anime, level (0 = scalar twins of level 2;
// a level above the processor's runs at the processor's).
void BM_ProcessFrame(benchmark::State& state) {
    const int width = int(state.range(0)), height = int(state.range(1));
    const int radius = int(state.range(2));
    const bool anime = state.range(3) != 0;
    const int level = int(state.range(4));

    Engine& engine = SharedEngine();
    const int detected = EngineInternals::Level(engine);
    EngineInternals::Level(engine) = level == 0 ? detected : std::min(level, detected);
    EngineInternals::Config(engine).scalarKernels = level == 0;

    SteppedClip clip(width, height);
    clip.Start(engine, radius, anime);
    for (auto _ : state) clip.FilterNextTimed(engine, state);
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    EngineInternals::Level(engine) = detected;
    EngineInternals::Config(engine).scalarKernels = false;
}

// An engine of `threads` threads at the processor's level, kept between
// benchmarks of the same count (QUORVANE_THREADS lowers it).
Engine& ThreadedEngine(int threads) {
    static Engine engine;
    if (engine.Threads() != threads || !engine.Allocated()) {
        engine.Exit();
        EngineConfig config;
        config.threads = threads;
        engine.Init(config);
    }
    EngineInternals::Config(engine).scalarKernels = false;
    return engine;
}

// The process call with its stages split across the engine's threads, at
// the processor's level; 1 thread is SharedEngine's call. Arguments: width,
// height, radius, threads (QUORVANE_THREADS lowers them).
void BM_ProcessFrameThreads(benchmark::State& state) {
    const int width = int(state.range(0)), height = int(state.range(1));
    const int radius = int(state.range(2)), threads = int(state.range(3));
    Engine& engine = ThreadedEngine(threads);
    SteppedClip clip(width, height);
    clip.Start(engine, radius, false);
    for (auto _ : state) clip.FilterNextTimed(engine, state);
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["threads"] = engine.Threads();
}

BENCHMARK(BM_ProcessFrameThreads)
    ->ArgNames({"w", "h", "radius", "threads"})
    ->ArgsProduct({{1440}, {1080}, {3}, {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void PipelineArguments(benchmark::internal::Benchmark* b) {
    for (auto [w, h] : {std::pair{1440, 1080}, std::pair{720, 480}})
        for (int radius : {1, 2, 3})
            for (int anime : {0, 1})
                for (int level : {3, 2, 1, 0}) b->Args({w, h, radius, anime, level});
}

BENCHMARK(BM_ProcessFrame)->Apply(PipelineArguments)->ArgNames({"w", "h", "radius", "anime", "level"})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// The engine the tool runs frames of width x height on: the shared one of
// the plug-in's geometry where they fit, else one whose geometry holds them
// (one at a time: a 3840x2160 engine takes 1.2 GB).
Engine& ToolEngine(int width, int height) {
    if (width <= kMaxWidth && height <= kMaxHeight) return SharedEngine();
    static Engine engine;
    static int heldWidth = 0, heldHeight = 0;
    if (width != heldWidth || height != heldHeight) {
        engine.Exit();
        EngineConfig config;
        config.geometry = GeometryHolding(width, height);
        engine.Init(config);
        heldWidth = width, heldHeight = height;
    }
    return engine;
}

// The process call at the sizes the tool takes beyond the plug-in's, beside
// 1440x1080, at the processor's level: s_per_px is the cost of a pixel,
// which should follow the area (within 10 % of 1440x1080's).
// Arguments: width, height, radius.
void BM_ProcessFrameSizes(benchmark::State& state) {
    const int width = int(state.range(0)), height = int(state.range(1));
    const int radius = int(state.range(2));
    Engine& engine = ToolEngine(width, height);
    if (!engine.Allocated()) return state.SkipWithError("working memory");
    EngineInternals::Config(engine).scalarKernels = false;
    SteppedClip clip(width, height);
    clip.Start(engine, radius, false);
    for (auto _ : state) clip.FilterNextTimed(engine, state);
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["s_per_px"] = benchmark::Counter(double(width) * double(height),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

BENCHMARK(BM_ProcessFrameSizes)
    ->ArgNames({"w", "h", "radius"})
    ->ArgsProduct({{1440}, {1080}, {1, 3}})
    ->ArgsProduct({{1920}, {1080}, {1, 3}})
    ->ArgsProduct({{1080}, {1920}, {1, 3}})
    ->ArgsProduct({{3840}, {2160}, {1, 3}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// 1440x1080 at radius 1 and 3 in both modes, 720x480 at both radii plain.
void StageArguments(benchmark::internal::Benchmark* b) {
    b->ArgNames({"w", "h", "radius", "anime"})
        ->ArgsProduct({{1440}, {1080}, {1, 3}, {0, 1}})
        ->Args({720, 480, 1, 0})
        ->Args({720, 480, 3, 0})
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

// The library's way through a stream: two frames per call (see
// Engine::FilterPair), at the wide level. frame_ms is the time per frame.
// Arguments: width, height, radius, anime.
void BM_ProcessPair(benchmark::State& state) {
    const int width = int(state.range(0)), height = int(state.range(1));
    const int radius = int(state.range(2));
    const bool anime = state.range(3) != 0;
    Engine& engine = SharedEngine();
    EngineInternals::Config(engine).scalarKernels = false;

    SteppedClip clip(width, height);
    clip.Start(engine, radius, anime);
    double seconds = 0;
    for (auto _ : state) seconds += clip.FilterNextPairTimed(engine, state);
    state.counters["frame_ms"] = seconds * 1000 / (2.0 * double(state.iterations()));
}

BENCHMARK(BM_ProcessPair)->Apply(StageArguments);

}  // namespace
}  // namespace quorvane::bench

// ---------------------------------------------------------------------------
// The same process call taken apart: each stage timed on its own, in the
// driver's order (load, temporal, synthesis, chroma and output in one pass);
// the temporal stage and the synthesis again as the driver runs them
// (temporal_synthesis_ms: one sweep where the kernels have it); then the
// chroma filter and the output as separate stages for comparison, and the
// temporal stage's memory floor (the window's planes read once and the
// result plane written once, as a plain copy would).

#include <chrono>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "engine/chroma/filter_and_reconstruct.h"
#include "engine/chroma/reconstruct_output.h"
#include "engine/dispatch/simd_level.h"
#include "engine/driver/luma_detail_stage.h"
#include "engine/chroma/temporal_band_filter.h"
#include "engine/luma/column_plane.h"
#include "engine/luma/frame_load.h"
#include "engine/temporal/temporal_stage.h"
#include "engine/driver/level_context.h"
#include "engine_internals.h"

namespace quorvane::bench {
namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Each stage's summed milliseconds as a counter per `per` (an iteration, or
// a frame of a pair) of the benchmark's iterations.
void ReportStages(benchmark::State& state, std::initializer_list<std::pair<const char*, double>> stages,
                  double per = 1) {
    const double n = double(state.iterations()) * per;
    for (const auto& [name, ms] : stages) state.counters[name] = ms / n;
}

void TemporalFloor(const Engine& engine, int radius, int width) {
    const size_t floats = size_t(GeometryOf(width, 16).EndColumn()) * kColumnFloats;
    float* result = EngineInternals::Memory(engine).resultPlane;
    std::memcpy(result, EngineInternals::Memory(engine).columnPlane[0], floats * sizeof(float));
    // The other planes of the window: read once, summed so the reads stay.
    float sum = 0;
    for (int s = 1; s < 2 * radius + 1; ++s) {
        const float* plane = EngineInternals::Memory(engine).columnPlane[s];
        for (size_t i = 0; i < floats; i += 16) sum += plane[i] + plane[i + 4] + plane[i + 8] + plane[i + 12];
    }
    benchmark::DoNotOptimize(sum);
}

// The engine at its own level with the window filled, the stages' context
// (on the engine's threads) and the padded sizes: where the stage
// breakdowns start. Arguments: width, height, radius, and a fourth the
// benchmark reads itself.
struct StageSetup {
    StageSetup(const benchmark::State& state, Engine& theEngine, bool animeMode)
        : engine(theEngine), steps(int(state.range(0)), int(state.range(1))), radius(int(state.range(2))),
          anime(animeMode), context(Start(engine, steps, radius, anime)),
          paddedWidth((int(state.range(0)) + 15) & ~15), paddedHeight((int(state.range(1)) + 15) & ~15) {}

    static StageContext Start(Engine& engine, SteppedClip& steps, int radius, bool anime) {
        EngineInternals::Config(engine).scalarKernels = false;
        steps.Start(engine, radius, anime);
        return EngineInternals::Context(engine);
    }

    // Frame n's request at the padded size, its picture copied into the
    // clip's output picture.
    FrameRequest Padded(int n) { return PaddedSize(steps.clip.PrepareFrame(n)); }
    // Frames n and n + 1 as a pair's requests.
    void PaddedPair(int n, FrameRequest requests[2]) {
        steps.clip.PreparePair(n, steps.second);
        requests[0] = PaddedSize(steps.clip.Request());
        requests[1] = PaddedSize(steps.second.Request());
    }
    FrameRequest PaddedSize(FrameRequest request) const {
        request.width = paddedWidth;
        request.height = paddedHeight;
        return request;
    }
    // The frame that enters frame n's window, loaded as n's call loads it.
    void LoadIncoming(int n, const FrameGeometry& geometry) {
        const int incoming = n + radius;
        LoadFrameIntoSlot(context, incoming % kCacheSlots, steps.clip.Picture(incoming), geometry, steps.clip.Stride());
        EngineInternals::CacheTags(engine)[incoming % kCacheSlots] = incoming;
    }

    Engine& engine;
    SteppedClip steps;
    const int radius;
    const bool anime;
    const StageContext context;
    const int paddedWidth, paddedHeight;
};

// Arguments: width, height, radius, anime.
void BM_StageBreakdown(benchmark::State& state) {
    StageSetup setup(state, SharedEngine(), state.range(3) != 0);
    auto& [engine, steps, radius, anime, context, paddedWidth, paddedHeight] = setup;
    const FrameGeometry geometry = GeometryOf(paddedWidth, paddedHeight);
    const DerivedParams& p = EngineInternals::Params(engine);
    double load = 0, temporal = 0, synthesis = 0, joined = 0, fused = 0, chroma = 0, output = 0, floor = 0;
    int frame = steps.NextFrame();
    for (auto _ : state) {
        FrameRequest info = setup.Padded(frame);
        const auto t0 = Clock::now();
        setup.LoadIncoming(frame, geometry);
        const auto t1 = Clock::now();
        RunTemporalStage(context, EngineInternals::CacheTags(engine), radius, frame, p.lumaThresholds, p.lumaStrength, anime,
                         geometry);
        const auto t2 = Clock::now();
        SynthesizeFrameColumns(context, geometry);
        const auto t3a = Clock::now();
        // The two stages again as the driver runs them (the same result
        // plane): one sweep where the kernels have it.
        const int16_t* detailRows = FilterLumaDetail(context, EngineInternals::CacheTags(engine), p, frame, geometry);
        const auto t3 = Clock::now();
        FilterAndReconstruct(context, EngineInternals::CacheTags(engine), radius, info, geometry, p, detailRows);
        const auto t4 = Clock::now();
        // The two stages the pass fuses, each on its own, for comparison.
        TemporalBandFilter(context, EngineInternals::CacheTags(engine), radius, info, geometry, p.smoothLumaThreshold, p.chromaThreshold,
                           p.smoothLumaGain, p.cbGain, p.crGain, p.hueSin, p.hueCos);
        const auto t5a = Clock::now();
        ReconstructOutput(context, geometry, info, p.lumaScale, p.lumaOffset, detailRows);
        const auto t5 = Clock::now();
        TemporalFloor(engine, radius, paddedWidth);
        const auto t6 = Clock::now();
        load += Milliseconds(t0, t1);
        temporal += Milliseconds(t1, t2);
        synthesis += Milliseconds(t2, t3a);
        joined += Milliseconds(t3a, t3);
        fused += Milliseconds(t3, t4);
        chroma += Milliseconds(t4, t5a);
        output += Milliseconds(t5a, t5);
        floor += Milliseconds(t5, t6);
        ++frame;
    }
    // temporal_synthesis and chroma_output are what the driver runs: the
    // two in one sweep where the kernels have it, and the chroma filter and
    // the output in one pass.
    ReportStages(state, {{"load_ms", load},
                         {"temporal_ms", temporal},
                         {"temporal_floor_ms", floor},
                         {"synthesis_ms", synthesis},
                         {"temporal_synthesis_ms", joined},
                         {"chroma_output_ms", fused},
                         {"chroma_alone_ms", chroma},
                         {"output_alone_ms", output}});
    // Every process call loads one frame; the window was filled before.
    engine.Flush();
}

BENCHMARK(BM_StageBreakdown)->Apply(StageArguments);

// The stages a process call runs, on the engine's threads as the call runs
// them: the load of the incoming frame, the luma detail, and the chroma
// and output pass. Arguments: width, height, radius, threads.
void BM_StageBreakdownThreads(benchmark::State& state) {
    StageSetup setup(state, ThreadedEngine(int(state.range(3))), false);
    auto& [engine, steps, radius, anime, context, paddedWidth, paddedHeight] = setup;
    const FrameGeometry geometry = GeometryOf(paddedWidth, paddedHeight);
    const DerivedParams& p = EngineInternals::Params(engine);
    ThreadPool& pool = EngineInternals::Pool(engine);
    double load = 0, luma = 0, chroma = 0;
    int frame = steps.NextFrame();
    for (auto _ : state) {
        const FrameRequest info = setup.Padded(frame);
        pool.Begin();
        const auto t0 = Clock::now();
        setup.LoadIncoming(frame, geometry);
        const auto t1 = Clock::now();
        const int16_t* detailRows = FilterLumaDetail(context, EngineInternals::CacheTags(engine), p, frame, geometry);
        const auto t2 = Clock::now();
        FilterAndReconstruct(context, EngineInternals::CacheTags(engine), radius, info, geometry, p, detailRows);
        const auto t3 = Clock::now();
        pool.Finish();
        load += Milliseconds(t0, t1);
        luma += Milliseconds(t1, t2);
        chroma += Milliseconds(t2, t3);
        ++frame;
    }
    ReportStages(state, {{"load_ms", load}, {"luma_detail_ms", luma}, {"chroma_output_ms", chroma}});
    state.counters["threads"] = engine.Threads();
    engine.Flush();
}

BENCHMARK(BM_StageBreakdownThreads)
    ->ArgNames({"w", "h", "radius", "threads"})
    ->ArgsProduct({{1440}, {1080}, {3}, {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The pair call's stages, per frame: the two loads a pair brings, the luma
// detail of both frames (each in its own row set), and the chroma pass that
// makes both pictures; beside them the single frame's luma detail and
// chroma pass on the same frames, for comparison (these find the window's
// data in the cache more than they would alone).
// Arguments: width, height, radius, anime.
void BM_PairStageBreakdown(benchmark::State& state) {
    StageSetup setup(state, SharedEngine(), state.range(3) != 0);
    auto& [engine, steps, radius, anime, context, paddedWidth, paddedHeight] = setup;
    const FrameGeometry geometry = GeometryOf(paddedWidth, paddedHeight);
    const DerivedParams& p = EngineInternals::Params(engine);
    double load = 0, luma = 0, chroma = 0, singleLuma = 0, singleChroma = 0;
    int frame = steps.NextFrame();
    for (auto _ : state) {
        FrameRequest infos[2];
        setup.PaddedPair(frame, infos);
        const auto t0 = Clock::now();
        for (int n : {frame, frame + 1}) setup.LoadIncoming(n, geometry);
        const auto t1 = Clock::now();
        const int16_t* rows[2];
        for (int o = 0; o < 2; ++o)
            rows[o] = FilterLumaDetail(context, EngineInternals::CacheTags(engine), p, frame + o, geometry, o);
        const auto t2 = Clock::now();
        FilterAndReconstructPair(context, EngineInternals::CacheTags(engine), radius, infos[0], infos[1], geometry, p, rows);
        const auto t3 = Clock::now();
        const int16_t* single = FilterLumaDetail(context, EngineInternals::CacheTags(engine), p, frame, geometry);
        const auto t4 = Clock::now();
        FilterAndReconstruct(context, EngineInternals::CacheTags(engine), radius, infos[0], geometry, p, single);
        const auto t5 = Clock::now();
        load += Milliseconds(t0, t1);
        luma += Milliseconds(t1, t2);
        chroma += Milliseconds(t2, t3);
        singleLuma += Milliseconds(t3, t4);
        singleChroma += Milliseconds(t4, t5);
        frame += 2;
    }
    ReportStages(state, {{"load_ms", load}, {"luma_detail_ms", luma}, {"chroma_output_ms", chroma}}, 2);
    ReportStages(state, {{"single_luma_detail_ms", singleLuma}, {"single_chroma_output_ms", singleChroma}});
    engine.Flush();
}

BENCHMARK(BM_PairStageBreakdown)->Apply(StageArguments);

}  // namespace
}  // namespace quorvane::bench
