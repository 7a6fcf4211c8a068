#include "cli/yc_convert.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

#include "engine/dispatch/simd_level.h"

namespace quorvane::cli {
namespace {

int32_t LoadSample(const uint8_t* plane, size_t index, int bytesPerSample) {
    if (bytesPerSample == 1) return plane[index];
    const uint8_t* p = plane + 2 * index;
    return int32_t(p[0]) | (int32_t(p[1]) << 8);
}

void StoreSample(uint8_t* plane, size_t index, int bytesPerSample, int32_t value) {
    if (bytesPerSample == 1) {
        plane[index] = uint8_t(value);
        return;
    }
    uint8_t* p = plane + 2 * index;
    p[0] = uint8_t(value & 0xFF);
    p[1] = uint8_t(value >> 8);
}

// Host value for a sample; clamped input samples keep the result within
// -2341..4489 for every depth and range, far inside int16.
int16_t ToYc(const SampleScale& s, int32_t sample) {
    return int16_t(DivRoundHalfUp((sample - s.base) * s.den, s.num));
}

int32_t FromYcSum(const SampleScale& s, int64_t sum, int64_t count, int32_t maxSample) {
    // The divisor is a power of two (den 2048 or 4096, count 1, 2 or 4): the
    // rounded quotient is an arithmetic shift, which floors like the division.
    const int64_t q = count * s.den;
    const int64_t rounded = (q & (q - 1)) == 0 ? (2 * sum * s.num + q) >> (__builtin_ctzll(uint64_t(q)) + 1)
                                               : DivRoundHalfUp(sum * s.num, q);
    const int64_t v = s.base + rounded;
    return int32_t(std::clamp<int64_t>(v, 0, maxSample));
}

// Frame row -> chroma row. Progressive 4:2:0 pairs rows 2r and 2r+1; in
// interlaced 4:2:0, chroma row 2k+f belongs to field f and covers frame rows
// 4k+f and 4k+f+2. A frame row whose chroma row would lie past the end takes
// the last chroma row of its own field.
std::vector<int> ChromaRows(const Y4mFormat& f, int chromaHeight) {
    std::vector<int> rows(size_t(f.height));
    for (int y = 0; y < f.height; ++y) {
        if (f.chroma != ChromaFormat::k420) {
            rows[y] = y;
            continue;
        }
        if (!f.interlaced) {
            rows[y] = y / 2;
            continue;
        }
        const int field = y % 2;
        int r = 2 * (y / 4) + field;
        if (r >= chromaHeight) {
            r = chromaHeight - 1;
            if (r % 2 != field && r > 0) --r;
        }
        rows[y] = r;
    }
    return rows;
}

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

SampleScale LumaScale(const Y4mFormat& f) {
    const int shift = f.bitDepth - 8;
    if (f.fullRange) return {0, (int64_t{1} << f.bitDepth) - 1, 4096};
    return {int64_t{16} << shift, int64_t{219} << shift, 4096};
}

SampleScale ChromaScale(const Y4mFormat& f) {
    const int shift = f.bitDepth - 8;
    if (f.fullRange) return {int64_t{1} << (f.bitDepth - 1), (int64_t{1} << f.bitDepth) - 1, 4096};
    return {int64_t{128} << shift, int64_t{112} << shift, 2048};
}

YcConverter::YcConverter(const Y4mFormat& format, YcPath path)
    : YcConverter(format, path == YcPath::kFastest ? YcConvertKernelsFor(ProcessSimdLevel()) : YcConvertKernels{}) {
    if (path == YcPath::kAnyFormat) quick420_ = wide_ = false;
}

YcConverter::YcConverter(const Y4mFormat& format, const YcConvertKernels& kernels)
    : format_(format),
      // The quick averages divide by shifting: the chroma scale's den is a
      // power of two in every range.
      quick420_(format.BytesPerSample() == 1 && format.chroma == ChromaFormat::k420 &&
                (ChromaScale(format).den & (ChromaScale(format).den - 1)) == 0),
      luma_(LumaScale(format)),
      chroma_(ChromaScale(format)),
      chromaWidth_(format.ChromaWidth()),
      chromaHeight_(format.ChromaHeight()),
      maxSample_((int32_t{1} << format.bitDepth) - 1) {
    lumaToHost_.resize(size_t(maxSample_) + 1);
    chromaToHost_.resize(size_t(maxSample_) + 1);
    for (int32_t v = 0; v <= maxSample_; ++v) {
        lumaToHost_[size_t(v)] = ToYc(luma_, v);
        chromaToHost_[size_t(v)] = ToYc(chroma_, v);
    }
    lumaFromHost_.resize(65536);
    for (int32_t yc = -32768; yc <= 32767; ++yc)
        lumaFromHost_[size_t(yc + 32768)] = uint16_t(FromYcSum(luma_, yc, 1, maxSample_));
    if (format.chroma == ChromaFormat::kMono) return;
    columnsPerSample_ = format.chroma == ChromaFormat::k444 ? 1 : 2;
    rowOf_ = ChromaRows(format, chromaHeight_);
    rowsOf_.assign(size_t(chromaHeight_), {});
    for (int y = 0; y < format.height; ++y) rowsOf_[size_t(rowOf_[y])].push_back(y);
    if (quick420_ && kernels.Any()) {
        const auto lumaIn = FitByteToHost(luma_, lumaToHost_.data());
        const auto chromaIn = FitByteToHost(chroma_, chromaToHost_.data());
        const auto lumaOut = FitHostToByte(luma_, 1), chromaOut = FitHostToByte(chroma_, 4);
        if (lumaIn && chromaIn && lumaOut && chromaOut) {
            lumaToHostMap_ = *lumaIn;
            chromaToHostMap_ = *chromaIn;
            lumaFromHostMap_ = *lumaOut;
            chromaFromHostMap_ = *chromaOut;
            kernels_ = kernels;
            wide_ = true;
        }
    }
}

void YcConverter::RowToHost420(const uint8_t* frame, int y, YcPixel* row) const {
    const int w = format_.width;
    const size_t chromaRow = size_t(format_.LumaBytes()) + size_t(rowOf_[y]) * chromaWidth_;
    const uint8_t* l = frame + size_t(y) * w;
    const uint8_t* cb = frame + chromaRow;
    const uint8_t* cr = cb + format_.ChromaPlaneBytes();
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

void YcConverter::RowToHost(const uint8_t* frame, int y, YcPixel* row) const {
    const int w = format_.width, bytes = format_.BytesPerSample();
    const uint8_t* cbPlane = frame + format_.LumaBytes();
    const uint8_t* crPlane = cbPlane + format_.ChromaPlaneBytes();
    const bool mono = format_.chroma == ChromaFormat::kMono;
    const int16_t* luma = lumaToHost_.data();
    const int16_t* chroma = chromaToHost_.data();
    const size_t lumaRow = size_t(y) * w;
    const size_t chromaRow = mono ? 0 : size_t(rowOf_[y]) * chromaWidth_;
    // Samples above 2^bits - 1 are clamped to it.
    if (bytes == 1)
        for (int x = 0; x < w; ++x) row[x].y = luma[frame[lumaRow + x]];
    else
        for (int x = 0; x < w; ++x) row[x].y = luma[std::min(LoadSample(frame, lumaRow + x, 2), maxSample_)];
    if (mono) {
        for (int x = 0; x < w; ++x) row[x].cb = row[x].cr = 0;
        return;
    }
    // Each chroma sample is repeated over the columns it covers; the last one
    // may cover a single column.
    for (int c = 0; c < chromaWidth_; ++c) {
        const size_t i = chromaRow + size_t(c);
        const int16_t cb = chroma[std::min(LoadSample(cbPlane, i, bytes), maxSample_)];
        const int16_t cr = chroma[std::min(LoadSample(crPlane, i, bytes), maxSample_)];
        const int end = std::min(w, (c + 1) * columnsPerSample_);
        for (int x = c * columnsPerSample_; x < end; ++x) {
            row[x].cb = cb;
            row[x].cr = cr;
        }
    }
}

void YcConverter::ToHost(const uint8_t* frame, YcPixel* picture, int stride, int rows) {
    const int w = format_.width, h = format_.height;
    for (int y = 0; y < h; ++y) {
        YcPixel* row = picture + size_t(y) * stride;
        if (quick420_)
            RowToHost420(frame, y, row);
        else
            RowToHost(frame, y, row);
        for (int x = w; x < stride; ++x) row[x] = row[w - 1];
    }
    const YcPixel* last = picture + size_t(h - 1) * stride;
    for (int y = h; y < rows; ++y) std::memcpy(picture + size_t(y) * stride, last, size_t(stride) * sizeof(YcPixel));
}

std::pair<int32_t, int32_t> YcConverter::BlockChroma(const YcPixel* picture, int stride, int r, int c) const {
    // At most 2 x 2 values of at most 32767 each: the sums fit in int32.
    int32_t cb = 0, cr = 0;
    const int begin = c * columnsPerSample_, end = std::min(format_.width, begin + columnsPerSample_);
    const std::vector<int>& rows = rowsOf_[size_t(r)];
    for (int y : rows) {
        const YcPixel* row = picture + size_t(y) * stride;
        for (int x = begin; x < end; ++x) {
            cb += row[x].cb;
            cr += row[x].cr;
        }
    }
    const int64_t count = int64_t(rows.size()) * (end - begin);
    return {FromYcSum(chroma_, cb, count, maxSample_), FromYcSum(chroma_, cr, count, maxSample_)};
}

void YcConverter::ChromaFromHost420(const YcPixel* picture, int stride, uint8_t* cbPlane, uint8_t* crPlane) const {
    for (int r = 0; r < chromaHeight_; ++r)
        ChromaRowFromHost420(picture, stride, r, 0, cbPlane + size_t(r) * chromaWidth_,
                             crPlane + size_t(r) * chromaWidth_);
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

void YcConverter::FromHost420Wide(const YcPixel* picture, int stride, uint8_t* frame) const {
    const int w = format_.width;
    const uint16_t* luma = lumaFromHost_.data() + 32768;
    uint8_t* cbPlane = frame + format_.LumaBytes();
    uint8_t* crPlane = cbPlane + format_.ChromaPlaneBytes();
    // Every frame row belongs to exactly one chroma row (rowsOf_).
    for (int r = 0; r < chromaHeight_; ++r) {
        const std::vector<int>& rows = rowsOf_[size_t(r)];
        uint8_t* cbOut = cbPlane + size_t(r) * chromaWidth_;
        uint8_t* crOut = crPlane + size_t(r) * chromaWidth_;
        auto rowAt = [&](int y) { return picture + size_t(y) * stride; };
        int x = 0, blocks = 0;
        if (rows.size() == 2 && kernels_.rowPairFromHost) {
            x = kernels_.rowPairFromHost(rowAt(rows[0]), rowAt(rows[1]), w, lumaFromHostMap_, chromaFromHostMap_,
                                        frame + size_t(rows[0]) * w, frame + size_t(rows[1]) * w, cbOut, crOut);
            blocks = x / 2;
        } else if (kernels_.lumaFromHost) {
            for (int y : rows) x = kernels_.lumaFromHost(rowAt(y), w, lumaFromHostMap_, frame + size_t(y) * w);
        }
        // The rest by the scalar quick path.
        for (int y : rows)
            for (int i = x; i < w; ++i) frame[size_t(y) * w + i] = uint8_t(luma[rowAt(y)[i].y]);
        ChromaRowFromHost420(picture, stride, r, blocks, cbOut, crOut);
    }
}

void YcConverter::FromHost(const YcPixel* picture, int stride, uint8_t* frame) {
    if (wide_) return FromHost420Wide(picture, stride, frame);
    const int w = format_.width, h = format_.height, bytes = format_.BytesPerSample();
    const uint16_t* luma = lumaFromHost_.data() + 32768;
    for (int y = 0; y < h; ++y) {
        const YcPixel* row = picture + size_t(y) * stride;
        if (bytes == 1)
            for (int x = 0; x < w; ++x) frame[size_t(y) * w + x] = uint8_t(luma[row[x].y]);
        else
            for (int x = 0; x < w; ++x) StoreSample(frame, size_t(y) * w + x, 2, luma[row[x].y]);
    }
    if (format_.chroma == ChromaFormat::kMono) return;

    uint8_t* cbPlane = frame + format_.LumaBytes();
    uint8_t* crPlane = cbPlane + format_.ChromaPlaneBytes();
    if (quick420_) return ChromaFromHost420(picture, stride, cbPlane, crPlane);
    for (int r = 0; r < chromaHeight_; ++r) {
        for (int c = 0; c < chromaWidth_; ++c) {
            const auto [cb, cr] = BlockChroma(picture, stride, r, c);
            const size_t i = size_t(r) * chromaWidth_ + c;
            StoreSample(cbPlane, i, bytes, cb);
            StoreSample(crPlane, i, bytes, cr);
        }
    }
}

}  // namespace quorvane::cli
