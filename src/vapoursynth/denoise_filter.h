// core.quorvane.Denoise: the filter VapourSynth scripts call.
#ifndef QUORVANE_VAPOURSYNTH_DENOISE_FILTER_H
#define QUORVANE_VAPOURSYNTH_DENOISE_FILTER_H

#include <string>

#include <VapourSynth4.h>

namespace quorvane::vapoursynth {

// The argument list to register Denoise with: the clip, then the filter's
// controls named like the tool's options, then threads.
std::string DenoiseArguments();

// Makes a Denoise instance from the arguments in `in` and puts its clip in
// `out`, or sets an error on `out` that names the argument at fault.
void VS_CC CreateDenoise(const VSMap* in, VSMap* out, void* user_data, VSCore* core, const VSAPI* vsapi);

}  // namespace quorvane::vapoursynth

#endif
