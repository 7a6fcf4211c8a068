// The general conversion between Y4M frames of every supported format and
// the host's pictures; 8-bit 4:2:0 takes the quick path of
// yc_convert_420.cpp.
#include "library/yc_convert.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/dispatch/simd_level.h"

namespace quorvane {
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
std::vector<int> ChromaRows(const PictureFormat& f, int chromaHeight) {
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

}  // namespace

SampleScale LumaScale(const PictureFormat& f) {
    const int shift = f.bitDepth - 8;
    if (f.fullRange) return {0, (int64_t{1} << f.bitDepth) - 1, 4096};
    return {int64_t{16} << shift, int64_t{219} << shift, 4096};
}

SampleScale ChromaScale(const PictureFormat& f) {
    const int shift = f.bitDepth - 8;
    if (f.fullRange) return {int64_t{1} << (f.bitDepth - 1), (int64_t{1} << f.bitDepth) - 1, 4096};
    return {int64_t{128} << shift, int64_t{112} << shift, 2048};
}

YcConverter::YcConverter(const PictureFormat& format, YcPath path)
    : YcConverter(format, path == YcPath::kFastest ? YcConvertKernelsFor(ProcessSimdLevel()) : YcConvertKernels{}) {
    if (path == YcPath::kAnyFormat) quick420_ = wide_ = false;
}

YcConverter::YcConverter(const PictureFormat& format, const YcConvertKernels& kernels)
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
    if (quick420_ && kernels.Any()) SetUpKernels420(kernels);
}

void YcConverter::RowToHost(const PlanePointers& planes, int y, YcPixel* row) const {
    const int w = format_.width, bytes = format_.BytesPerSample();
    const bool mono = format_.chroma == ChromaFormat::kMono;
    const int16_t* luma = lumaToHost_.data();
    const int16_t* chroma = chromaToHost_.data();
    const uint8_t* lumaRow = planes.data[0] + ptrdiff_t(y) * planes.stride[0];
    // Samples above 2^bits - 1 are clamped to it.
    if (bytes == 1)
        for (int x = 0; x < w; ++x) row[x].y = luma[lumaRow[x]];
    else
        for (int x = 0; x < w; ++x) row[x].y = luma[std::min(LoadSample(lumaRow, size_t(x), 2), maxSample_)];
    if (mono) {
        for (int x = 0; x < w; ++x) row[x].cb = row[x].cr = 0;
        return;
    }
    const uint8_t* cbRow = planes.data[1] + ptrdiff_t(rowOf_[y]) * planes.stride[1];
    const uint8_t* crRow = planes.data[2] + ptrdiff_t(rowOf_[y]) * planes.stride[2];
    // Each chroma sample is repeated over the columns it covers; the last one
    // may cover a single column.
    for (int c = 0; c < chromaWidth_; ++c) {
        const size_t i = size_t(c);
        const int16_t cb = chroma[std::min(LoadSample(cbRow, i, bytes), maxSample_)];
        const int16_t cr = chroma[std::min(LoadSample(crRow, i, bytes), maxSample_)];
        const int end = std::min(w, (c + 1) * columnsPerSample_);
        for (int x = c * columnsPerSample_; x < end; ++x) {
            row[x].cb = cb;
            row[x].cr = cr;
        }
    }
}

void YcConverter::ToHost(const PlanePointers& planes, YcPixel* picture, int stride, int rows) const {
    ToHostRows(planes, picture, stride, rows, 0, rows);
}

void YcConverter::ToHost(const uint8_t* frame, YcPixel* picture, int stride, int rows) const {
    ToHostRows(PackedPlanes(format_, frame), picture, stride, rows, 0, rows);
}

void YcConverter::ToHostRows(const uint8_t* frame, YcPixel* picture, int stride, int rows, int begin,
                             int end) const {
    ToHostRows(PackedPlanes(format_, frame), picture, stride, rows, begin, end);
}

void YcConverter::ToHostRows(const PlanePointers& frame, YcPixel* picture, int stride, int rows, int begin,
                             int end) const {
    const int w = format_.width, h = format_.height;
    // Rows below the frame are its last row again, converted anew rather
    // than copied, so that no range waits for another.
    for (int y = std::max(begin, 0); y < std::min(end, rows); ++y) {
        YcPixel* row = picture + size_t(y) * stride;
        const int source = std::min(y, h - 1);
        if (quick420_)
            RowToHost420(frame, source, row);
        else
            RowToHost(frame, source, row);
        for (int x = w; x < stride; ++x) row[x] = row[w - 1];
    }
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

void YcConverter::FromHost(const YcPixel* picture, int stride, const PlanePointers& planes) const {
    FromHostUnitRange(picture, stride, planes, 0, FromHostUnits());
}

void YcConverter::FromHost(const YcPixel* picture, int stride, uint8_t* frame) const {
    FromHostUnitRange(picture, stride, PackedPlanes(format_, frame), 0, FromHostUnits());
}

int YcConverter::FromHostUnits() const {
    return format_.chroma == ChromaFormat::kMono ? format_.height : chromaHeight_;
}

void YcConverter::FromHostUnitRange(const YcPixel* picture, int stride, uint8_t* frame, int begin, int end) const {
    FromHostUnitRange(picture, stride, PackedPlanes(format_, frame), begin, end);
}

void YcConverter::FromHostUnitRange(const YcPixel* picture, int stride, const PlanePointers& planes, int begin,
                                    int end) const {
    begin = std::max(begin, 0);
    end = std::min(end, FromHostUnits());
    if (wide_) {
        for (int r = begin; r < end; ++r) FromHost420Wide(picture, stride, planes, r);
        return;
    }
    const int w = format_.width, bytes = format_.BytesPerSample();
    const uint16_t* luma = lumaFromHost_.data() + 32768;
    auto lumaRow = [&](int y) {
        const YcPixel* row = picture + size_t(y) * stride;
        uint8_t* out = planes.data[0] + ptrdiff_t(y) * planes.stride[0];
        if (bytes == 1)
            for (int x = 0; x < w; ++x) out[x] = uint8_t(luma[row[x].y]);
        else
            for (int x = 0; x < w; ++x) StoreSample(out, size_t(x), 2, luma[row[x].y]);
    };
    if (format_.chroma == ChromaFormat::kMono) {
        for (int y = begin; y < end; ++y) lumaRow(y);
        return;
    }

    for (int r = begin; r < end; ++r) {
        for (int y : rowsOf_[size_t(r)]) lumaRow(y);
        uint8_t* cbOut = planes.data[1] + ptrdiff_t(r) * planes.stride[1];
        uint8_t* crOut = planes.data[2] + ptrdiff_t(r) * planes.stride[2];
        if (quick420_) {
            ChromaRowFromHost420(picture, stride, r, 0, cbOut, crOut);
            continue;
        }
        for (int c = 0; c < chromaWidth_; ++c) {
            const auto [cb, cr] = BlockChroma(picture, stride, r, c);
            StoreSample(cbOut, size_t(c), bytes, cb);
            StoreSample(crOut, size_t(c), bytes, cr);
        }
    }
}

}  // namespace quorvane
