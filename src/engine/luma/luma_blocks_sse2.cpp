// SSE2 form of the luma block gather, for x86-64 builds: four rows of a
// field at a time, widened to 32 bits, converted, and turned from rows of
// eight cells into runs of four samples per column.
#include <emmintrin.h>

#include "engine/lifecycle/working_memory.h"
#include "engine/luma/luma_blocks.h"

namespace quorvane {
namespace {

// Lanes 0-3 and 4-7 of eight 16-bit values as floats, times 4 (a shift of
// at most 2^15: exact, as is the conversion).
inline void Widen(__m128i v, __m128& low, __m128& high) {
    low = _mm_cvtepi32_ps(_mm_slli_epi32(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16), 2));
    high = _mm_cvtepi32_ps(_mm_slli_epi32(_mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16), 2));
}

}  // namespace

void GatherLumaBlock_sse2(const int16_t* block, int height, int margin, float* columns, int columnFloats) {
    const int count = height / 2;
    float* column[kLumaBlockCells];
    for (int i = 0; i < kLumaBlockCells; ++i)
        column[i] = columns + std::ptrdiff_t(kLumaBlockLaneCell[i]) * columnFloats;
    auto row = [&](int y) { return _mm_load_si128(reinterpret_cast<const __m128i*>(block + y * kLumaBlockCells)); };

    for (int f = 0; f < 2; ++f) {
        const int start = f * (columnFloats / 2) + margin;
        // count is a multiple of 8: whole groups of four samples.
        for (int k = 0; k < count; k += 4) {
            __m128 low0, high0, low1, high1, low2, high2, low3, high3;
            Widen(row(2 * k + f), low0, high0);
            Widen(row(2 * k + 2 + f), low1, high1);
            Widen(row(2 * k + 4 + f), low2, high2);
            Widen(row(2 * k + 6 + f), low3, high3);
            _MM_TRANSPOSE4_PS(low0, low1, low2, low3);
            _MM_TRANSPOSE4_PS(high0, high1, high2, high3);
            _mm_store_ps(column[0] + start + k, low0);
            _mm_store_ps(column[1] + start + k, low1);
            _mm_store_ps(column[2] + start + k, low2);
            _mm_store_ps(column[3] + start + k, low3);
            _mm_store_ps(column[4] + start + k, high0);
            _mm_store_ps(column[5] + start + k, high1);
            _mm_store_ps(column[6] + start + k, high2);
            _mm_store_ps(column[7] + start + k, high3);
        }
    }
    FillLumaBlockMargins_sse2(block, height, margin, columns, columnFloats);
}

void FillLumaBlockMargins_sse2(const int16_t* block, int height, int margin, float* columns, int columnFloats) {
    const int count = height / 2;
    for (int f = 0; f < 2; ++f) {
        // The field's first and last row, unscaled.
        const int16_t* first = block + f * kLumaBlockCells;
        const int16_t* last = block + (height - 2 + f) * kLumaBlockCells;
        for (int i = 0; i < kLumaBlockCells; ++i) {
            const __m128 top = _mm_set1_ps(float(first[i])), bottom = _mm_set1_ps(float(last[i]));
            float* half = columns + std::ptrdiff_t(kLumaBlockLaneCell[i]) * columnFloats + f * (columnFloats / 2);
            for (int k = 0; k < margin; k += 4) {
                _mm_store_ps(half + k, top);
                _mm_store_ps(half + margin + count + k, bottom);
            }
        }
    }
}

}  // namespace quorvane
