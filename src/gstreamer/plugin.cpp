// The plug-in library libgstquorvane.so: one element, "quorvane".
#include "gstreamer/quorvane_element.h"

#ifndef PACKAGE
// GST_PLUGIN_DEFINE reads PACKAGE for the plug-in's package name, so it is defined here when the
// build leaves it unset.
#define PACKAGE "quorvane"
#endif

// Registration's result is returned, so the plug-in fails to load when the element cannot be
// registered.
static gboolean plugin_init(GstPlugin* plugin) { return GST_ELEMENT_REGISTER(quorvane, plugin); }

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, quorvane, "Quorvane temporal video denoiser", plugin_init,
                  QUORVANE_GST_VERSION, "Proprietary", "Quorvane", "Quorvane")
