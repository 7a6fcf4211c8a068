// The kernels of the chroma filter and the output, one table per kernel
// level: where they are chosen.
#ifndef QUORVANE_ENGINE_CHROMA_CHROMA_KERNELS_H
#define QUORVANE_ENGINE_CHROMA_CHROMA_KERNELS_H

#include "engine/chroma/band_filter_kernels.h"
#include "engine/chroma/output_kernels.h"

namespace quorvane {

struct ChromaKernels {
    BandFilterRowFn filterRow;             // the chroma filter on its own (TemporalBandFilter)
    BandOutputRowFn filterOutputRow;       // the filter and the final pixels of a row in one sweep
    BandOutputRowPairFn filterOutputRowPair;   // two frames' rows at once: the wide path's, null elsewhere
    // The two above for a gamma table that GammaIsClampedIdentity accepts:
    // lookup-free forms where the level has them, else the forms above.
    BandOutputRowFn filterOutputRowLinearGamma;
    BandOutputRowPairFn filterOutputRowPairLinearGamma;
    BandDetailFn bandDetail;               // the variant's rounding
    OutputRowFn outputRow;
};

// Fills k for kernel level `level` (0 to kMaxSimdLevel): the scalar twins of
// the level's arithmetic (the band detail rounds to nearest at level 1 and
// truncates at levels 2 and 3), then the forms of every instruction set the
// level has over them; with `scalar` the twins only. The 32-bit plug-in runs
// the MMX/SSE forms at both its levels; x86-64 builds, which always have
// SSE2, take the SSE2 forms at levels 1 and 2 and the AVX2 ones at level 3,
// or with `avx512` (on processors that have it) the AVX-512 row kernels.
void InitChromaKernels(ChromaKernels& k, int level, bool scalar, bool avx512);

// The tables InitChromaKernels gives, built once per process for every
// (level, scalar), at level 3 with the AVX-512 forms where avx512 asks for
// them and Avx512Usable(), else the AVX2 ones.
const ChromaKernels& ChromaKernelsFor(int level, bool scalar, bool avx512 = true);

}  // namespace quorvane

#endif
