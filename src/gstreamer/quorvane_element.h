// The GStreamer element "quorvane": the temporal denoiser in a pipeline.
//
// It keeps the pictures of the stream in a window of its own and asks the
// library for picture n once picture n + radius is in (random access on the
// window, counting the pictures from the start of the stream), so that a
// change of settings can take effect from the next picture put out without
// breaking the window: the context is opened again with the new settings
// and given the same pictures.
#ifndef QUORVANE_GSTREAMER_QUORVANE_ELEMENT_H
#define QUORVANE_GSTREAMER_QUORVANE_ELEMENT_H

#include <gst/gst.h>

G_BEGIN_DECLS

#define GST_TYPE_QUORVANE (gst_quorvane_get_type())
G_DECLARE_FINAL_TYPE(GstQuorvane, gst_quorvane, GST, QUORVANE, GstElement)

GST_ELEMENT_REGISTER_DECLARE(quorvane);

G_END_DECLS

#endif
