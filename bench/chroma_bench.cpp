// The chroma stage and the output stage on a full 1440 x 1080 frame (padded
// to 1088 rows), SIMD next to the scalar twins.
#include <benchmark/benchmark.h>
#include <emmintrin.h>

#include <cstring>
#include <vector>

#include "engine/chroma/filter_and_reconstruct.h"
#include "engine/chroma/reconstruct_output.h"
#include "engine/chroma/temporal_band_filter.h"
#include "engine/lifecycle/working_memory.h"
#include "engine/driver/level_context.h"

namespace quorvane {
namespace {

constexpr int kBenchWidth = 1440, kBenchHeight = kMaxPaddedHeight;
constexpr FrameGeometry kBenchGeometry = GeometryOf(kBenchWidth, kBenchHeight);
constexpr int32_t kBenchFrames = 7, kBenchCurrent = 3;

// Seven frames of slot images around frame 3, a gamma table and both host
// pictures, set up once for every benchmark here.
struct ChromaBenchState {
    WorkingMemory memory;
    std::vector<YcPixel> temp, edit;
    int32_t tags[kCacheSlots] = {-1, -1, -1, -1, -1, -1, -1, -1};

    ChromaBenchState() : temp(size_t(kBenchWidth) * kBenchHeight), edit(temp.size()) {
        if (!AllocateWorkingMemory(memory)) return;
        uint32_t h = 12345;
        auto next = [&h] { return h = h * 1664525u + 1013904223u; };
        for (int32_t n = 0; n < kBenchFrames; ++n) {
            const int slot = n % kCacheSlots;
            for (int y = 0; y < kBenchHeight; ++y)
                for (int v = 0; v < 3 * (kBenchWidth + 1); ++v) {
                    // Values around a common level, a few quarter-units apart:
                    // some neighbours pass the thresholds, some do not.
                    const size_t i = size_t(y) * kImageRowValues + v;
                    memory.smoothImage[slot][i] = int16_t(200 + v % 37 + int(next() >> 28));
                    memory.detailImage[slot][i] = int16_t(int(next() >> 27) - 16);
                }
            tags[slot] = n;
        }
        for (int e = 1; e < kGammaEntries - 2; ++e) memory.gammaTable[e] = int16_t(e - 4095);
        for (size_t i = 0; i < size_t(kPlaneFloats); ++i) memory.resultPlane[i] = float(int(next() >> 22) - 512) * 0.37f;
        for (YcPixel& p : temp) p = YcPixel{int16_t(next() >> 20), int16_t(int(next() >> 20) - 2048), 0};
    }
    ~ChromaBenchState() { FreeWorkingMemory(memory); }

    FrameRequest Frame() {
        FrameRequest f{};
        f.output = edit.data();
        f.temp = temp.data();
        f.width = kBenchWidth;
        f.height = kBenchHeight;
        f.stride = kBenchWidth;
        f.rows = kBenchHeight;
        f.frame = kBenchCurrent;
        f.frameCount = kBenchFrames;
        return f;
    }
};

ChromaBenchState& State() {
    static ChromaBenchState state;
    return state;
}

// Arguments: radius; path 0 = the SIMD form this build runs, 1 = scalar twin.
void BM_TemporalBandFilter(benchmark::State& bench) {
    ChromaBenchState& s = State();
    if (!s.memory.Allocated()) return bench.SkipWithError("working memory");
    const bool scalar = bench.range(1) == 1;
    const StageContext context = StageContextFor(s.memory, 2, scalar);
    const FrameRequest frame = s.Frame();
    for (auto _ : bench) {
        TemporalBandFilter(context, s.tags, int(bench.range(0)), frame, kBenchGeometry, 12, 8, 4.0f, 4.2f, 3.8f, 0.1f, 0.995f);
        benchmark::ClobberMemory();
    }
    bench.SetItemsProcessed(bench.iterations() * int64_t(kBenchWidth) * kBenchHeight);
}
BENCHMARK(BM_TemporalBandFilter)
    ->ArgNames({"radius", "path"})
    ->ArgsProduct({{1, 3}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// Arguments: kernel variant (0 round, 1 truncate), scalar twin (0 or 1).
void BM_ReconstructOutput(benchmark::State& bench) {
    ChromaBenchState& s = State();
    if (!s.memory.Allocated()) return bench.SkipWithError("working memory");
    const bool scalar = bench.range(1) != 0;
    const StageContext context = StageContextFor(s.memory, int(bench.range(0)) + 1, scalar);
    const FrameRequest frame = s.Frame();
    for (auto _ : bench) {
        ReconstructOutput(context, kBenchGeometry, frame, 1.0f, 0.5f);
        benchmark::ClobberMemory();
    }
    bench.SetItemsProcessed(bench.iterations() * int64_t(kBenchWidth) * kBenchHeight);
}
BENCHMARK(BM_ReconstructOutput)
    ->ArgNames({"variant", "scalar"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

// The two stages as the driver runs them: fused (path 0) or one after the
// other (path 1), at the SIMD level given (2 or 3: the wide forms).
// Arguments: radius, path, level.
void BM_ChromaAndOutput(benchmark::State& bench) {
    ChromaBenchState& s = State();
    if (!s.memory.Allocated()) return bench.SkipWithError("working memory");
    const bool wide = bench.range(2) >= 3;
    const StageContext context = StageContextFor(s.memory, wide ? 3 : 2, false);
    FrameRequest frame = s.Frame();
    if (bench.range(3)) frame.height = int(bench.range(3));
    const FrameGeometry geometry = GeometryOf(kBenchWidth, frame.height);
    DerivedParams p;
    p.smoothLumaThreshold = 12, p.chromaThreshold = 8;
    p.smoothLumaGain = 4.0f, p.cbGain = 4.2f, p.crGain = 3.8f, p.hueSin = 0.1f, p.hueCos = 0.995f;
    p.lumaScale = 1.0f, p.lumaOffset = 0.5f;
    const int radius = int(bench.range(0));
    for (auto _ : bench) {
        if (bench.range(1) == 0) {
            FilterAndReconstruct(context, s.tags, radius, frame, geometry, p);
        } else {
            TemporalBandFilter(context, s.tags, radius, frame, geometry, p.smoothLumaThreshold, p.chromaThreshold,
                               p.smoothLumaGain, p.cbGain, p.crGain, p.hueSin, p.hueCos);
            ReconstructOutput(context, geometry, frame, p.lumaScale, p.lumaOffset);
        }
        benchmark::ClobberMemory();
    }
    bench.SetItemsProcessed(bench.iterations() * int64_t(kBenchWidth) * frame.height);
}
BENCHMARK(BM_ChromaAndOutput)
    ->ArgNames({"radius", "path", "level", "rows"})
    ->ArgsProduct({{1, 3}, {0, 1}, {2, 3}, {0, 64}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The memory floor of the fused pass: the rows of the 2r + 1 frames' two
// slot images read once and the edit buffer written once, with nothing
// computed but a running sum. Argument: radius.
void BM_ChromaAndOutputFloor(benchmark::State& bench) {
    ChromaBenchState& s = State();
    if (!s.memory.Allocated()) return bench.SkipWithError("working memory");
    const int radius = int(bench.range(0));
    for (auto _ : bench) {
        for (int y = 0; y < kBenchHeight; ++y) {
            __m128i sum = _mm_setzero_si128();
            for (int32_t n = kBenchCurrent - radius; n <= kBenchCurrent + radius; ++n)
                for (const int16_t* image : {s.memory.smoothImage[n], s.memory.detailImage[n]}) {
                    const int16_t* row = image + size_t(y) * kImageRowValues;
                    for (int v = 0; v < 3 * kBenchWidth; v += 8)
                        sum = _mm_add_epi16(sum, _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + v)));
                }
            YcPixel* out = s.edit.data() + size_t(y) * kBenchWidth;
            for (int v = 0; v < 3 * kBenchWidth; v += 8)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(reinterpret_cast<int16_t*>(out) + v), sum);
        }
        benchmark::ClobberMemory();
    }
    bench.SetItemsProcessed(bench.iterations() * int64_t(kBenchWidth) * kBenchHeight);
}
BENCHMARK(BM_ChromaAndOutputFloor)->ArgNames({"radius"})->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace quorvane
