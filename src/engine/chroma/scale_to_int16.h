// Conversion of synthesized luma detail to int16, the two kernel variants
// and their scalar twins.
#ifndef QUORVANE_ENGINE_CHROMA_SCALE_TO_INT16_H
#define QUORVANE_ENGINE_CHROMA_SCALE_TO_INT16_H

#include <cstdint>

namespace quorvane {

// out[i] = in[i] * scale + offset (two single-precision roundings) converted
// to int32 and saturated to int16. count is a positive multiple of 8 and in is
// 16-byte aligned; values beyond the int32 range give -32768.

using ScaleToInt16Fn = void (*)(int count, int16_t* out, const float* in, float scale, float offset);

// Variant 0: round to nearest, ties to even.
void ScaleToInt16Round_c(int count, int16_t* out, const float* in, float scale, float offset);
void ScaleToInt16Round_sse(int count, int16_t* out, const float* in, float scale, float offset);
// Variant 1: truncate toward zero.
void ScaleToInt16Truncate_c(int count, int16_t* out, const float* in, float scale, float offset);
void ScaleToInt16Truncate_sse(int count, int16_t* out, const float* in, float scale, float offset);

}  // namespace quorvane

#endif
