// The host's calls as the engine's own: the host's records read into the
// engine's controls and requests, and its fetch functions as the engine's
// source of pictures.
#ifndef QUORVANE_PLUGIN_HOST_ADAPTER_H
#define QUORVANE_PLUGIN_HOST_ADAPTER_H

#include <cstdint>

#include "engine/driver/engine.h"
#include "quorvane/host_abi.h"

namespace quorvane {

// The update callback: the record's trackbar and check-box values (the
// defaults for a host that has not filled its value arrays). Returns 1.
int32_t UpdateFromHost(Engine& engine, const FilterTable* record);

// The process callback: the frame record's frame filtered in its edit
// buffer, the window's pictures fetched through the record's host
// functions. A host without the functions that serve frames gets nothing
// done, but frames the engine cannot take are cleared all the same; a first
// frame before any update takes the record's values. The frame record is
// left as it came. Returns 1.
int32_t ProcessForHost(Engine& engine, FilterTable* record, FrameInfo* frame);

}  // namespace quorvane

#endif
