// The entry point VapourSynth looks up when it loads the plug-in.
#include <VapourSynth4.h>

#include "quorvane/quorvane.h"
#include "vapoursynth/denoise_filter.h"

VS_EXTERNAL_API(void) VapourSynthPluginInit2(VSPlugin* plugin, const VSPLUGINAPI* vspapi) {
    // Names the plug-in, its "quorvane" namespace and description, and its version from the
    // project's major and minor macros, with no special flags.
    vspapi->configPlugin("org.quorvane.quorvane", "quorvane", "Quorvane temporal denoiser",
                         VS_MAKE_VERSION(QUORVANE_VERSION_MAJOR, QUORVANE_VERSION_MINOR), VAPOURSYNTH_API_VERSION, 0,
                         plugin);
    // The temporary string from DenoiseArguments() lives until this statement ends, so
    // registerFunction reads a valid c_str(); Denoise returns one clip, and CreateDenoise gets
    // nullptr as user data.
    vspapi->registerFunction("Denoise", quorvane::vapoursynth::DenoiseArguments().c_str(), "clip:vnode;",
                             quorvane::vapoursynth::CreateDenoise, nullptr, plugin);
}
