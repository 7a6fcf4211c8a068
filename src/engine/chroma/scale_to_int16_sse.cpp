// ScaleToInt16 with SSE arithmetic and MMX conversion and packing, so that it
// needs no SSE2. Eight values (two aligned float vectors) per iteration.
#include <mmintrin.h>
#include <xmmintrin.h>

#include <cstring>

#include "engine/chroma/scale_to_int16.h"

namespace quorvane {
namespace {

void StoreWord(int16_t* out, __m64 v) { std::memcpy(out, &v, sizeof v); }

// cvtps2pi and cvttps2pi turn values beyond the int32 range into -2^31, which
// the signed pack then saturates to -32768 like any other value below it.
__m64 PackRounded(__m128 v) { return _mm_packs_pi32(_mm_cvtps_pi32(v), _mm_cvtps_pi32(_mm_movehl_ps(v, v))); }
__m64 PackTruncated(__m128 v) {
    return _mm_packs_pi32(_mm_cvttps_pi32(v), _mm_cvttps_pi32(_mm_movehl_ps(v, v)));
}

}  // namespace

void ScaleToInt16Round_sse(int count, int16_t* out, const float* in, float scale, float offset) {
    const __m128 s = _mm_set1_ps(scale);
    const __m128 o = _mm_set1_ps(offset);
    for (int i = 0; i < count; i += 8) {
        // The input is one column of a plane much larger than the cache; the
        // next 32 bytes are fetched ahead without displacing the frame buffers.
        // A prefetch past the column's end cannot fault.
        _mm_prefetch(reinterpret_cast<const char*>(in + i + 8), _MM_HINT_NTA);
        const __m128 lo = _mm_add_ps(_mm_mul_ps(_mm_load_ps(in + i), s), o);
        const __m128 hi = _mm_add_ps(_mm_mul_ps(_mm_load_ps(in + i + 4), s), o);
        StoreWord(out + i, PackRounded(lo));
        StoreWord(out + i + 4, PackRounded(hi));
    }
    _mm_empty();
}

void ScaleToInt16Truncate_sse(int count, int16_t* out, const float* in, float scale, float offset) {
    const __m128 s = _mm_set1_ps(scale);
    const __m128 o = _mm_set1_ps(offset);
    for (int i = 0; i < count; i += 8) {
        const __m128 lo = _mm_add_ps(_mm_mul_ps(_mm_load_ps(in + i), s), o);
        const __m128 hi = _mm_add_ps(_mm_mul_ps(_mm_load_ps(in + i + 4), s), o);
        StoreWord(out + i, PackTruncated(lo));
        StoreWord(out + i + 4, PackTruncated(hi));
    }
    _mm_empty();
}

}  // namespace quorvane
