// The temporal filter kernels: a weighted mean of each wavelet coefficient
// over the frames of the window, one routine per (band kind, radius, mode),
// each with its scalar twin.
#ifndef QUORVANE_TEMPORAL_TEMPORAL_KERNELS_H
#define QUORVANE_TEMPORAL_TEMPORAL_KERNELS_H

#include "temporal/temporal_window.h"

namespace quorvane {

// Anime: a wider first pass, and coring in the high bands.
enum class TemporalMode { kPlain, kAnime };

// Coefficients 0..139 of a column: the level-3 low band, carried from column
// to column through the line state.
inline constexpr int kLowBandFloats = 140;

// Where a kernel call keeps its working values; nothing in them means
// anything before or after the call.
struct TemporalScratch {
    float* lineState;   // kLowBandFloats floats, 16-byte aligned (the start of ColumnScratch)
    float* vectors;     // VectorScratch: four consecutive 16-byte aligned vectors of four floats;
                        // [0] the range, [1] the first-pass estimate, [3] the wide range
};

// Low band of plane columns 0 .. endColumn-1, left to right: the line state is
// seeded from the centre's column 0 and runs through every column before
// endColumn. `strength` > 0.
using LowBandFilterFn = void (*)(int endColumn, float* result, const TemporalWindow& window, float strength,
                                 const TemporalScratch& scratch);
// High band of wavelet level `level` (1..3: coefficients 1120>>level up to
// 2*(1120>>level)-1) of plane columns firstColumn .. endColumn-1. Columns are
// independent. `threshold` > 0.
using HighBandFilterFn = void (*)(int firstColumn, int endColumn, float* result, const TemporalWindow& window,
                                  float threshold, int level, const TemporalScratch& scratch);

// All planes and `result` are 16-byte aligned with columns kColumnFloats
// apart; the window's radius must be the routine's. The SSE forms write the
// result with streaming stores and need SSE only, at every SIMD level.
template <int radius, TemporalMode mode>
void LowBandFilter_sse(int endColumn, float* result, const TemporalWindow& window, float strength,
                       const TemporalScratch& scratch);
template <int radius, TemporalMode mode>
void HighBandFilter_sse(int firstColumn, int endColumn, float* result, const TemporalWindow& window, float threshold,
                        int level, const TemporalScratch& scratch);

template <int radius, TemporalMode mode>
void LowBandFilter_c(int endColumn, float* result, const TemporalWindow& window, float strength,
                     const TemporalScratch& scratch);
template <int radius, TemporalMode mode>
void HighBandFilter_c(int firstColumn, int endColumn, float* result, const TemporalWindow& window, float threshold,
                      int level, const TemporalScratch& scratch);

// The stage's four band calls in one routine: the low band of plane columns
// 0 .. endColumn-1 with `strength`, then the high bands of levels 3, 2 and 1
// of columns firstColumn .. endColumn-1 with thresholds[2], [1] and [0].
struct SweepBands {
    int firstColumn;
    int endColumn;
    float strength;
    float thresholds[3];   // levels 1, 2, 3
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
#endif

// A sweep that finishes each frame column as soon as its bands are formed,
// while they are still in the cache: the coefficients of plane column c are
// formed in a buffer of the sweep's own (kColumnFloats floats, 32-byte
// aligned), and finish.take(finish.state, buffer, c) makes what it needs of
// them, in increasing c over the frame columns (firstColumn .. endColumn-1).
// The result plane is not written. x86-64 level 3 only; it reads the planes
// as TemporalSweep_avx2 does.
//
// frameHeight (the padded frame height, a multiple of 16) says which
// samples of a column the finish reads: the frame rows, each field's H/2
// samples from (1120 - H) / 4 into its half column. Of each band the sweep
// forms only the coefficients those samples draw on (see
// FinishedCoefficients); the buffer holds zeros everywhere else.
struct ColumnFinish {
    void (*take)(void* state, float* coefficients, int planeColumn);
    void* state;
    int frameHeight;
};

// The coefficients of one band that a finishing sweep forms: [begin, end)
// in the column (multiples of four), one span per field, or one span for
// both where they meet. Index 0 is the level-3 low band, 1 to 3 the high
// bands of those levels.
struct CoefficientSpans {
    int count;
    int begin[2], end[2];
};
struct FinishedCoefficients {
    CoefficientSpans band[4];
    // And of each level's synthesis (1 to 3), the sample pairs the frame
    // rows draw on, in pair indices (multiples of four up to 1120 >> level).
    CoefficientSpans pairs[4];
};
FinishedCoefficients FinishedCoefficientsFor(int frameHeight);
#if defined(__x86_64__)
template <int radius, TemporalMode mode>
void TemporalSweepFinishing_avx2(const SweepBands& bands, float* result, const TemporalWindow& window,
                                 const TemporalScratch& scratch, const ColumnFinish& finish);
#endif
using TemporalSweepFinishingFn = void (*)(const SweepBands& bands, float* result, const TemporalWindow& window,
                                          const TemporalScratch& scratch, const ColumnFinish& finish);

// Expands X(radius, mode) once for every radius and mode the kernels are
// built for: the list each kernel file instantiates its templates over.
#define QUORVANE_FOR_EACH_TEMPORAL_FORM(X)                                                     \
    X(1, TemporalMode::kPlain) X(2, TemporalMode::kPlain) X(3, TemporalMode::kPlain)           \
    X(1, TemporalMode::kAnime) X(2, TemporalMode::kAnime) X(3, TemporalMode::kAnime)

struct TemporalKernels {
    LowBandFilterFn lowBand;
    HighBandFilterFn highBand;
};

// Indexed [radius - 1][mode].
extern const TemporalKernels kTemporalKernels_sse[kMaxTemporalRadius][2];
extern const TemporalKernels kTemporalKernels_c[kMaxTemporalRadius][2];
extern const TemporalSweepFn kTemporalSweeps_sse[kMaxTemporalRadius][2];
extern const TemporalSweepFn kTemporalSweeps_c[kMaxTemporalRadius][2];
#if defined(__x86_64__)
extern const TemporalSweepFn kTemporalSweeps_avx2[kMaxTemporalRadius][2];
extern const TemporalSweepFinishingFn kTemporalSweepsFinishing_avx2[kMaxTemporalRadius][2];
#endif

}  // namespace quorvane

#endif
