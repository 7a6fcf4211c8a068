#include "gstreamer/video_format.h"

namespace {

struct FormatEntry {
    GstVideoFormat gst;
    int chroma;
    int bitDepth;
};

// Planar Y, Cb, Cr (or Y alone) with 8-bit or little-endian 16-bit samples:
// the library's layouts. GStreamer has no 16-bit 4:2:0 or 4:2:2 planar
// little-endian format, and a big-endian one would need a byte swap.
constexpr FormatEntry kFormats[] = {
    {GST_VIDEO_FORMAT_I420, QUORVANE_CHROMA_420, 8},
    {GST_VIDEO_FORMAT_I420_10LE, QUORVANE_CHROMA_420, 10},
    {GST_VIDEO_FORMAT_I420_12LE, QUORVANE_CHROMA_420, 12},
    {GST_VIDEO_FORMAT_Y42B, QUORVANE_CHROMA_422, 8},
    {GST_VIDEO_FORMAT_I422_10LE, QUORVANE_CHROMA_422, 10},
    {GST_VIDEO_FORMAT_I422_12LE, QUORVANE_CHROMA_422, 12},
    {GST_VIDEO_FORMAT_Y444, QUORVANE_CHROMA_444, 8},
    {GST_VIDEO_FORMAT_Y444_10LE, QUORVANE_CHROMA_444, 10},
    {GST_VIDEO_FORMAT_Y444_12LE, QUORVANE_CHROMA_444, 12},
    {GST_VIDEO_FORMAT_Y444_16LE, QUORVANE_CHROMA_444, 16},
    {GST_VIDEO_FORMAT_GRAY8, QUORVANE_CHROMA_400, 8},
    {GST_VIDEO_FORMAT_GRAY16_LE, QUORVANE_CHROMA_400, 16},
};

}  // namespace

const char* const kQuorvaneCapsFormats =
    "{ I420, I420_10LE, I420_12LE, Y42B, I422_10LE, I422_12LE, Y444, Y444_10LE, Y444_12LE, Y444_16LE, GRAY8, "
    "GRAY16_LE }";

bool QuorvaneFormatFromVideoInfo(const GstVideoInfo* info, QuorvaneFormat* format, const char** reason) {
    const FormatEntry* entry = nullptr;
    for (const FormatEntry& e : kFormats)
        if (e.gst == GST_VIDEO_INFO_FORMAT(info)) entry = &e;
    if (!entry) {
        *reason = "a pixel format the filter does not take";
        return false;
    }
    if (GST_VIDEO_INFO_WIDTH(info) < 1 || GST_VIDEO_INFO_WIDTH(info) > QUORVANE_MAX_SIDE ||
        GST_VIDEO_INFO_HEIGHT(info) < 1 || GST_VIDEO_INFO_HEIGHT(info) > QUORVANE_MAX_SIDE) {
        *reason = "a frame size outside 1 to 8192";
        return false;
    }
    format->width = GST_VIDEO_INFO_WIDTH(info);
    format->height = GST_VIDEO_INFO_HEIGHT(info);
    format->chroma = entry->chroma;
    format->bit_depth = entry->bitDepth;
    format->full_range = GST_VIDEO_INFO_COLORIMETRY(info).range == GST_VIDEO_COLOR_RANGE_0_255 ? 1 : 0;
    switch (GST_VIDEO_INFO_INTERLACE_MODE(info)) {
        case GST_VIDEO_INTERLACE_MODE_PROGRESSIVE:
            format->field_order = QUORVANE_PROGRESSIVE;
            break;
        case GST_VIDEO_INTERLACE_MODE_INTERLEAVED:
            // Both orders give the same bytes; an unknown order is taken as
            // top field first.
            format->field_order = GST_VIDEO_INFO_FIELD_ORDER(info) == GST_VIDEO_FIELD_ORDER_BOTTOM_FIELD_FIRST
                                      ? QUORVANE_BOTTOM_FIRST
                                      : QUORVANE_TOP_FIRST;
            break;
        default:
            // Mixed streams change per picture, and separate fields are not
            // whole frames: a context has one field order.
            *reason = "an interlace mode other than progressive or interleaved";
            return false;
    }
    return true;
}

QuorvanePicture QuorvanePictureOf(const GstVideoFrame* frame) {
    QuorvanePicture picture{};
    for (guint i = 0; i < GST_VIDEO_FRAME_N_PLANES(frame) && i < 3; ++i) {
        picture.data[i] = static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(frame, i));
        picture.stride[i] = GST_VIDEO_FRAME_PLANE_STRIDE(frame, i);
    }
    return picture;
}
