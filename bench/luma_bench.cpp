// Luma analysis at the largest frame (1440 x 1080, padded to 1088 rows): the
// load of one frame into a slot (band split, then column plane) and the
// synthesis of the 1440 frame columns, at each SIMD level and on the scalar
// twins.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/dispatch/simd_level.h"
#include "engine/driver/engine.h"
#include "engine/luma/band_split.h"
#include "engine/luma/column_plane.h"
#include "engine/luma/frame_load.h"
#include "engine/luma/reference_luma.h"
#include "engine/driver/level_context.h"
#include "engine_internals.h"

namespace quorvane {
namespace {

constexpr int kWidth = 1440, kHeight = 1088;

struct LumaFixture {
    LumaFixture() : source(size_t(kWidth) * kHeight) {
        engine.Init();
        uint32_t state = 12345;
        for (size_t i = 0; i < source.size(); ++i) {
            state = state * 1664525u + 1013904223u;
            const int x = int(i % kWidth), y = int(i / kWidth);
            source[i] = {int16_t(1800 + (x * 3 + y) % 700 + int(state >> 27)), int16_t(int(state >> 20 & 63) - 32),
                         int16_t(int(state >> 12 & 63) - 32)};
        }
    }
    ~LumaFixture() { engine.Exit(); }
    Engine engine;
    std::vector<YcPixel> source;
};

LumaFixture& Fixture() {
    static LumaFixture fixture;
    return fixture;
}

// Argument: 0 = level 1 (SSE kernels), 1 = level 2 (SSE3 kernels), 2 = scalar
// twins (variant 0 order), 3 = the wide level (x86-64 with AVX2).
StageContext ContextFor(const WorkingMemory& memory, int form) {
    const bool scalar = form == 2;
    return StageContextFor(memory, scalar ? 1 : form == 3 ? 3 : form + 1, scalar);
}

const char* FormName(int form) { return form == 0 ? "sse" : form == 1 ? "sse3" : form == 2 ? "scalar" : "wide"; }

bool Unsupported(benchmark::State& state, int form) {
    if (form != 3 || DetectSimdLevel() >= 3) return false;
    state.SkipWithError("no AVX2");
    return true;
}

void BM_LoadFrame(benchmark::State& state) {
    LumaFixture& f = Fixture();
    if (Unsupported(state, int(state.range(0)))) return;
    const StageContext context = ContextFor(EngineInternals::Memory(f.engine), int(state.range(0)));
    for (auto _ : state) LoadFrameIntoSlot(context, 1, f.source.data(), GeometryOf(kWidth, kHeight), kWidth);
    state.SetLabel(FormName(int(state.range(0))));
}
BENCHMARK(BM_LoadFrame)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

// The two halves of a load on their own.
void BM_BandSplit(benchmark::State& state) {
    LumaFixture& f = Fixture();
    const WorkingMemory& m = EngineInternals::Memory(f.engine);
    const int form = int(state.range(0));
    if (Unsupported(state, form)) return;
    const auto split = form == 3   ? SplitBands_avx2
                       : form == 2 ? SplitBands_c
                       : form == 1 ? SplitBands_sse2
                                   : SplitBands_mmx;
    for (auto _ : state)
        split(f.source.data(), kWidth, kHeight, kWidth, m.smoothImage[1], m.detailImage[1], m.fieldRowScratch,
              kImageRowValues);
    state.SetLabel(form == 3 ? "avx2" : form == 2 ? "scalar" : form == 1 ? "sse2" : "mmx");
}
// 0 = MMX (the 32-bit plug-in's form), 1 = SSE2 (x86-64), 2 = scalar twin,
// 3 = AVX2 (the wide level).
BENCHMARK(BM_BandSplit)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_BuildColumnPlane(benchmark::State& state) {
    LumaFixture& f = Fixture();
    if (Unsupported(state, int(state.range(0)))) return;
    const StageContext context = ContextFor(EngineInternals::Memory(f.engine), int(state.range(0)));
    LoadFrameIntoSlot(context, 1, f.source.data(), GeometryOf(kWidth, kHeight), kWidth);
    for (auto _ : state) BuildColumnPlane(context, 1, GeometryOf(kWidth, kHeight));
    state.SetLabel(FormName(int(state.range(0))));
}
BENCHMARK(BM_BuildColumnPlane)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

// The driver's synthesis of the frame columns of the result plane.
void BM_SynthesizeFrameColumns(benchmark::State& state) {
    LumaFixture& f = Fixture();
    const WorkingMemory& m = EngineInternals::Memory(f.engine);
    if (Unsupported(state, int(state.range(0)))) return;
    const StageContext context = ContextFor(m, int(state.range(0)));
    LoadFrameIntoSlot(context, 1, f.source.data(), GeometryOf(kWidth, kHeight), kWidth);
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(m.columnPlane[1], m.columnPlane[1] + kPlaneFloats, m.resultPlane);
        state.ResumeTiming();
        SynthesizeFrameColumns(context, GeometryOf(kWidth, kHeight));
    }
    state.SetLabel(FormName(int(state.range(0))));
}
BENCHMARK(BM_SynthesizeFrameColumns)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvane
