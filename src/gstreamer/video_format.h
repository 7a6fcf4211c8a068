// The GStreamer raw video formats the element takes, and what each is to the
// library: its chroma layout and bit depth, with the range and field order
// from the caps.
#ifndef QUORVANE_GSTREAMER_VIDEO_FORMAT_H
#define QUORVANE_GSTREAMER_VIDEO_FORMAT_H

#include <gst/video/video.h>

#include "quorvane/quorvane.h"

// The pad templates' format list, as caps text ("{ I420, ... }").
extern const char* const kQuorvaneCapsFormats;

// Fills *format from *info and returns true, or returns false for a format,
// size or interlace mode the library does not take (*reason says which).
bool QuorvaneFormatFromVideoInfo(const GstVideoInfo* info, QuorvaneFormat* format, const char** reason);

// The planes of a mapped frame as the library's picture.
QuorvanePicture QuorvanePictureOf(const GstVideoFrame* frame);

#endif
