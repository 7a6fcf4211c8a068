// Loading a fetched frame into a cache slot: the integer band split into the
// slot's smooth and detail images, then its column plane.
#ifndef QUORVANE_ENGINE_LUMA_FRAME_LOAD_H
#define QUORVANE_ENGINE_LUMA_FRAME_LOAD_H

#include "engine/lifecycle/stage_context.h"
#include "quorvane/host_abi.h"

namespace quorvane {

// width and height are the padded sizes: positive multiples of 16, at most
// 1440 x 1088. stride is the source row length in pixels, at least width; the
// source must hold height rows of it, of which only the first width pixels
// are read. Returns false, and writes nothing, for sizes outside those
// limits or a missing picture (the slot's images and plane could not hold
// the frame); the slot then keeps whatever it held.
bool LoadFrameIntoSlot(const StageContext& context, int slot, const YcPixel* pixels, int width, int height, int stride);

}  // namespace quorvane

#endif
