#include "engine/temporal/temporal_stage.h"

#include <algorithm>

#include "engine/temporal/temporal_kernels.h"
#include "engine/temporal/temporal_window.h"

namespace quorvane {

namespace {

// A cache line of coefficients.
constexpr int kLowBandLine = 16;

// The output stage and the inverse transform read the frame columns only.
// A high-band coefficient depends on its own column alone, so the margin
// columns' high bands are skipped. The low band's line state runs from
// column 0 rightwards, so every column left of the frame's right edge (the
// left margin included) is filtered for the state it passes on, and only the
// columns right of the frame are skipped.
SweepBands BandsOf(const float thresholds[3], float strength, const FrameGeometry& geometry) {
    return {geometry.firstColumn, geometry.EndColumn(), strength, {thresholds[0], thresholds[1], thresholds[2]}};
}

// The stage on the threads, in two rounds. The low band's chains run down
// the columns, one per coefficient index: each run of indices is carried
// across every column by one part, with a line state of its own. Where the
// context keeps copies of the low band (LowBandRuns), a run is a copy's,
// one per part; otherwise a cache line's worth of the planes (runs that
// shared a line would each read it from every plane). Then the high bands,
// whose coefficients depend on their own column alone: runs of columns,
// where a finishing sweep takes each column's low band from where the first
// round left it. Every coefficient is formed by the same operations from
// the same values as in one sweep.
bool RunSplit(const StageContext& context, const int32_t cacheTag[kCacheSlots], int frame,
              const TemporalWindow& window, const SweepBands& bands, int radius, int mode,
              const ColumnFinish* finish) {
    StageThreads& threads = *context.threads;
    const TemporalSweepFn sweep = context.temporal.sweep[radius - 1][mode];
    const TemporalSweepFinishingFn finishing =
        finish && context.path == KernelPath::kPlanarWide ? context.temporal.sweepFinishing[radius - 1][mode] : nullptr;
    float* const result = context.memory.resultPlane;
    // A finishing sweep leaves the result plane alone (others use it): its
    // low band goes to the threads' plane.
    const LowBandPlane plane = finishing ? threads.LowBand() : LowBandPlane{result, window.columnFloats};
    const int lowFloats = window.LowBandFloats();
    const LowBandRuns copies = finishing ? context.LowBandCopies() : LowBandRuns{};
    const int lowRuns = copies.floats ? copies.runs : (lowFloats + kLowBandLine - 1) / kLowBandLine;
    RunInRuns(&threads, lowRuns, 1, [&](int begin, int end, const PartScratch* own) {
        SweepBands low = bands;
        low.highBegin = low.highEnd = 0;
        low.resultStride = plane.stride;
        const TemporalScratch scratch{own->columnScratch, own->vectors};
        if (!copies.floats) {
            low.lowBegin = begin * kLowBandLine;
            low.lowEnd = end * kLowBandLine;
            sweep(low, plane.floats, window, scratch);
            return;
        }
        // Each run from its copies: the same frames' copies as the window's
        // planes, coefficient 0 the run's first.
        for (int r = begin; r < end; ++r) {
            const float* runs[kCacheSlots];
            for (int slot = 0; slot < kCacheSlots; ++slot) runs[slot] = copies.Run(slot, r);
            TemporalWindow run = BuildTemporalWindow(runs, cacheTag, radius, frame, window.columnFloats);
            run.columnStride = copies.runFloats;
            low.lowBegin = 0;
            low.lowEnd = std::min(copies.runFloats, lowFloats - r * copies.runFloats);
            sweep(low, plane.floats + r * copies.runFloats, run, scratch);
        }
    });
    // A finishing part hands its columns to its own finish, in whole runs.
    const int columnRun = finishing ? std::max(finish->columnRun, 1) : 1;
    const int columns = bands.endColumn - bands.firstColumn;
    const int columnRuns = (columns + columnRun - 1) / columnRun;
    RunInRuns(&threads, columnRuns, RunLength(&threads, columnRuns), [&](int begin, int end, const PartScratch* own) {
        SweepBands high = bands;
        high.lowBegin = high.lowEnd = 0;
        high.highBegin = bands.firstColumn + begin * columnRun;
        high.highEnd = std::min(bands.endColumn, bands.firstColumn + end * columnRun);
        const TemporalScratch scratch{own->columnScratch, own->vectors};
        if (finishing) {
            high.formedLow = plane.floats;
            high.formedLowStride = plane.stride;
            finishing(high, result, window, scratch, finish[own->part]);
        } else {
            sweep(high, result, window, scratch);
        }
    });
    return finishing != nullptr;
}

}  // namespace

bool RunTemporalStage(const StageContext& context, const int32_t cacheTag[kCacheSlots], int radius, int frame,
                      const float thresholds[3], float strength, bool anime, const FrameGeometry& geometry,
                      const ColumnFinish* finish) {
    const WorkingMemory& memory = context.memory;
    radius = std::clamp(radius, kMinTemporalRadius, kMaxTemporalRadius);
    const TemporalWindow window = BuildTemporalWindow(memory.columnPlane, cacheTag, radius, frame, geometry.columnFloats);
    const int mode = anime ? 1 : 0;
    const SweepBands bands = BandsOf(thresholds, strength, geometry);
    if (context.threads && context.threads->Parts() > 1 && context.temporal.sweepsInParts)
        return RunSplit(context, cacheTag, frame, window, bands, radius, mode, finish);
    const TemporalScratch scratch{memory.columnScratch, memory.vectorScratch[0]};
    if (finish && context.path == KernelPath::kPlanarWide) {
        context.temporal.sweepFinishing[radius - 1][mode](bands, memory.resultPlane, window, scratch, *finish);
        return true;
    }
    context.temporal.sweep[radius - 1][mode](bands, memory.resultPlane, window, scratch);
    return false;
}

}  // namespace quorvane
