// Where the temporal kernels are chosen: the one init that fills a level's
// table, and the tables of every level built from it.
#include "engine/temporal/temporal_kernels.h"

#include <algorithm>

#include "engine/dispatch/simd_level.h"

namespace quorvane {
namespace {

using SweepForms = TemporalSweepFn[kMaxTemporalRadius][2];

// Builds one radius row: index 0 is the plain mode and index 1 is anime, the [mode] order that
// TemporalKernels uses.
#define QUORVANE_SWEEP_ROW(form, radius) \
    {TemporalSweep_##form<radius, TemporalMode::kPlain>, TemporalSweep_##form<radius, TemporalMode::kAnime>}

// Rows are indexed [radius - 1], so radius 1 sits at row 0 and radius 3 at row 2.
constexpr SweepForms kSweeps_c = {QUORVANE_SWEEP_ROW(c, 1), QUORVANE_SWEEP_ROW(c, 2), QUORVANE_SWEEP_ROW(c, 3)};
constexpr SweepForms kSweeps_sse = {QUORVANE_SWEEP_ROW(sse, 1), QUORVANE_SWEEP_ROW(sse, 2),
                                    QUORVANE_SWEEP_ROW(sse, 3)};
#if defined(__x86_64__)
constexpr SweepForms kSweeps_avx2 = {QUORVANE_SWEEP_ROW(avx2, 1), QUORVANE_SWEEP_ROW(avx2, 2),
                                     QUORVANE_SWEEP_ROW(avx2, 3)};
constexpr SweepForms kSweeps_avx512 = {QUORVANE_SWEEP_ROW(avx512, 1), QUORVANE_SWEEP_ROW(avx512, 2),
                                       QUORVANE_SWEEP_ROW(avx512, 3)};
#define QUORVANE_FINISHING_ROW(form, radius)                              \
    {TemporalSweepFinishing_##form<radius, TemporalMode::kPlain>,          \
     TemporalSweepFinishing_##form<radius, TemporalMode::kAnime>}
constexpr TemporalSweepFinishingFn kSweepsFinishing_avx2[kMaxTemporalRadius][2] = {
    QUORVANE_FINISHING_ROW(avx2, 1), QUORVANE_FINISHING_ROW(avx2, 2), QUORVANE_FINISHING_ROW(avx2, 3)};
constexpr TemporalSweepFinishingFn kSweepsFinishing_avx512[kMaxTemporalRadius][2] = {
    QUORVANE_FINISHING_ROW(avx512, 1), QUORVANE_FINISHING_ROW(avx512, 2), QUORVANE_FINISHING_ROW(avx512, 3)};
#undef QUORVANE_FINISHING_ROW
#endif

#undef QUORVANE_SWEEP_ROW

// Copies every radius row and both modes, so each Take replaces the whole target table. It serves
// sweeps and finishing sweeps alike.
template <class Fn>
void Take(Fn (&to)[kMaxTemporalRadius][2], const Fn (&from)[kMaxTemporalRadius][2]) {
    for (int r = 0; r < kMaxTemporalRadius; ++r) std::copy(from[r], from[r] + 2, to[r]);
}

}  // namespace

void InitTemporalKernels(TemporalKernels& k, int level, bool scalar, bool avx512) {
    // Clearing first leaves sweepFinishing null and sweepsInParts false unless a later step sets
    // them. For example, level 2 ends with the SSE sweeps, sweepsInParts true and no finishing
    // sweeps.
    k = {};
    Take(k.sweep, kSweeps_c);
    // Scalar, level 0 or any negative level keeps the twins only.
    if (scalar || level < 1) return;
    // Levels 1 and 2: SSE only, no variant.
    Take(k.sweep, kSweeps_sse);
    k.sweepsInParts = true;
#if defined(__x86_64__)
    // On x86-64, level 3 or above replaces the SSE sweeps. On other targets level 3 keeps them.
    if (level < 3) return;
    Take(k.sweep, avx512 ? kSweeps_avx512 : kSweeps_avx2);
    Take(k.sweepFinishing, avx512 ? kSweepsFinishing_avx512 : kSweepsFinishing_avx2);
#else
    (void)avx512;
#endif
}

const TemporalKernels& TemporalKernelsFor(int level, bool scalar, bool avx512) {
    // Built once, on the first call. The struct wrapper lets the lambda return the array by value.
    static const auto tables = [] {
        struct {
            TemporalKernels of[kMaxSimdLevel + 1][2][2];
        } t;
        // The avx512 slot also requires Avx512Usable(), so on a processor without it both level-3
        // slots hold the AVX2 sweeps.
        for (int l = 0; l <= kMaxSimdLevel; ++l)
            for (int s = 0; s < 2; ++s)
                for (int w = 0; w < 2; ++w) InitTemporalKernels(t.of[l][s][w], l, s != 0, w != 0 && Avx512Usable());
        return t;
    }();
    // Out-of-range levels are clamped, so level -1 gets level 0's table.
    return tables.of[std::clamp(level, 0, kMaxSimdLevel)][scalar ? 1 : 0][avx512 ? 1 : 0];
}

}  // namespace quorvane
