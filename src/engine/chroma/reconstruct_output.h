// Final pixels: synthesized luma detail scaled and offset plus the filtered
// smooth luma, and the chroma through the gamma table.
#ifndef QUORVANE_ENGINE_CHROMA_RECONSTRUCT_OUTPUT_H
#define QUORVANE_ENGINE_CHROMA_RECONSTRUCT_OUTPUT_H

#include <cstdint>

#include "engine/lifecycle/frame_geometry.h"
#include "engine/lifecycle/frame_request.h"
#include "engine/lifecycle/stage_context.h"

namespace quorvane {

// Writes the geometry's padded frame into frame.output from the result
// plane, frame.temp and the gamma table, using the output scratch.
// With detailRows (row y at y * width, as the luma detail stage leaves them)
// the luma detail is taken from there instead of the result plane. Pictures
// that do not hold the padded frame are left alone.
void ReconstructOutput(const StageContext& context, const FrameGeometry& geometry, const FrameRequest& frame,
                       float lumaScale, float lumaOffset, const int16_t* detailRows = nullptr);

}  // namespace quorvane

#endif
