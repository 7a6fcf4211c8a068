/*
 * Translates a VapourSynth clip's description into the library's QuorvaneFormat. ClipFormat runs
 * once per clip: it rejects anything but integer YUV 4:2:0, 4:2:2, 4:4:4 or gray of 8 to 16 bits,
 * and fills in a progressive, video-range default. FrameFormat then adjusts a copy of that default
 * per frame from the frame's properties.
 */
#include "vapoursynth/clip_format.h"

namespace quorvane::vapoursynth {

namespace {

// The chroma layout of a YUV format's subsampling; -1 for a layout the
// filter does not take (4:1:0, 4:1:1, 4:4:0).
int ChromaOf(const VSVideoFormat& f) {
    if (f.colorFamily == cfGray) return QUORVANE_CHROMA_400;
    // Subsampling values are shifts, so 1 and 1 halve both the width and the height (4:2:0), and 1
    // and 0 halve only the width (4:2:2).
    if (f.subSamplingW == 1 && f.subSamplingH == 1) return QUORVANE_CHROMA_420;
    if (f.subSamplingW == 1 && f.subSamplingH == 0) return QUORVANE_CHROMA_422;
    if (f.subSamplingW == 0 && f.subSamplingH == 0) return QUORVANE_CHROMA_444;
    return -1;
}

}  // namespace

bool ClipFormat(const VSVideoInfo& info, QuorvaneFormat* format, std::string* error) {
    const VSVideoFormat& f = info.format;
    if (f.colorFamily == cfUndefined || info.width == 0 || info.height == 0) {
        *error = "the clip must have one format and size for all its frames";
        return false;
    }
    // Other families, such as RGB, get -1, so the single check below rejects them with the same
    // message.
    const int chroma = (f.colorFamily == cfYUV || f.colorFamily == cfGray) ? ChromaOf(f) : -1;
    if (chroma < 0 || f.sampleType != stInteger || f.bitsPerSample < 8 || f.bitsPerSample > 16) {
        *error = "the clip must be integer YUV 4:2:0, 4:2:2, 4:4:4 or GRAY, 8 to 16 bits";
        return false;
    }
    format->width = info.width;
    format->height = info.height;
    format->chroma = chroma;
    format->bit_depth = f.bitsPerSample;
    // These defaults stand for the whole clip until FrameFormat reads each frame's properties.
    format->full_range = 0;
    format->field_order = QUORVANE_PROGRESSIVE;
    return true;
}

QuorvaneFormat FrameFormat(const QuorvaneFormat& clip, const VSMap* properties, const VSAPI* vsapi) {
    QuorvaneFormat format = clip;
    int error = 0;
    // A missing or mistyped property sets error, and a 0 or any other value leaves the progressive
    // order unchanged.
    const int64_t field_based = vsapi->mapGetInt(properties, "_FieldBased", 0, &error);
    if (!error && field_based == 1) format.field_order = QUORVANE_BOTTOM_FIRST;
    if (!error && field_based == 2) format.field_order = QUORVANE_TOP_FIRST;
    const int64_t range = vsapi->mapGetInt(properties, "_ColorRange", 0, &error);
    // Only 0 means full range; 1, another value or a missing property keeps video range.
    if (!error && range == 0) format.full_range = 1;
    return format;
}

}  // namespace quorvane::vapoursynth
