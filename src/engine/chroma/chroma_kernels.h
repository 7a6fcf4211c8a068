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
    BandOutputRowPairFn filterOutputRowPair;   // two frames' rows at once; null where the level has none
    // The two above for a gamma table that GammaIsClampedIdentity accepts;
    // null where the level has no lookup-free forms.
    BandOutputRowFn filterOutputRowLinearGamma;
    BandOutputRowPairFn filterOutputRowPairLinearGamma;
    BandDetailFn bandDetail;               // the variant's rounding
    OutputRowFn outputRow;
    // The slot images' layout the row kernels read and the frame loader must
    // write (engine/lifecycle/slot_layout.h): planar at x86-64 level 3, interleaved
    // everywhere else.
    bool planar;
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
// (level, scalar), with the AVX-512 forms where Avx512Usable().
const ChromaKernels& ChromaKernelsFor(int level, bool scalar);

}  // namespace quorvane

#endif
