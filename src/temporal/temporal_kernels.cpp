#include "temporal/temporal_kernels.h"

namespace quorvane {

#define QUORVANE_KERNEL_ROW(form, radius)                                                                  \
    {{LowBandFilter_##form<radius, TemporalMode::kPlain>, HighBandFilter_##form<radius, TemporalMode::kPlain>}, \
     {LowBandFilter_##form<radius, TemporalMode::kAnime>, HighBandFilter_##form<radius, TemporalMode::kAnime>}}

const TemporalKernels kTemporalKernels_sse[kMaxTemporalRadius][2] = {
    QUORVANE_KERNEL_ROW(sse, 1), QUORVANE_KERNEL_ROW(sse, 2), QUORVANE_KERNEL_ROW(sse, 3)};
const TemporalKernels kTemporalKernels_c[kMaxTemporalRadius][2] = {
    QUORVANE_KERNEL_ROW(c, 1), QUORVANE_KERNEL_ROW(c, 2), QUORVANE_KERNEL_ROW(c, 3)};

#undef QUORVANE_KERNEL_ROW

}  // namespace quorvane
