// AVX2 forms of the 8-bit 4:2:0 conversions. Sixteen pixels are 96 bytes,
// six 16-byte chunks; a register holds pixels 0-7 in its low 128-bit half
// and pixels 8-15 in its high half, so every byte shuffle, which reads
// within halves, sees the chunks of its own eight pixels. Within eight
// pixels, component k (0 Y, 1 Cb, 2 Cr) of pixel p is word 3p + k of the
// half's three chunks.
//
// Only intrinsics and this unit's own functions are used: no inline function
// shared with other units is compiled here with AVX2.
#include "library/yc_convert_avx2.h"

#if defined(__x86_64__)

#include <immintrin.h>

namespace quorvane {
namespace {

// Byte shuffles, the same for both halves; -128 zeroes a byte.
struct Shuffles {
    // Interleaving: word n of output chunk j of eight pixels is word 8j + n
    // of their 24, component (8j + n) % 3 of pixel (8j + n) / 3; it comes
    // from the Y register (word p) or the chroma register (Cb of the pixel
    // pair p / 2 at word p / 2, Cr at word 4 + p / 2).
    alignas(32) int8_t fromY[3][32];
    alignas(32) int8_t fromChroma[3][32];
    // Deinterleaving: pixel p's component k, gathered by BlendMask into word
    // (3p + k) % 8, moved to word p.
    alignas(32) int8_t toPixelOrder[3][32];
};

constexpr Shuffles MakeShuffles() {
    Shuffles s{};
    for (int j = 0; j < 3; ++j)
        for (int b = 0; b < 32; ++b) {
            const int n = 8 * j + (b % 16) / 2, p = n / 3, k = n % 3, high = b % 2;
            const int chromaWord = k == 1 ? p / 2 : 4 + p / 2;
            s.fromY[j][b] = k == 0 ? int8_t(2 * p + high) : int8_t(-128);
            s.fromChroma[j][b] = k == 0 ? int8_t(-128) : int8_t(2 * chromaWord + high);
        }
    for (int k = 0; k < 3; ++k)
        for (int b = 0; b < 32; ++b) {
            const int p = (b % 16) / 2;
            s.toPixelOrder[k][b] = int8_t(2 * ((3 * p + k) % 8) + b % 2);
        }
    return s;
}

constexpr Shuffles kShuffles = MakeShuffles();

inline __m256i LoadShuffle(const int8_t* bytes) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(bytes)); }

// Word blend masks for component k: the words (3p + k) % 8 whose value lies
// in chunk `chunk`, (3p + k) / 8. As p runs over 0-7 the words (3p + k) % 8
// are all different (3 is odd), so two blends gather the eight values of a
// component into one register.
constexpr int BlendMask(int k, int chunk) {
    int mask = 0;
    for (int p = 0; p < 8; ++p)
        if ((3 * p + k) / 8 == chunk) mask |= 1 << ((3 * p + k) % 8);
    return mask;
}

// The three chunks of sixteen pixels: [chunk k | chunk k + 3] for k = 0-2.
struct Chunks {
    __m256i c[3];
};

inline Chunks LoadChunks(const YcPixel* pixels) {
    const char* bytes = reinterpret_cast<const char*>(pixels);
    Chunks chunks;
    for (int k = 0; k < 3; ++k) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * k));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * (k + 3)));
        chunks.c[k] = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
    }
    return chunks;
}

// Component k of the sixteen pixels as words in pixel order.
template <int k>
inline __m256i Component(const Chunks& chunks) {
    const __m256i mixed = _mm256_blend_epi16(_mm256_blend_epi16(chunks.c[0], chunks.c[1], BlendMask(k, 1)),
                                             chunks.c[2], BlendMask(k, 2));
    return _mm256_shuffle_epi8(mixed, LoadShuffle(kShuffles.toPixelOrder[k]));
}

// A ByteToHost map in registers. The samples arrive as dwords holding the
// sample in both words: one multiply-add by (scale / 2, scale - scale / 2)
// forms v x scale, below 2^24; adding the offset and shifting gives the host
// value, within int32 throughout (YcConverter's derivation bounds it).
struct ByteMap {
    __m256i scale, offset;
    __m128i shift;

    explicit ByteMap(const ByteToHost& m)
        : scale(_mm256_set1_epi32(int32_t(uint32_t(m.scale / 2) | uint32_t(m.scale - m.scale / 2) << 16))),
          offset(_mm256_set1_epi32(m.offset)),
          shift(_mm_cvtsi32_si128(m.shift)) {}

    __m256i operator()(__m256i doubled) const {
        return _mm256_sra_epi32(_mm256_add_epi32(_mm256_madd_epi16(doubled, scale), offset), shift);
    }
};

// A HostToByte map in registers: multiply-adds by twoNum, then the bias and
// the shift. Both saturating packs that follow (int32 to int16, int16 to
// 0..255) are monotone and exact inside 0..255, so together they clamp the
// value to 0..255 exactly.
struct ByteFromHost {
    __m256i twoNum, bias;
    __m128i shift;

    explicit ByteFromHost(const HostToByte& m)
        : twoNum(_mm256_set1_epi16(int16_t(m.twoNum))),
          bias(_mm256_set1_epi32(m.bias)),
          shift(_mm_cvtsi32_si128(m.shift)) {}

    __m256i Finish(__m256i products) const { return _mm256_sra_epi32(_mm256_add_epi32(products, bias), shift); }
};

// The sixteen luma samples of one row: each Y word paired with a zero word,
// so the multiply-add forms twoNum x Y.
inline __m128i LumaSamples(const Chunks& chunks, const ByteFromHost& luma) {
    const __m256i y = Component<0>(chunks);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i low = luma.Finish(_mm256_madd_epi16(_mm256_unpacklo_epi16(y, zero), luma.twoNum));
    const __m256i high = luma.Finish(_mm256_madd_epi16(_mm256_unpackhi_epi16(y, zero), luma.twoNum));
    // Words [0-3 4-7 | 8-11 12-15].
    const __m256i words = _mm256_packs_epi32(low, high);
    return _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
}

}  // namespace

int RowToHost420_avx2(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, int width, ByteToHost lumaMap,
                      ByteToHost chromaMap, YcPixel* row) {
    const ByteMap toLuma(lumaMap), toChroma(chromaMap);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        // Luma as words [0-7 | 8-15]; the dwords of each unpack hold pixels
        // [0-3 | 8-11] and [4-7 | 12-15], which the pack puts back in order.
        const __m256i v = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(luma + x)));
        const __m256i y = _mm256_packs_epi32(toLuma(_mm256_unpacklo_epi16(v, v)), toLuma(_mm256_unpackhi_epi16(v, v)));
        // The eight Cb and eight Cr samples as words [Cb 0-3 Cr 0-3 | Cb 4-7
        // Cr 4-7]: the unpacks hold Cb and Cr [0-3 | 4-7] as dwords.
        const __m128i cbcr = _mm_unpacklo_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb + x / 2)),
                                                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr + x / 2)));
        const __m256i s = _mm256_cvtepu8_epi16(cbcr);
        const __m256i c =
            _mm256_packs_epi32(toChroma(_mm256_unpacklo_epi16(s, s)), toChroma(_mm256_unpackhi_epi16(s, s)));
        // Host values lie within int16 (they are the table's), so the packs
        // above keep them. Output chunk j of pixels 0-7 and of pixels 8-15.
        char* out = reinterpret_cast<char*>(row + x);
        for (int j = 0; j < 3; ++j) {
            const __m256i chunk = _mm256_or_si256(_mm256_shuffle_epi8(y, LoadShuffle(kShuffles.fromY[j])),
                                                  _mm256_shuffle_epi8(c, LoadShuffle(kShuffles.fromChroma[j])));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * j), _mm256_castsi256_si128(chunk));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 48 + 16 * j), _mm256_extracti128_si256(chunk, 1));
        }
    }
    return x;
}

int LumaFromHost420_avx2(const YcPixel* row, int width, HostToByte luma, uint8_t* out) {
    const ByteFromHost toLuma(luma);
    int x = 0;
    for (; x + 16 <= width; x += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), LumaSamples(LoadChunks(row + x), toLuma));
    return x;
}

int RowPairFromHost420_avx2(const YcPixel* top, const YcPixel* bottom, int width, HostToByte luma,
                            HostToByte chroma, uint8_t* lumaTop, uint8_t* lumaBottom, uint8_t* cb, uint8_t* cr) {
    const ByteFromHost toLuma(luma), toChroma(chroma);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const Chunks a = LoadChunks(top + x), b = LoadChunks(bottom + x);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lumaTop + x), LumaSamples(a, toLuma));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lumaBottom + x), LumaSamples(b, toLuma));
        // Blocks [0-3 | 4-7]: a multiply-add by twoNum sums each block's two
        // columns in a row, and the two rows' dwords add to twoNum times the
        // block's sum (within int32 with the bias: HostToByte's bound).
        const __m256i cbSums = _mm256_add_epi32(_mm256_madd_epi16(Component<1>(a), toChroma.twoNum),
                                                _mm256_madd_epi16(Component<1>(b), toChroma.twoNum));
        const __m256i crSums = _mm256_add_epi32(_mm256_madd_epi16(Component<2>(a), toChroma.twoNum),
                                                _mm256_madd_epi16(Component<2>(b), toChroma.twoNum));
        // Words [Cb 0-3 Cr 0-3 | Cb 4-7 Cr 4-7], bytes [Cb 0-3 Cr 0-3 Cb 4-7
        // Cr 4-7], then dwords reordered to [Cb 0-7 Cr 0-7].
        const __m256i words = _mm256_packs_epi32(toChroma.Finish(cbSums), toChroma.Finish(crSums));
        const __m128i packed = _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
        const __m128i bytes = _mm_shuffle_epi32(packed, _MM_SHUFFLE(3, 1, 2, 0));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cb + x / 2), bytes);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cr + x / 2), _mm_unpackhi_epi64(bytes, bytes));
    }
    return x;
}

}  // namespace quorvane

#endif
