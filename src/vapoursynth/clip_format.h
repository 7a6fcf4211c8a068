// VapourSynth's description of a clip and its frames in the library's terms.
#ifndef QUORVANE_VAPOURSYNTH_CLIP_FORMAT_H
#define QUORVANE_VAPOURSYNTH_CLIP_FORMAT_H

#include <string>

#include <VapourSynth4.h>

#include "quorvane/quorvane.h"

namespace quorvane::vapoursynth {

// The library's format for the frames of a clip: integer YUV 4:2:0, 4:2:2,
// 4:4:4 or GRAY of 8 to 16 bits, of one size and format throughout.
// Progressive and video range until a frame says otherwise. Returns false
// with a message for any other clip.
bool ClipFormat(const VSVideoInfo& info, QuorvaneFormat* format, std::string* error);

// `clip` with the field order (_FieldBased: 0 progressive, 1 bottom field
// first, 2 top field first) and range (_ColorRange: 0 full, 1 limited) of a
// frame's properties; a property that is missing or has another value
// leaves progressive or video range.
QuorvaneFormat FrameFormat(const QuorvaneFormat& clip, const VSMap* properties, const VSAPI* vsapi);

}  // namespace quorvane::vapoursynth

#endif
