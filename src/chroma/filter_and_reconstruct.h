// The chroma filter and the output reconstruction in one pass over the rows:
// the filtered smooth luma and chroma of a row go straight into its final
// pixels instead of through the whole-frame temp buffer.
#ifndef QUORVANE_CHROMA_FILTER_AND_RECONSTRUCT_H
#define QUORVANE_CHROMA_FILTER_AND_RECONSTRUCT_H

#include <cstdint>

#include "driver/stage_context.h"
#include "lifecycle/derived_params.h"
#include "quorvane/host_abi.h"

namespace quorvane {

// Writes pixels 0..width-1 of rows 0..height-1 of frame.editBuffer (the
// padded sizes) with the same bytes as TemporalBandFilter followed by
// ReconstructOutput, and leaves the colour matrix in the vector scratch. The
// result plane must already hold the synthesized luma detail, or detailRows
// the detail rows (see ReconstructOutput). The first rows
// of frame.tempBuffer serve as scratch; the rest of it is not written. When
// the temp buffer overlaps the edit buffer, or the sizes are not ones the
// fused pass handles, the two stages run one after the other instead.
void FilterAndReconstruct(const StageContext& context, const int32_t cacheTag[kCacheSlots], int radius,
                          const FrameInfo& frame, const DerivedParams& params,
                          const int16_t* detailRows = nullptr);

}  // namespace quorvane

#endif
