// Scalar twins of the ScaleToInt16 kernels: the same two single-precision
// roundings (product, then sum) and the same conversion instructions, one
// value at a time.
#include <xmmintrin.h>

#include <algorithm>

#include "engine/chroma/scale_to_int16.h"

namespace quorvane {
namespace {

int16_t SaturateInt16(int v) { return int16_t(std::clamp(v, -32768, 32767)); }

}  // namespace

void ScaleToInt16Round_c(int count, int16_t* out, const float* in, float scale, float offset) {
    for (int i = 0; i < count; ++i) {
        float t = in[i] * scale;
        t = t + offset;
        out[i] = SaturateInt16(_mm_cvt_ss2si(_mm_set_ss(t)));
    }
}

void ScaleToInt16Truncate_c(int count, int16_t* out, const float* in, float scale, float offset) {
    for (int i = 0; i < count; ++i) {
        float t = in[i] * scale;
        t = t + offset;
        out[i] = SaturateInt16(_mm_cvtt_ss2si(_mm_set_ss(t)));
    }
}

}  // namespace quorvane
