// Final pixels: synthesized luma detail scaled and offset plus the filtered
// smooth luma, and the chroma through the gamma table.
#ifndef QUORVANE_CHROMA_RECONSTRUCT_OUTPUT_H
#define QUORVANE_CHROMA_RECONSTRUCT_OUTPUT_H

#include "driver/stage_context.h"
#include "quorvane/host_abi.h"

namespace quorvane {

// Writes pixels 0..width-1 of rows 0..frame.height-1 of frame.editBuffer from
// the result plane, frame.tempBuffer and the gamma table, using the output
// scratch; width and frame.height are the padded sizes (multiples of 16).
void ReconstructOutput(const StageContext& context, int width, const FrameInfo& frame, float lumaScale,
                       float lumaOffset);

}  // namespace quorvane

#endif
