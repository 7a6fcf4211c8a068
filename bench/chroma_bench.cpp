// The chroma stage and the output stage on a full 1440 x 1080 frame (padded
// to 1088 rows), SIMD next to the scalar twins.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "chroma/reconstruct_output.h"
#include "chroma/temporal_band_filter.h"
#include "dispatch/kernel_table.h"
#include "lifecycle/working_memory.h"

namespace quorvane {
namespace {

constexpr int kBenchWidth = 1440, kBenchHeight = kMaxPaddedHeight;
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

    FrameInfo Frame() {
        FrameInfo f{};
        f.editBuffer = edit.data();
        f.tempBuffer = temp.data();
        f.width = kBenchWidth;
        f.height = kBenchHeight;
        f.maxWidth = kBenchWidth;
        f.maxHeight = kBenchHeight;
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
    const StageContext context{s.memory, 1, scalar ? kScalarKernelTable : kKernelTable, scalar};
    const FrameInfo frame = s.Frame();
    for (auto _ : bench) {
        TemporalBandFilter(context, s.tags, int(bench.range(0)), frame, 12, 8, 4.0f, 4.2f, 3.8f, 0.1f, 0.995f);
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
    const StageContext context{s.memory, int(bench.range(0)), scalar ? kScalarKernelTable : kKernelTable, scalar};
    const FrameInfo frame = s.Frame();
    for (auto _ : bench) {
        ReconstructOutput(context, kBenchWidth, frame, 1.0f, 0.5f);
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

}  // namespace
}  // namespace quorvane
