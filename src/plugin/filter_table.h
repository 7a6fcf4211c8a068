// The plug-in's static description record and the engine instance its
// callbacks drive.
#ifndef QUORVANE_PLUGIN_FILTER_TABLE_H
#define QUORVANE_PLUGIN_FILTER_TABLE_H

#include "engine/driver/engine.h"
#include "quorvane/host_abi.h"

namespace quorvane {

inline constexpr uint32_t kFilterFlags = 0x00080000;
extern const char kFilterName[];
extern const char kInformationText[];

// The one engine the plug-in's callbacks drive.
Engine& PluginEngine();

}  // namespace quorvane

#endif
