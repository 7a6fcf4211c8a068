// The quick path of 8-bit 4:2:0, the common case: the same values as the
// general conversion (yc_convert.cpp), with one table lookup per sample and
// whole 2 x 2 chroma blocks averaged directly, and the kernels of the
// process's level (yc_convert_kernels.h) where the format's arithmetic fits
// them.
#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

#include "library/yc_convert.h"

namespace quorvane {
namespace {

// Constants with (v * scale + offset) >> shift == table[v] for every sample
// v of 0..255. For a scale and shift, the floored quotient is t exactly when
// t * 2^shift <= v * scale + offset < (t + 1) * 2^shift, so the offsets that
// fit all 256 samples form an interval, read off the table itself: any
// offset in it reproduces the table exactly. The search takes the first
// shift (0..15) at which a scale next to den / num x 2^shift has a nonempty
// interval. With |t| <= 32768 and shift <= 15, v * scale + offset lies
// within +-2^30 and v * scale below 2^24: all in int32.
std::optional<ByteToHost> FitByteToHost(const SampleScale& s, const int16_t* table) {
    for (int shift = 0; shift <= 15; ++shift) {
        const int64_t estimate = (s.den << shift) / s.num;
        for (int64_t scale = std::max<int64_t>(estimate - 1, 1); scale <= std::min<int64_t>(estimate + 2, 2 * 32767);
             ++scale) {
            int64_t low = std::numeric_limits<int64_t>::min(), high = std::numeric_limits<int64_t>::max();
            for (int64_t v = 0; v < 256; ++v) {
                low = std::max(low, table[v] * (int64_t{1} << shift) - v * scale);
                high = std::min(high, (table[v] + 1) * (int64_t{1} << shift) - 1 - v * scale);
            }
            if (low <= high) return ByteToHost{int32_t(scale), int32_t(low), shift};
        }
    }
    return std::nullopt;
}

// FromYcSum for a sum of count host values as (twoNum * sum + bias) >> shift,
// clamped: with q = count * den a power of two it is base + ((2 * sum * num
// + q) >> shift), and base moves inside as base * 2^shift (adding a multiple
// of 2^shift to the dividend adds exactly base to the floored quotient). The
// kernels need twoNum in int16, and twoNum times any sum of count int16
// values, plus the bias, within int32.
std::optional<HostToByte> FitHostToByte(const SampleScale& s, int64_t count) {
    const int64_t q = count * s.den;
    if (q <= 0 || (q & (q - 1)) != 0 || 2 * s.num > 32767) return std::nullopt;
    const int shift = __builtin_ctzll(uint64_t(q)) + 1;
    const int64_t bias = q + s.base * (int64_t{1} << shift);
    const int64_t reach = 2 * s.num * count * 32768;
    if (bias + reach > std::numeric_limits<int32_t>::max() || bias - reach < std::numeric_limits<int32_t>::min())
        return std::nullopt;
    return HostToByte{int32_t(2 * s.num), int32_t(bias), shift};
}

}  // namespace

void YcConverter::SetUpKernels420(const YcConvertKernels& kernels) {
    const auto lumaIn = FitByteToHost(luma_, lumaToHost_.data());
    const auto chromaIn = FitByteToHost(chroma_, chromaToHost_.data());
    const auto lumaOut = FitHostToByte(luma_, 1), chromaOut = FitHostToByte(chroma_, 4);
    if (!lumaIn || !chromaIn || !lumaOut || !chromaOut) return;
    lumaToHostMap_ = *lumaIn;
    chromaToHostMap_ = *chromaIn;
    lumaFromHostMap_ = *lumaOut;
    chromaFromHostMap_ = *chromaOut;
    kernels_ = kernels;
    wide_ = true;
}

void YcConverter::RowToHost420(const PlanePointers& planes, int y, YcPixel* row) const {
    const int w = format_.width;
    const uint8_t* l = planes.data[0] + ptrdiff_t(y) * planes.stride[0];
    const uint8_t* cb = planes.data[1] + ptrdiff_t(rowOf_[y]) * planes.stride[1];
    const uint8_t* cr = planes.data[2] + ptrdiff_t(rowOf_[y]) * planes.stride[2];
    const int16_t* luma = lumaToHost_.data();
    const int16_t* chroma = chromaToHost_.data();
    int x = 0;
    if (wide_ && kernels_.rowToHost) x = kernels_.rowToHost(l, cb, cr, w, lumaToHostMap_, chromaToHostMap_, row);
    for (; x + 1 < w; x += 2) {
        const int16_t b = chroma[cb[x / 2]], r = chroma[cr[x / 2]];
        row[x] = {luma[l[x]], b, r};
        row[x + 1] = {luma[l[x + 1]], b, r};
    }
    if (x < w) row[x] = {luma[l[x]], chroma[cb[x / 2]], chroma[cr[x / 2]]};
}

void YcConverter::ChromaRowFromHost420(const YcPixel* picture, int stride, int r, int c, uint8_t* cbOut,
                                       uint8_t* crOut) const {
    // A whole 2 x 2 block averages four values: the divisor 4 x den is a
    // power of two, the rounded quotient a shift (see FromYcSum).
    const int64_t q = 4 * chroma_.den;
    const int shift = __builtin_ctzll(uint64_t(q)) + 1;
    auto four = [&](int32_t sum) {
        return uint8_t(std::clamp<int64_t>(chroma_.base + ((2 * sum * chroma_.num + q) >> shift), 0, maxSample_));
    };
    const int pairs = format_.width / 2;
    const std::vector<int>& rows = rowsOf_[size_t(r)];
    if (rows.size() == 2) {
        const YcPixel* a = picture + size_t(rows[0]) * stride;
        const YcPixel* b = picture + size_t(rows[1]) * stride;
        for (; c < pairs; ++c) {
            const int x = 2 * c;
            cbOut[c] = four(int32_t(a[x].cb) + a[x + 1].cb + b[x].cb + b[x + 1].cb);
            crOut[c] = four(int32_t(a[x].cr) + a[x + 1].cr + b[x].cr + b[x + 1].cr);
        }
    }
    // Blocks of fewer pixels (the last row or column of an odd size, a
    // field's lone last row).
    for (; c < chromaWidth_; ++c) {
        const auto [cb, cr] = BlockChroma(picture, stride, r, c);
        cbOut[c] = uint8_t(cb);
        crOut[c] = uint8_t(cr);
    }
}

void YcConverter::FromHost420Wide(const YcPixel* picture, int stride, const PlanePointers& planes, int r) const {
    const int w = format_.width;
    const uint16_t* luma = lumaFromHost_.data() + 32768;
    uint8_t* cbOut = planes.data[1] + ptrdiff_t(r) * planes.stride[1];
    uint8_t* crOut = planes.data[2] + ptrdiff_t(r) * planes.stride[2];
    auto lumaOut = [&](int y) { return planes.data[0] + ptrdiff_t(y) * planes.stride[0]; };
    // Every frame row belongs to exactly one chroma row (rowsOf_).
    const std::vector<int>& rows = rowsOf_[size_t(r)];
    auto rowAt = [&](int y) { return picture + size_t(y) * stride; };
    int x = 0, blocks = 0;
    if (rows.size() == 2 && kernels_.rowPairFromHost) {
        x = kernels_.rowPairFromHost(rowAt(rows[0]), rowAt(rows[1]), w, lumaFromHostMap_, chromaFromHostMap_,
                                    lumaOut(rows[0]), lumaOut(rows[1]), cbOut, crOut);
        blocks = x / 2;
    } else if (kernels_.lumaFromHost) {
        for (int y : rows) x = kernels_.lumaFromHost(rowAt(y), w, lumaFromHostMap_, lumaOut(y));
    }
    // The rest by the scalar quick path.
    for (int y : rows)
        for (int i = x; i < w; ++i) lumaOut(y)[i] = uint8_t(luma[rowAt(y)[i].y]);
    ChromaRowFromHost420(picture, stride, r, blocks, cbOut, crOut);
}

}  // namespace quorvane
