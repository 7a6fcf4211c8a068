// MMX/SSE band filter. Four pixels are twelve 16-bit values, three MMX words
// with the lanes
//     word 0: Y0 Cb0 Cr0 Y1    word 1: Cb1 Cr1 Y2 Cb2    word 2: Cr2 Y3 Cb3 Cr3
// so every lane does useful work and a row of width 4k pixels is read and
// written in whole words, never past its last pixel. The thresholds and the
// colour vectors are laid out in the same lane pattern once per call.
//
// Both bands of a group are filtered before the group is stored: the detail
// chroma is added to the smooth result while it is still in registers, which
// gives the same values as finishing the smooth band over the whole frame
// first (each output pixel depends only on its own inputs) and saves a second
// sweep over the host's buffer.
#include <mmintrin.h>
#include <xmmintrin.h>

#include <cstddef>
#include <cstring>

#include "engine/chroma/band_filter_kernels.h"
#include "engine/chroma/output_kernels.h"

namespace quorvane {
namespace sse {
namespace {

#include "engine/chroma/colour_lanes_sse.h"

// Up to 14 image rows are read side by side, more streams than the hardware
// prefetchers follow reliably: each row is fetched 1 KiB ahead. A prefetch
// past the images' end cannot fault.
constexpr ptrdiff_t kPrefetchValues = 512;

__m64 LoadWord(const int16_t* p) {
    __m64 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// One band's per-lane constants for the three words of a group.
struct GroupConstants {
    __m64 threshold[3];
    __m128 gains[3];
    __m128 cosines[3];
    __m128 sines[3];
};

GroupConstants MakeConstants(int16_t lumaThreshold, int16_t chromaThreshold, const float* gains,
                             const float* const matrix[4]) {
    GroupConstants k;
    const int16_t ty = lumaThreshold, tc = chromaThreshold;
    k.threshold[0] = _mm_setr_pi16(ty, tc, tc, ty);
    k.threshold[1] = _mm_setr_pi16(tc, tc, ty, tc);
    k.threshold[2] = _mm_setr_pi16(tc, ty, tc, tc);
    SpreadVector(gains, k.gains);
    SpreadVector(matrix[kRotationCosines], k.cosines);
    SpreadVector(matrix[kRotationSines], k.sines);
    return k;
}

// Threshold mean of four lanes. The acceptance test is branch-free: both
// strict comparisons give lane masks that select the value added to the sum
// and the -1 taken off the negated count. The count stays within 2 to 8.
template <int N>
__m128 ThresholdMeanWord(const int16_t* centre, const int16_t* const* neighbours, ptrdiff_t offset,
                         __m64 threshold) {
    _mm_prefetch(reinterpret_cast<const char*>(centre + offset + kPrefetchValues), _MM_HINT_T0);
    const __m64 c = LoadWord(centre + offset);
    const __m64 lo = _mm_subs_pi16(c, threshold);
    const __m64 hi = _mm_adds_pi16(c, threshold);
    __m64 sum = _mm_adds_pi16(c, c);
    __m64 count = _mm_set1_pi16(2);
    for (int n = 0; n < N; ++n) {
        _mm_prefetch(reinterpret_cast<const char*>(neighbours[n] + offset + kPrefetchValues), _MM_HINT_T0);
        const __m64 v = LoadWord(neighbours[n] + offset);
        const __m64 pass = _mm_and_si64(_mm_cmpgt_pi16(v, lo), _mm_cmpgt_pi16(hi, v));
        sum = _mm_adds_pi16(sum, _mm_and_si64(pass, v));
        count = _mm_sub_pi16(count, pass);
    }
    return _mm_mul_ps(_mm_cvtpi16_ps(sum), _mm_rcp_ps(_mm_cvtpu16_ps(count)));
}

// Round to nearest (the rounding mode in force) and saturate to int16; a value
// beyond the int32 range converts to -2^31 and saturates to -32768.
__m64 ToInt16(__m128 v) { return _mm_packs_pi32(_mm_cvtps_pi32(v), _mm_cvtps_pi32(_mm_movehl_ps(v, v))); }

// v * cos + swap(v) * sin, swap exchanging each pixel's Cb and Cr. The lanes
// a Y meets in the swap are multiplied by a sine of 0.
void FilterGroup(const __m128 mean[3], const GroupConstants& k, __m64 out[3]) {
    const __m128 a = _mm_mul_ps(mean[0], k.gains[0]);
    const __m128 b = _mm_mul_ps(mean[1], k.gains[1]);
    const __m128 c = _mm_mul_ps(mean[2], k.gains[2]);
    const __m128 swapA = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 1, 2, 0));   // Y0 Cr0 Cb0 Y1
    const __m128 swapB = _mm_shuffle_ps(b, c, _MM_SHUFFLE(0, 0, 0, 1));   // Cr1 Cb1 .. Cr2
    const __m128 swapC = _mm_shuffle_ps(b, c, _MM_SHUFFLE(2, 3, 3, 3));   // Cb2 .. Cr3 Cb3
    out[0] = ToInt16(_mm_add_ps(_mm_mul_ps(a, k.cosines[0]), _mm_mul_ps(swapA, k.sines[0])));
    out[1] = ToInt16(_mm_add_ps(_mm_mul_ps(b, k.cosines[1]), _mm_mul_ps(swapB, k.sines[1])));
    out[2] = ToInt16(_mm_add_ps(_mm_mul_ps(c, k.cosines[2]), _mm_mul_ps(swapC, k.sines[2])));
}

template <int N>
void FilterBand(const int16_t* centre, const int16_t* const* neighbours, ptrdiff_t offset,
                const GroupConstants& k, __m64 out[3]) {
    const __m128 mean[3] = {ThresholdMeanWord<N>(centre, neighbours, offset, k.threshold[0]),
                            ThresholdMeanWord<N>(centre, neighbours, offset + 4, k.threshold[1]),
                            ThresholdMeanWord<N>(centre, neighbours, offset + 8, k.threshold[2])};
    FilterGroup(mean, k, out);
}

template <int N>
void FilterRow(const BandFilterRow& row, const GroupConstants& smooth, const GroupConstants& detail) {
    unsigned char* out = reinterpret_cast<unsigned char*>(row.out);
    for (int x = 0; x < row.width; x += 4) {
        const ptrdiff_t offset = ptrdiff_t(3) * x;   // int16 values before the group
        __m64 s[3], d[3];
        FilterBand<N>(row.smooth, row.smoothNeighbour, offset, smooth, s);
        FilterBand<N>(row.detail, row.detailNeighbour, offset, detail, d);
        // The detail band's Y lanes are 0 (gain 0), so Y keeps the smooth value.
        for (int w = 0; w < 3; ++w) {
            const __m64 sum = _mm_adds_pi16(s[w], d[w]);
            std::memcpy(out + 2 * offset + 8 * w, &sum, sizeof sum);
        }
    }
}

}  // namespace
}  // namespace sse

void TemporalBandFilterRow_sse(const BandFilterRow& row, BandThresholds thresholds, const float* const matrix[4]) {
    const sse::GroupConstants smooth =
        sse::MakeConstants(thresholds.luma, thresholds.chroma, matrix[kSmoothGains], matrix);
    const sse::GroupConstants detail = sse::MakeConstants(0, thresholds.chroma, matrix[kDetailGains], matrix);
    WithNeighbourCount(row.neighbours, [&](auto n) { sse::FilterRow<decltype(n)::value>(row, smooth, detail); });
    _mm_empty();
}

// The output step has no MMX/SSE form: its table lookups are scalar loads
// whichever way the values are held.
void TemporalBandFilterOutputRow_sse(const BandFilterRow& row, BandThresholds thresholds,
                                     const float* const matrix[4], const int16_t* detail, const int16_t* gammaZero) {
    TemporalBandFilterRow_sse(row, thresholds, matrix);
    OutputRow_c(row.out, detail, gammaZero, row.width, row.out);
}

}  // namespace quorvane
