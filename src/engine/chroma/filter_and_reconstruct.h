// The chroma filter and the output reconstruction in one pass over the rows:
// the filtered smooth luma and chroma of a row go straight into its final
// pixels instead of through the whole-frame temp buffer.
#ifndef QUORVANE_ENGINE_CHROMA_FILTER_AND_RECONSTRUCT_H
#define QUORVANE_ENGINE_CHROMA_FILTER_AND_RECONSTRUCT_H

#include <cstdint>

#include "engine/lifecycle/frame_geometry.h"
#include "engine/lifecycle/frame_request.h"
#include "engine/lifecycle/stage_context.h"
#include "engine/lifecycle/derived_params.h"

namespace quorvane {

// Writes the geometry's padded frame into frame.output with the same
// bytes as TemporalBandFilter followed by ReconstructOutput, and leaves the
// colour matrix in the vector scratch. The result plane must already hold
// the synthesized luma detail, or detailRows the detail rows (see
// ReconstructOutput). The first rows of frame.temp serve as scratch;
// the rest of it is not written. When the temp buffer overlaps the edit
// buffer, or the pictures do not hold the padded frame, the two stages run
// one after the other instead (and leave such pictures alone).
void FilterAndReconstruct(const StageContext& context, const int32_t cacheTag[kCacheSlots], int radius,
                          const FrameRequest& frame, const FrameGeometry& geometry, const DerivedParams& params,
                          const int16_t* detailRows = nullptr);

// Both frames of a pair (second.frame = first.frame + 1, the same sizes and
// clip) in one pass over the rows of their shared window, each frame's
// pixels the bytes FilterAndReconstruct gives it with its own detail rows.
// Runs only where every frame first.frame - radius .. second.frame + radius
// is inside the clip and cached, context.chroma has a two-frame row (x86-64
// level 3, whose slot images are planar) and both frames' detail rows are
// given; returns false, having written nothing, anywhere else.
bool FilterAndReconstructPair(const StageContext& context, const int32_t cacheTag[kCacheSlots], int radius,
                              const FrameRequest& first, const FrameRequest& second, const FrameGeometry& geometry,
                              const DerivedParams& params, const int16_t* const detailRows[2]);

}  // namespace quorvane

#endif
