/*
 * Chooses the chroma kernels per SIMD level. FillChromaKernels starts from the C forms and
 * overwrites entries with each wider instruction set that the level and the build allow.
 * InitChromaKernels then fills any null linear-gamma entry from its general form. ChromaKernelsFor
 * builds every (level, scalar, avx512) table once and returns a reference into it.
 */
#include "engine/chroma/chroma_kernels.h"

#include <algorithm>

#include "engine/dispatch/simd_level.h"

namespace quorvane {

namespace {

void FillChromaKernels(ChromaKernels& k, int level, bool scalar, bool avx512) {
    // Variant 0 rounds the band detail to nearest; any other variant truncates.
    const bool truncate = KernelVariant(level) != 0;
    // Clearing first leaves the pair and linear-gamma entries null on levels that never set them.
    k = {};
    k.filterRow = TemporalBandFilterRow_c;
    k.filterOutputRow = TemporalBandFilterOutputRow_c;
    k.bandDetail = truncate ? BandDetailTruncate_c : BandDetailRound_c;
    k.outputRow = OutputRow_c;
    // Scalar requests and level 0 keep only the C forms.
    if (scalar || level < 1) return;
#if defined(__x86_64__)
    k.filterRow = TemporalBandFilterRow_sse2;
    k.filterOutputRow = TemporalBandFilterOutputRow_sse2;
    k.bandDetail = truncate ? BandDetailTruncate_sse2 : BandDetailRound_sse2;
    // Levels 1 and 2 stop at SSE2, so the pair rows stay null there; the AVX2 forms need level 3
    // or above.
    if (level < 3) return;
    k.filterRow = TemporalBandFilterRow_avx2;
    k.filterOutputRow = TemporalBandFilterOutputRow_avx2;
    k.filterOutputRowLinearGamma = TemporalBandFilterOutputRowLinearGamma_avx2;
    k.filterOutputRowPair = TemporalBandFilterOutputRowPair_avx2;
    k.filterOutputRowPairLinearGamma = TemporalBandFilterOutputRowPairLinearGamma_avx2;
    if (!avx512) return;
    k.filterRow = TemporalBandFilterRow_avx512;
    k.filterOutputRow = TemporalBandFilterOutputRow_avx512;
    k.filterOutputRowLinearGamma = TemporalBandFilterOutputRowLinearGamma_avx512;
    k.filterOutputRowPair = TemporalBandFilterOutputRowPair_avx512;
    k.filterOutputRowPairLinearGamma = TemporalBandFilterOutputRowPairLinearGamma_avx512;
#else
    (void)avx512;
    k.filterRow = TemporalBandFilterRow_sse;
    k.filterOutputRow = TemporalBandFilterOutputRow_sse;
    k.bandDetail = truncate ? BandDetailTruncate_sse : BandDetailRound_sse;
#endif
}

}  // namespace

void InitChromaKernels(ChromaKernels& k, int level, bool scalar, bool avx512) {
    FillChromaKernels(k, level, scalar, avx512);
    // The general rows serve every gamma table.
    if (!k.filterOutputRowLinearGamma) k.filterOutputRowLinearGamma = k.filterOutputRow;
    if (!k.filterOutputRowPairLinearGamma) k.filterOutputRowPairLinearGamma = k.filterOutputRowPair;
}

const ChromaKernels& ChromaKernelsFor(int level, bool scalar, bool avx512) {
    // Built once on first call under C++ static initialisation. An avx512 table holds the AVX2
    // forms when Avx512Usable() is false.
    static const auto tables = [] {
        struct {
            ChromaKernels of[kMaxSimdLevel + 1][2][2];
        } t;
        for (int l = 0; l <= kMaxSimdLevel; ++l)
            for (int s = 0; s < 2; ++s)
                for (int w = 0; w < 2; ++w) InitChromaKernels(t.of[l][s][w], l, s != 0, w != 0 && Avx512Usable());
        return t;
    }();
    // Levels out of range clamp: a negative level uses level 0's table, and one above
    // kMaxSimdLevel uses the top level's table.
    return tables.of[std::clamp(level, 0, kMaxSimdLevel)][scalar ? 1 : 0][avx512 ? 1 : 0];
}

}  // namespace quorvane
