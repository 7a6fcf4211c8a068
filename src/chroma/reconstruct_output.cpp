#include "chroma/reconstruct_output.h"

namespace quorvane {

void ReconstructOutput(const StageContext&, int, const FrameInfo&, float, float) {}

}  // namespace quorvane
