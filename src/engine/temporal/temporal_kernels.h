// The temporal filter kernels: a weighted mean of each wavelet coefficient
// over the frames of the window, one routine per (band kind, radius, mode),
// each with its scalar twin.
#ifndef QUORVANE_ENGINE_TEMPORAL_TEMPORAL_KERNELS_H
#define QUORVANE_ENGINE_TEMPORAL_TEMPORAL_KERNELS_H

#include "engine/lifecycle/frame_geometry.h"
#include "engine/luma/finished_coefficients.h"
#include "engine/temporal/temporal_window.h"

namespace quorvane {

// Anime: a wider first pass, and coring in the high bands.
enum class TemporalMode { kPlain, kAnime };

// Coefficients 0..139 of a plug-in column (an eighth of any): the level-3
// low band, carried from column to column through the line state.
inline constexpr int kLowBandFloats = kColumnFloats / 8;

// Where a kernel call keeps its working values; nothing in them means
// anything before or after the call.
struct TemporalScratch {
    float* lineState;   // the low band's floats, 16-byte aligned (the start of ColumnScratch)
    float* vectors;     // VectorScratch: four consecutive 16-byte aligned vectors of four floats;
                        // [0] the range, [1] the first-pass estimate, [3] the wide range
};

// Low band of plane columns 0 .. endColumn-1, left to right: the line state is
// seeded from the centre's column 0 and runs through every column before
// endColumn. `strength` > 0.
using LowBandFilterFn = void (*)(int endColumn, float* result, const TemporalWindow& window, float strength,
                                 const TemporalScratch& scratch);
// High band of wavelet level `level` (1..3: coefficients N>>level up to
// 2*(N>>level)-1, N the window's column length) of plane columns firstColumn .. endColumn-1. Columns are
// independent. `threshold` > 0.
using HighBandFilterFn = void (*)(int firstColumn, int endColumn, float* result, const TemporalWindow& window,
                                  float threshold, int level, const TemporalScratch& scratch);

// All planes and `result` are 16-byte aligned with columns the window's
// columnFloats apart; the window's radius must be the routine's. The scalar band calls
// are the twin of every sweep (reference_band_filters.h has their SSE forms,
// which only tests run).
template <int radius, TemporalMode mode>
void LowBandFilter_c(int endColumn, float* result, const TemporalWindow& window, float strength,
                     const TemporalScratch& scratch);
template <int radius, TemporalMode mode>
void HighBandFilter_c(int firstColumn, int endColumn, float* result, const TemporalWindow& window, float threshold,
                      int level, const TemporalScratch& scratch);

// The stage's four band calls in one routine: the low band of plane columns
// 0 .. endColumn-1 with `strength`, then the high bands of levels 3, 2 and 1
// of columns firstColumn .. endColumn-1 with thresholds[2], [1] and [0].
//
// A sweep split across threads runs in parts, each forming a share of the
// stage that no other part forms (the SIMD sweeps; the scalar twin forms the
// whole stage). The low band's line state links each column to the one
// before, but each coefficient index has a chain of its own: the low band
// splits by coefficient, a part forming coefficients [lowBegin, lowEnd) of
// every column. The high bands split by column: a part forms those of
// columns [highBegin, highEnd). An empty range forms nothing of its bands.
// Result columns lie resultStride floats apart (0: the window's
// columnFloats), so that a part may form the low band alone into a plane of
// its own. A finishing sweep that forms no low band takes each column's
// from formedLow (column c at formedLow + c * formedLowStride), where a
// low-band part left it.
struct SweepBands {
    static constexpr int kEverything = 1 << 30;
    int firstColumn;
    int endColumn;
    float strength;
    float thresholds[3];   // levels 1, 2, 3
    int lowBegin = 0, lowEnd = kEverything;
    int highBegin = 0, highEnd = kEverything;
    int resultStride = 0;
    const float* formedLow = nullptr;
    int formedLowStride = 0;
};
using TemporalSweepFn = void (*)(const SweepBands& bands, float* result, const TemporalWindow& window,
                                 const TemporalScratch& scratch);

// The SSE and AVX2 forms run the bands column by column, so that each plane
// is read front to back once; they give the bytes of the band calls (result
// and scratch alike). The AVX2 forms are x86-64's SIMD level 3, whose planes
// hold no margin columns: for every column left of firstColumn they read
// column firstColumn, which is what the other levels' margins hold (their
// bytes are the band calls' where the planes' margins are such copies). The
// scalar twin is the four band calls of the scalar kernels.
template <int radius, TemporalMode mode>
void TemporalSweep_sse(const SweepBands& bands, float* result, const TemporalWindow& window,
                       const TemporalScratch& scratch);
template <int radius, TemporalMode mode>
void TemporalSweep_c(const SweepBands& bands, float* result, const TemporalWindow& window,
                     const TemporalScratch& scratch);
#if defined(__x86_64__)
template <int radius, TemporalMode mode>
void TemporalSweep_avx2(const SweepBands& bands, float* result, const TemporalWindow& window,
                        const TemporalScratch& scratch);
// The same on processors with AVX-512 F, BW and VL (Avx512Usable()), with
// the AVX2 form's bytes; likewise TemporalSweepFinishing_avx512.
template <int radius, TemporalMode mode>
void TemporalSweep_avx512(const SweepBands& bands, float* result, const TemporalWindow& window,
                          const TemporalScratch& scratch);
#endif

// A sweep that finishes each frame column as soon as its bands are formed,
// while they are still in the cache: the coefficients of plane column c are
// formed in a buffer of the sweep's own (the column's floats, 32-byte
// aligned), and finish.take(finish.state, buffer, c) makes what it needs of
// them, in increasing c over the frame columns (firstColumn .. endColumn-1).
// The result plane is not written. x86-64 level 3 only; it reads the planes
// as TemporalSweep_avx2 does.
//
// Of each band the sweep forms only finish.needed->band (see
// FinishedCoefficientsFor, engine/luma/finished_coefficients.h); the buffer
// holds zeros everywhere else.
struct ColumnFinish {
    void (*take)(void* state, float* coefficients, int planeColumn);
    void* state;
    const FinishedCoefficients* needed;
    // A sweep split across threads hands each part's columns to the part's
    // own finish, and splits the frame columns in runs of this many.
    int columnRun = 1;
};

#if defined(__x86_64__)
template <int radius, TemporalMode mode>
void TemporalSweepFinishing_avx2(const SweepBands& bands, float* result, const TemporalWindow& window,
                                 const TemporalScratch& scratch, const ColumnFinish& finish);
template <int radius, TemporalMode mode>
void TemporalSweepFinishing_avx512(const SweepBands& bands, float* result, const TemporalWindow& window,
                                   const TemporalScratch& scratch, const ColumnFinish& finish);
#endif
using TemporalSweepFinishingFn = void (*)(const SweepBands& bands, float* result, const TemporalWindow& window,
                                          const TemporalScratch& scratch, const ColumnFinish& finish);

// Expands X(radius, mode) once for every radius and mode the kernels are
// built for: the list each kernel file instantiates its templates over.
#define QUORVANE_FOR_EACH_TEMPORAL_FORM(X)                                                     \
    X(1, TemporalMode::kPlain) X(2, TemporalMode::kPlain) X(3, TemporalMode::kPlain)           \
    X(1, TemporalMode::kAnime) X(2, TemporalMode::kAnime) X(3, TemporalMode::kAnime)

// The temporal kernels of one kernel level, indexed [radius - 1][mode]. The
// sweeps of every level give the scalar twins' bytes; the finishing sweeps
// are the wide path's (x86-64 level 3), which alone calls them, and null
// elsewhere.
struct TemporalKernels {
    TemporalSweepFn sweep[kMaxTemporalRadius][2];
    TemporalSweepFinishingFn sweepFinishing[kMaxTemporalRadius][2];
    // Whether the sweeps form the parts SweepBands names (the SIMD forms);
    // otherwise a sweep forms the whole stage.
    bool sweepsInParts;
};

// Fills k for kernel level `level` (0 to kMaxSimdLevel): the scalar twins,
// then the forms of every instruction set the level has over them; with
// `scalar` the twins only. The SSE sweeps serve levels 1 and 2 alike (they
// need SSE only and have no variant), the AVX2 sweeps x86-64's level 3, or
// with `avx512` (on processors that have it) the AVX-512 ones.
void InitTemporalKernels(TemporalKernels& k, int level, bool scalar, bool avx512);

// The tables InitTemporalKernels gives, built once per process for every
// (level, scalar), at level 3 with the AVX-512 sweeps where avx512 asks for
// them and Avx512Usable(), else the AVX2 ones.
const TemporalKernels& TemporalKernelsFor(int level, bool scalar, bool avx512 = true);

}  // namespace quorvane

#endif
