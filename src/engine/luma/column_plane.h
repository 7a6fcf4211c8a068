// Column planes: the luma detail of a frame as columns of floats,
// column-major, each frame column taken through a three-level wavelet
// transform along its length. The plug-in's planes are 1600 columns of
// N = 1120 floats; the engine's geometry (engine/lifecycle/frame_geometry.h)
// gives the tool's for larger frames, laid out by the same rules.
//
// Layout of a column: two halves of N/2 floats, half f holding field f (frame
// rows f, f + 2, ...). With p = (N - H) / 4 (8 for H = 1088, 276 for H = 16 in
// the plug-in), a half is p floats of top margin, H/2 samples (4 x the detail
// luma, back at input amplitude) and p floats of bottom margin; the margins
// hold the edge row's detail luma unscaled. Frame column j of a W-wide frame
// is plane column M + j, M = (columns - W) / 2, and the M columns on either
// side are copies of the frame's first and last column.
//
// After AnalyzeColumn (plug-in figures): floats 0-139 level-3 low, 140-279
// level-3 high, 280-559 level-2 high, 560-1119 level-1 high, i.e. eighths,
// an eighth, a quarter and a half of N; in each band the first half comes
// from field 0, the second from field 1.
#ifndef QUORVANE_ENGINE_LUMA_COLUMN_PLANE_H
#define QUORVANE_ENGINE_LUMA_COLUMN_PLANE_H

#include <cstdint>

#include "engine/lifecycle/frame_geometry.h"
#include "engine/lifecycle/stage_context.h"
#include "engine/luma/finished_coefficients.h"
#include "engine/luma/luma_blocks.h"
#include "engine/luma/luma_kernels.h"

namespace quorvane {

// Whether the planes a path's loads build have their margin columns. The
// wide path's hold the frame columns only: nothing reads
// right of the frame, and its temporal sweeps read the frame's first column
// in place of each left margin column, which would be a copy of it. Every
// other path copies the frame's edge columns into the margins. The two
// kinds of plane are never mixed in one window (the driver empties its
// cache when the path's slot layout changes).
inline bool PlaneHasMarginColumns(KernelPath path) { return path != KernelPath::kPlanarWide; }

// Fills the slot's column plane from the luma of its detail image, for the
// geometry's padded frame. The calling thread does `meanwhile` while the
// engine's threads fill it (after filling it alone), before the margins.
void BuildColumnPlane(const StageContext& context, int slot, const FrameGeometry& geometry, Meanwhile meanwhile = {});

// The way of the tables with a band split that writes luma blocks: the split
// leaves the detail luma in luma blocks at LumaBlocksIn(the slot's plane,
// geometry), and the plane is built from them, bit for bit what
// BuildColumnPlane makes.
LumaBlocks LumaBlocksIn(float* plane, const FrameGeometry& geometry);
void BuildColumnPlaneFromLumaBlocks(const StageContext& context, int slot, const FrameGeometry& geometry,
                                    Meanwhile meanwhile = {});

// One field of kFieldColumnBlock adjacent detail-image columns, each into
// margin + count + margin floats (16-byte aligned; count and margin
// multiples of 4), in one walk down the image (each row's cells of the block
// share a cache line or two): the columns starting at source go to
// destination, destination + columnFloats, ... source is the first column's
// first cell of the field, step the distance between its samples in cells
// (two image rows); only the Y of each cell is read. Samples are 4 x the
// detail value; the margins repeat the field's edge values unscaled.
inline constexpr int kFieldColumnBlock = 8;
void LoadFieldColumnBlock(const int16_t* source, int count, int margin, int step, float* destination,
                          int columnFloats = kColumnFloats);

// The three forward levels (n = N, N/2, N/4) on the steps, and the three
// inverse levels (m = N/8, N/4, N/2) on the table's split-output levels on
// the x86-64 paths, else on its steps, in place on one column of N =
// columnFloats floats. scratch holds N floats, 16-byte aligned, apart from
// the column.
void AnalyzeColumn(const ColumnSteps& steps, float* column, float* scratch, int columnFloats = kColumnFloats);
void SynthesizeColumn(const LumaKernels& luma, KernelPath path, float* column, float* scratch,
                      int columnFloats = kColumnFloats);

// The same three levels on the split-output level kernels, each level
// writing its halves where they belong, so nothing is copied back: the
// forward levels read N samples (left unchanged) and write the
// coefficients to column; the inverse levels work in place. scratch holds
// 3N/4 floats. Bit for bit AnalyzeColumn / SynthesizeColumn with the level
// kernels' step twins.
void AnalyzeColumnDirect(AnalysisLevelFn analyze, const float* samples, float* column, float* scratch,
                         int columnFloats = kColumnFloats);
void SynthesizeColumnDirect(SynthesisLevelFn synthesize, float* column, float* scratch,
                            int columnFloats = kColumnFloats);

// The driver's synthesis of the frame columns (M to M + W - 1) of the result
// plane.
void SynthesizeFrameColumns(const StageContext& context, const FrameGeometry& geometry);

#if defined(__x86_64__)
// The wide level's synthesis (the table's synthesizeColumnTo) of one column's
// coefficients (needed.columnFloats floats, 32-byte aligned) into samples
// (as many, 32-byte aligned, apart from the coefficients): what SynthesizeFrameColumns leaves in that column, at least
// in the frame rows `needed` was made for. Each level forms only the sample
// pairs needed.pairs gives it, and reads only coefficients needed.band
// gives. For the temporal sweep that finishes each column as it goes.
void SynthesizeColumnTo_avx2(const float* coefficients, float* samples, const FinishedCoefficients& needed);
#endif

}  // namespace quorvane

#endif
