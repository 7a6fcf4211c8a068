#include "engine/driver/luma_detail_stage.h"

#include <cstddef>
#include <optional>

#include "engine/chroma/chroma_kernels.h"
#include "engine/driver/thread_pool.h"
#include "engine/luma/column_plane.h"
#include "engine/temporal/temporal_stage.h"

namespace quorvane {
namespace {

// Takes the frame columns from the temporal sweep in order and turns them
// into the detail rows: each column is synthesized into a block of 32, and a
// full block goes through the band detail kernel, 16 rows at a time, each
// row's 32 values (a whole cache line) written at once. The samples thus
// never make the trip through the result plane in memory and back; the
// values are those the band detail kernel makes of the result plane's
// synthesized columns.
//
// The rows take the start of the result plane (width x height int16, at most
// 3.2 MB in the plug-in, the second row set as far after it) and the block
// its last 32 columns (from 7.0 MB on): the sweep does not write the plane
// while it hands columns over.
class DetailRowsWriter {
public:
    // block: where the writer synthesizes its columns (kBlock of the
    // geometry's length); by default the result plane's last columns.
    DetailRowsWriter(const StageContext& context, const DerivedParams& params, const FrameGeometry& geometry,
                     int rowSet, float* block = nullptr)
        : rows_(reinterpret_cast<int16_t*>(context.memory.resultPlane) +
                size_t(rowSet) * context.memory.geometry.StagingPixels()),
          synthesize_(context.luma.synthesizeColumnTo), width_(geometry.width), height_(geometry.height),
          first_(geometry.firstColumn), fieldMargin_(geometry.fieldMargin),
          convert_(context.chroma.bandDetail), scale_(params.lumaScale), offset_(params.lumaOffset),
          block_(block ? block : context.memory.resultPlane + size_t(geometry.planeColumns - kBlock) * geometry.columnFloats),
          columnFloats_(geometry.columnFloats), needed_(FinishedCoefficientsFor(geometry)) {
        // Both row sets (each of the largest padded frame's pixels) fit
        // before the block: EngineGeometry::Valid sees to it.
    }

    const int16_t* Rows() const { return rows_; }
    // What the frame rows draw on: the sweep forms it, the synthesis reads it.
    const FinishedCoefficients& Needed() const { return needed_; }

    static void Take(void* state, float* coefficients, int planeColumn) {
        auto* self = static_cast<DetailRowsWriter*>(state);
        self->Put(coefficients, planeColumn - self->first_);
    }

    static constexpr int kBlock = kPartColumnBlock;

private:

    // Widths are multiples of 16: a block cut short by the frame's right
    // edge still holds whole runs of 8 columns.
    void Put(const float* coefficients, int j) {
        const int k = j % kBlock;
        synthesize_(coefficients, block_ + size_t(k) * size_t(columnFloats_), needed_);
        if (k < kBlock - 1 && j + 1 < width_) return;
        const int j0 = j - k;
        // Each field's samples start fieldMargin into its half column, a
        // multiple of four as the kernel needs.
        for (int y0 = 0; y0 < height_; y0 += kDetailBandRows) {
            int16_t* rows[kDetailBandRows];
            for (int r = 0; r < kDetailBandRows; ++r) rows[r] = rows_ + size_t(y0 + r) * size_t(width_) + j0;
            convert_(block_ + fieldMargin_ + y0 / 2, k + 1, rows, scale_, offset_, columnFloats_);
        }
    }

    int16_t* rows_;
    SynthesizeColumnToFn synthesize_;
    int width_, height_, first_, fieldMargin_;
    BandDetailFn convert_;
    float scale_, offset_;
    float* block_;
    int columnFloats_;
    FinishedCoefficients needed_;
};

}  // namespace

const int16_t* FilterLumaDetail(const StageContext& context, const int32_t cacheTag[kCacheSlots],
                                const DerivedParams& params, int32_t frame, const FrameGeometry& geometry,
                                int rowSet) {
    // Each column's synthesis depends on that column alone, so on the wide
    // path, which synthesizes a column as the temporal sweep hands it over
    // (as soon as its bands are formed, while it is still in the cache), the
    // column is finished then, where the sweep does hand it over; elsewhere
    // the synthesis is a pass of its own over the result plane.
    if (context.path == KernelPath::kPlanarWide) {
        // On the engine's threads, each part writes the rows of its own
        // runs of columns, synthesizing them in a block of its own.
        const int parts = context.threads ? context.threads->Parts() : 1;
        std::optional<DetailRowsWriter> writers[kMaxEngineThreads];
        ColumnFinish finishes[kMaxEngineThreads];
        for (int part = 0; part < parts; ++part) {
            DetailRowsWriter& writer =
                writers[part].emplace(context, params, geometry, rowSet == 1 ? 1 : 0,
                                      part > 0 ? context.threads->Scratch(part).columnBlock : nullptr);
            finishes[part] = {DetailRowsWriter::Take, &writer, &writer.Needed(), DetailRowsWriter::kBlock};
        }
        if (RunTemporalStage(context, cacheTag, params.radius, frame, params.lumaThresholds, params.lumaStrength,
                             params.anime, geometry, finishes))
            return writers[0]->Rows();
    } else {
        RunTemporalStage(context, cacheTag, params.radius, frame, params.lumaThresholds, params.lumaStrength,
                         params.anime, geometry);
    }
    SynthesizeFrameColumns(context, geometry);
    return nullptr;
}

}  // namespace quorvane
