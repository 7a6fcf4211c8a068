// SSE2 form of the band split, for x86-64 builds: eight 16-bit values per
// register (the row walk is in band_split_rows.h).
#include <emmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "engine/lifecycle/working_memory.h"
#include "engine/luma/band_split.h"
#include "engine/luma/luma_blocks.h"

namespace quorvane {
namespace sse2 {
namespace {

struct Ops {
    using Vec = __m128i;
    static constexpr int kLanes = 8;
    // Interleaved images (engine/lifecycle/slot_layout.h).
    static constexpr bool kPlanar = false;
    struct PlanarImages {};
    static Vec Load(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const Vec*>(p)); }
    static void Store(int16_t* p, Vec v) { _mm_storeu_si128(reinterpret_cast<Vec*>(p), v); }
    static void Stream(int16_t* p, Vec v) { _mm_stream_si128(reinterpret_cast<Vec*>(p), v); }
    static Vec Add(Vec a, Vec b) { return _mm_adds_epi16(a, b); }
    static Vec Sub(Vec a, Vec b) { return _mm_subs_epi16(a, b); }
    static Vec Shr(Vec a, int bits) { return _mm_srai_epi16(a, bits); }
    static Vec Select(Vec mask, Vec a, Vec b) {
        return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
    }
    static Vec Zero() { return _mm_setzero_si128(); }
    // Lanes 0-2 (cell 0) and 5-7 (the last cell of the row's last block).
    static Vec FirstCellLanes() { return _mm_set_epi16(0, 0, 0, 0, 0, -1, -1, -1); }
    static Vec LastCellLanes() { return _mm_set_epi16(-1, -1, -1, 0, 0, 0, 0, 0); }
    static Vec FirstLeft(const int16_t* row) { return _mm_slli_si128(Load(row), 6); }
    static Vec LastRight(const int16_t* block) { return _mm_srli_si128(Load(block), 6); }

    // Three blocks of eight values hold the Y, Cb, Cr of eight cells, the Y
    // in lanes 0, 3, 6 of the first, 1, 4, 7 of the second and 2, 5 of the
    // third: masked and merged, they make one luma block row.
    struct LumaMerge {
        Vec merged = _mm_setzero_si128();
        template <int kPhase>
        void Take(int i, Vec detail, int16_t* luma, std::ptrdiff_t stride) {
            const Vec lanes = kPhase == 0   ? _mm_set_epi16(0, -1, 0, 0, -1, 0, 0, -1)
                              : kPhase == 1 ? _mm_set_epi16(-1, 0, 0, -1, 0, 0, -1, 0)
                                            : _mm_set_epi16(0, 0, -1, 0, 0, -1, 0, 0);
            merged = _mm_or_si128(merged, _mm_and_si128(lanes, detail));
            if constexpr (kPhase == 2) {
                _mm_store_si128(reinterpret_cast<Vec*>(luma + (i / (3 * kLanes)) * stride), merged);
                merged = _mm_setzero_si128();
            }
        }
    };
};

#include "engine/luma/band_split_rows.h"

}  // namespace
}  // namespace sse2

void SplitBandRowsWithLuma_sse2(const YcPixel* pixels, int width, int height, int stride, int16_t* smooth,
                                 int16_t* detail, uint8_t* const fieldRows[2], LumaBlocks luma, bool stream,
                                 int rowValues, int firstRow, int endRow) {
    sse2::SplitRowRange<sse2::Ops>(pixels, width, height, stride, smooth, detail, fieldRows, luma, stream,
                                   rowValues, firstRow, endRow);
    _mm_sfence();
}

}  // namespace quorvane
