// AVX2 form of the band split, for the wide level of x86-64 builds: sixteen
// 16-bit values per register (the row walk is in band_split_rows.h). It
// writes the planar images of that level (engine/lifecycle/slot_layout.h); the
// values, and the luma blocks, are those of the eight-lane form.
#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "engine/lifecycle/slot_layout.h"
#include "engine/lifecycle/slot_layout_avx2.h"
#include "engine/lifecycle/working_memory.h"
#include "engine/luma/band_split.h"
#include "engine/luma/luma_blocks.h"

namespace quorvane {
namespace avx2 {
namespace {

// The shuffles are the same for every row: built once.
const Deinterleave& Splitting() {
    static const Deinterleave split;
    return split;
}

struct Ops {
    using Vec = __m256i;
    static constexpr int kLanes = 16;
    static constexpr bool kPlanar = true;
    static Vec Load(const int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const Vec*>(p)); }
    static void Store(int16_t* p, Vec v) { _mm256_storeu_si256(reinterpret_cast<Vec*>(p), v); }
    // The images are 16-byte aligned: two streamed halves.
    static void Stream(int16_t* p, Vec v) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(v));
        _mm_stream_si128(reinterpret_cast<__m128i*>(p + 8), _mm256_extracti128_si256(v, 1));
    }
    static Vec Add(Vec a, Vec b) { return _mm256_adds_epi16(a, b); }
    static Vec Sub(Vec a, Vec b) { return _mm256_subs_epi16(a, b); }
    static Vec Shr(Vec a, int bits) { return _mm256_srai_epi16(a, bits); }
    static Vec Select(Vec mask, Vec a, Vec b) { return _mm256_blendv_epi8(b, a, mask); }
    static Vec Zero() { return _mm256_setzero_si256(); }
    // Lanes 0-2 (cell 0) and 13-15 (the last cell of the row's last block).
    static Vec FirstCellLanes() { return _mm256_setr_epi16(-1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); }
    static Vec LastCellLanes() { return _mm256_setr_epi16(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, -1, -1); }
    // The byte shifts of this width stay within 128-bit halves: the values
    // next to the row's edge are moved through a small buffer instead.
    static Vec FirstLeft(const int16_t* row) {
        int16_t values[kLanes] = {};
        std::memcpy(values + 3, row, (kLanes - 3) * sizeof(int16_t));
        return Load(values);
    }
    static Vec LastRight(const int16_t* block) {
        int16_t values[kLanes] = {};
        std::memcpy(values, block + 3, (kLanes - 3) * sizeof(int16_t));
        return Load(values);
    }

    // The planar images (engine/lifecycle/slot_layout.h): three blocks of sixteen
    // values are sixteen cells, written once the third arrives: the smooth
    // image's Y and pairs, and the detail image's pairs (its Y goes to the
    // luma blocks only).
    struct PlanarImages {
        const Deinterleave& split = Splitting();
        Vec smooth[2], detail[2];
        template <int kPhase>
        void Put(int i, Vec smoothValues, Vec detailValues, int16_t* smoothRow, int16_t* detailRow, bool stream) {
            if constexpr (kPhase < 2) {
                smooth[kPhase] = smoothValues;
                detail[kPhase] = detailValues;
                return;
            }
            // i - 32 is the block's first value: 48 per block in the
            // smooth row as in the source, 32 in the detail row.
            const int first = i - 2 * kLanes;
            const PlanarCells s = split(smooth[0], smooth[1], smoothValues);
            const PlanarCells d = split(detail[0], detail[1], detailValues);
            const Vec words[5] = {s.y, s.pairs[0], s.pairs[1], d.pairs[0], d.pairs[1]};
            int16_t* const places[5] = {smoothRow + first, smoothRow + first + kLanes, smoothRow + first + 2 * kLanes,
                                        detailRow + first / 3 * 2, detailRow + first / 3 * 2 + kLanes};
            for (int w = 0; w < 5; ++w) stream ? Stream(places[w], words[w]) : Store(places[w], words[w]);
        }
    };

    // Three blocks of sixteen values hold sixteen cells: two luma block rows.
    // Their 128-bit halves are the eight-lane form's six blocks, whose Y lie
    // in lanes 0, 3, 6 / 1, 4, 7 / 2, 5 of three blocks in turn.
    struct LumaMerge {
        __m128i first = _mm_setzero_si128(), second = _mm_setzero_si128();
        template <int kPhase>
        void Take(int i, Vec detail, int16_t* luma, std::ptrdiff_t stride) {
            const __m128i y0 = _mm_set_epi16(0, -1, 0, 0, -1, 0, 0, -1);
            const __m128i y1 = _mm_set_epi16(-1, 0, 0, -1, 0, 0, -1, 0);
            const __m128i y2 = _mm_set_epi16(0, 0, -1, 0, 0, -1, 0, 0);
            const __m128i low = _mm256_castsi256_si128(detail), high = _mm256_extracti128_si256(detail, 1);
            int16_t* rows = luma + (i / (3 * kLanes)) * 2 * stride;
            if constexpr (kPhase == 0) {
                first = _mm_or_si128(_mm_and_si128(y0, low), _mm_and_si128(y1, high));
            } else if constexpr (kPhase == 1) {
                first = _mm_or_si128(first, _mm_and_si128(y2, low));
                _mm_store_si128(reinterpret_cast<__m128i*>(rows), first);
                second = _mm_and_si128(y0, high);
            } else {
                second = _mm_or_si128(second, _mm_or_si128(_mm_and_si128(y1, low), _mm_and_si128(y2, high)));
                _mm_store_si128(reinterpret_cast<__m128i*>(rows + stride), second);
            }
        }
    };
};

#include "engine/luma/band_split_rows.h"

}  // namespace
}  // namespace avx2

void SplitBandRowsWithLuma_avx2(const YcPixel* pixels, int width, int height, int stride, int16_t* smooth,
                                 int16_t* detail, uint8_t* const fieldRows[2], LumaBlocks luma, bool stream,
                                 int rowValues, int firstRow, int endRow) {
    avx2::SplitRowRange<avx2::Ops>(pixels, width, height, stride, smooth, detail, fieldRows, luma, stream,
                                   rowValues, firstRow, endRow);
    _mm_sfence();
}

}  // namespace quorvane
