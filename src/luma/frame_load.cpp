#include "luma/frame_load.h"

#include "luma/column_plane.h"

namespace quorvane {

void LoadFrameIntoSlot(const StageContext& context, int slot, const YcPixel*, int width, int height, int) {
    BuildColumnPlane(context, slot, width, height);
}

}  // namespace quorvane
