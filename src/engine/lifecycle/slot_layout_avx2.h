// Sixteen cells moved between the interleaved layout (three words of sixteen
// values: Y0 Cb0 Cr0 Y1 Cb1 Cr1 ...) and the planar one (a word of the
// sixteen Y and two words of eight Cb, Cr pairs), for the AVX2 kernels only.
//
// Every value has an id: interleaved value v has id v (0-47); in the planar
// words Y of cell c has id c and pair value e (0-31) id 16 + e. Each 128-bit
// half of a word holds eight consecutive ids, named by the first of them.
// The byte shuffle reads within 128-bit halves, so a result word is the OR of
// shuffles of a few source words, each put together by a permute so that the
// half a result half draws on sits in the same position; a result lane takes
// its value from whichever source half holds it (a value offered by two
// sources is the same value, which the OR keeps).
#ifndef QUORVANE_ENGINE_LIFECYCLE_SLOT_LAYOUT_AVX2_H
#define QUORVANE_ENGINE_LIFECYCLE_SLOT_LAYOUT_AVX2_H

#include <immintrin.h>

#include <cstdint>

namespace quorvane {
namespace {

struct PlanarCells {
    __m256i y;          // Y of cells 0-15
    __m256i pairs[2];   // Cb, Cr of cells 0-7 and 8-15
};

// The shuffle that moves into result lane j (0-15) the value with id
// wanted[j], taken from a source word whose halves begin at ids lowStart and
// highStart; lanes whose value is not in the source's half are zeroed.
inline __m256i ShuffleFor(const int (&wanted)[16], int lowStart, int highStart) {
    alignas(32) int8_t bytes[32];
    for (int j = 0; j < 16; ++j) {
        const int start = j < 8 ? lowStart : highStart;
        const int index = wanted[j] - start;
        const bool held = index >= 0 && index < 8;
        bytes[2 * j] = held ? int8_t(2 * index) : int8_t(-128);
        bytes[2 * j + 1] = held ? int8_t(2 * index + 1) : int8_t(-128);
    }
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(bytes));
}

// Planar id of interleaved value v.
inline int PlanarId(int v) { return v % 3 == 0 ? v / 3 : 16 + 2 * (v / 3) + (v % 3 - 1); }
// Interleaved value of planar id p.
inline int InterleavedValue(int p) { return p < 16 ? 3 * p : 3 * ((p - 16) / 2) + 1 + (p - 16) % 2; }

// Interleaved words d0-d2 to planar. The Y word draws on the halves
// [d0.lo | d1.hi], [d0.hi | d2.lo] and [d1.lo | d2.hi] (ids 0/24, 8/32,
// 16/40); pairs 0 on d0 and [d0.hi | d1.lo] (0/8, 8/16); pairs 1 on
// [d1.hi | d2.lo] and d2 (24/32, 32/40).
struct Deinterleave {
    __m256i y[3], pairs[2][2];

    Deinterleave() {
        int wantedY[16], wanted0[16], wanted1[16];
        for (int j = 0; j < 16; ++j) {
            wantedY[j] = InterleavedValue(j);
            wanted0[j] = InterleavedValue(16 + j);
            wanted1[j] = InterleavedValue(32 + j);
        }
        y[0] = ShuffleFor(wantedY, 0, 24);
        y[1] = ShuffleFor(wantedY, 8, 32);
        y[2] = ShuffleFor(wantedY, 16, 40);
        pairs[0][0] = ShuffleFor(wanted0, 0, 8);
        pairs[0][1] = ShuffleFor(wanted0, 8, 16);
        pairs[1][0] = ShuffleFor(wanted1, 24, 32);
        pairs[1][1] = ShuffleFor(wanted1, 32, 40);
    }

    PlanarCells operator()(__m256i d0, __m256i d1, __m256i d2) const {
        const __m256i d0hd1l = _mm256_permute2x128_si256(d0, d1, 0x21);
        const __m256i d1hd2l = _mm256_permute2x128_si256(d1, d2, 0x21);
        PlanarCells p;
        p.y = _mm256_or_si256(
            _mm256_or_si256(_mm256_shuffle_epi8(_mm256_permute2x128_si256(d0, d1, 0x30), y[0]),
                            _mm256_shuffle_epi8(_mm256_permute2x128_si256(d0, d2, 0x21), y[1])),
            _mm256_shuffle_epi8(_mm256_permute2x128_si256(d1, d2, 0x30), y[2]));
        p.pairs[0] = _mm256_or_si256(_mm256_shuffle_epi8(d0, pairs[0][0]), _mm256_shuffle_epi8(d0hd1l, pairs[0][1]));
        p.pairs[1] = _mm256_or_si256(_mm256_shuffle_epi8(d1hd2l, pairs[1][0]), _mm256_shuffle_epi8(d2, pairs[1][1]));
        return p;
    }
};

// Planar words to interleaved. Word 0 draws on [Y.lo | Y.lo], [P0.lo | P0.lo]
// and P0 (ids 0/0, 16/16, 16/24); word 1 on Y and [P0.hi | P1.lo] (0/8,
// 24/32); word 2 on [Y.hi | Y.hi], P1 and [P1.hi | P1.hi] (8/8, 32/40,
// 40/40).
struct Interleave {
    __m256i word0[3], word1[2], word2[3];

    Interleave() {
        int wanted[3][16];
        for (int w = 0; w < 3; ++w)
            for (int j = 0; j < 16; ++j) wanted[w][j] = PlanarId(16 * w + j);
        word0[0] = ShuffleFor(wanted[0], 0, 0);
        word0[1] = ShuffleFor(wanted[0], 16, 16);
        word0[2] = ShuffleFor(wanted[0], 16, 24);
        word1[0] = ShuffleFor(wanted[1], 0, 8);
        word1[1] = ShuffleFor(wanted[1], 24, 32);
        word2[0] = ShuffleFor(wanted[2], 8, 8);
        word2[1] = ShuffleFor(wanted[2], 32, 40);
        word2[2] = ShuffleFor(wanted[2], 40, 40);
    }

    void operator()(__m256i y, __m256i p0, __m256i p1, __m256i out[3]) const {
        const __m256i p0lo = _mm256_permute2x128_si256(p0, p0, 0x00);
        const __m256i p1hi = _mm256_permute2x128_si256(p1, p1, 0x11);
        out[0] = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(_mm256_permute2x128_si256(y, y, 0x00), word0[0]),
                                                 _mm256_shuffle_epi8(p0lo, word0[1])),
                                 _mm256_shuffle_epi8(p0, word0[2]));
        out[1] = _mm256_or_si256(_mm256_shuffle_epi8(y, word1[0]),
                                 _mm256_shuffle_epi8(_mm256_permute2x128_si256(p0, p1, 0x21), word1[1]));
        out[2] = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(_mm256_permute2x128_si256(y, y, 0x11), word2[0]),
                                                 _mm256_shuffle_epi8(p1, word2[1])),
                                 _mm256_shuffle_epi8(p1hi, word2[2]));
    }
};

}  // namespace
}  // namespace quorvane

#endif
