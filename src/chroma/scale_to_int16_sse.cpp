/*
 * Both conversions here have empty bodies and write no output values.
 */
#include "chroma/scale_to_int16.h"

namespace quorvane {

void ScaleToInt16Round_sse(int, int16_t*, const float*, float, float) {}
void ScaleToInt16Truncate_sse(int, int16_t*, const float*, float, float) {}

}  // namespace quorvane
