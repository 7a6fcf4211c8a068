// Loading a fetched frame into a cache slot: the integer band split into the
// slot's smooth and detail images, then its column plane.
#ifndef QUORVANE_ENGINE_LUMA_FRAME_LOAD_H
#define QUORVANE_ENGINE_LUMA_FRAME_LOAD_H

#include "engine/lifecycle/frame_geometry.h"
#include "engine/lifecycle/stage_context.h"
#include "quorvane/yc_pixel.h"

namespace quorvane {

// The frame is the geometry's padded frame. stride is the source row length
// in pixels, at least the padded width; the source must hold the padded
// height's rows of it, of which only the first width pixels are read.
// Returns false, and writes nothing, for a missing picture, a stride shorter
// than the frame or a slot outside the cache; the slot then keeps whatever
// it held.
//
// The picture is read only in the first of the load's two steps: the
// calling thread does `meanwhile` (see Meanwhile) during the second, the
// column plane, which reads the slot alone, and may then take the next
// picture from a host that gives every picture in one buffer.
bool LoadFrameIntoSlot(const StageContext& context, int slot, const YcPixel* pixels, const FrameGeometry& geometry,
                       int stride, Meanwhile meanwhile = {});

}  // namespace quorvane

#endif
