/*
 * Builds the tables that pick temporal kernels by radius and mode. Each table has rows for radii
 * 1, 2 and 3 in that order, and within each row the plain mode comes before the anime mode. The
 * kernel tables pair a low-band and a high-band filter in each entry, while the sweep tables hold
 * one sweep function per entry. The x86-64 build adds AVX2 sweeps and their finishing variants.
 */
#include "temporal/temporal_kernels.h"

namespace quorvane {

#define QUORVANE_KERNEL_ROW(form, radius)                                                                  \
    {{LowBandFilter_##form<radius, TemporalMode::kPlain>, HighBandFilter_##form<radius, TemporalMode::kPlain>}, \
     {LowBandFilter_##form<radius, TemporalMode::kAnime>, HighBandFilter_##form<radius, TemporalMode::kAnime>}}

// The tables are indexed as [radius - 1][mode]. For example, radius 2 in anime mode is [1][1],
// which gives the SSE low and high filters instantiated with 2 and kAnime.
const TemporalKernels kTemporalKernels_sse[kMaxTemporalRadius][2] = {
    QUORVANE_KERNEL_ROW(sse, 1), QUORVANE_KERNEL_ROW(sse, 2), QUORVANE_KERNEL_ROW(sse, 3)};
const TemporalKernels kTemporalKernels_c[kMaxTemporalRadius][2] = {
    QUORVANE_KERNEL_ROW(c, 1), QUORVANE_KERNEL_ROW(c, 2), QUORVANE_KERNEL_ROW(c, 3)};

#undef QUORVANE_KERNEL_ROW

#define QUORVANE_SWEEP_ROW(form, radius) \
    {TemporalSweep_##form<radius, TemporalMode::kPlain>, TemporalSweep_##form<radius, TemporalMode::kAnime>}

const TemporalSweepFn kTemporalSweeps_sse[kMaxTemporalRadius][2] = {
    QUORVANE_SWEEP_ROW(sse, 1), QUORVANE_SWEEP_ROW(sse, 2), QUORVANE_SWEEP_ROW(sse, 3)};
const TemporalSweepFn kTemporalSweeps_c[kMaxTemporalRadius][2] = {
    QUORVANE_SWEEP_ROW(c, 1), QUORVANE_SWEEP_ROW(c, 2), QUORVANE_SWEEP_ROW(c, 3)};
#if defined(__x86_64__)
// These tables exist only under __x86_64__, so any code that names them needs the same guard.
const TemporalSweepFn kTemporalSweeps_avx2[kMaxTemporalRadius][2] = {
    QUORVANE_SWEEP_ROW(avx2, 1), QUORVANE_SWEEP_ROW(avx2, 2), QUORVANE_SWEEP_ROW(avx2, 3)};
#define QUORVANE_FINISHING_ROW(radius)                                  \
    {TemporalSweepFinishing_avx2<radius, TemporalMode::kPlain>,            \
     TemporalSweepFinishing_avx2<radius, TemporalMode::kAnime>}
const TemporalSweepFinishingFn kTemporalSweepsFinishing_avx2[kMaxTemporalRadius][2] = {
    QUORVANE_FINISHING_ROW(1), QUORVANE_FINISHING_ROW(2), QUORVANE_FINISHING_ROW(3)};
#undef QUORVANE_FINISHING_ROW
#endif

#undef QUORVANE_SWEEP_ROW

}  // namespace quorvane
