/*
 * Implements the in-memory clip the engine is driven with. Construction sizes each stored frame to
 * stride × rows, and gives the output and temp pictures a tail of guard pixels that GuardsIntact
 * checks later. FillFrame writes each frame, copying edge pixels into the padding. PrepareFrame
 * and PreparePair copy a stored frame into the output picture, optionally fill temp, and build the
 * FrameRequest the engine receives. Picture serves frames back to the engine as its FrameSource
 * and logs each request. Hash is the deterministic mixer behind the synthetic noise.
 */
#include "test_clip.h"

#include <algorithm>

namespace quorvane::testing {
namespace {

// The guard tail is this many pixels past the picture area in both output and temp. kGuard is the
// value written there.
constexpr int kGuardPixels = 64;
constexpr YcPixel kGuard = {0x5A5A, -0x2B2C, 0x1234};

// Rounds up to a multiple of 16: 20 gives 32, 16 stays 16, and 0 gives 0, which the constructor
// then raises to 16.
int RoundUp16(int v) { return (v + 15) & ~15; }

bool SamePixel(const YcPixel& a, const YcPixel& b) { return a.y == b.y && a.cb == b.cb && a.cr == b.cr; }

}  // namespace

// Folds the four values in one at a time, so changing any argument, or their order, changes the
// result.
uint32_t Hash(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    uint32_t h = 0x9E3779B9u;
    for (uint32_t v : {a, b, c, d}) {
        h ^= v + 0x7F4A7C15u + (h << 6) + (h >> 2);
        h *= 0x85EBCA6Bu;
        h ^= h >> 13;
    }
    return h;
}

TestClip::TestClip(int width, int height, int frameCount, int stride, int rows)
    : width_(width),
      height_(height),
      stride_(stride ? stride : std::max(RoundUp16(width), 16)),
      rows_(rows ? rows : std::max(RoundUp16(height), 16)),
      length_(frameCount) {
    const size_t picture = size_t(stride_) * size_t(rows_);
    clip_.assign(size_t(frameCount), std::vector<YcPixel>(picture, YcPixel{0, 0, 0}));
    // Only the output and temp pictures carry guard tails; stored clip frames are exactly one
    // picture.
    output_.assign(picture + kGuardPixels, kGuard);
    temp_.assign(picture + kGuardPixels, kGuard);
}

void TestClip::Fill(const PixelFunction& pixel) {
    for (int n = 0; n < int(clip_.size()); ++n) FillFrame(n, pixel);
}

void TestClip::FillFrame(int frame, const PixelFunction& pixel) {
    std::vector<YcPixel>& p = clip_[size_t(frame)];
    for (int y = 0; y < rows_; ++y)
        for (int x = 0; x < stride_; ++x) {
            // Padding repeats the last column and row: with width 20 and stride 32, x = 25 takes
            // pixel(frame, 19, y).
            const int sx = std::min(x, width_ - 1), sy = std::min(y, height_ - 1);
            p[size_t(y) * stride_ + x] = pixel(frame, sx, sy);
        }
}

FrameRequest& TestClip::PrepareFrame(int n) {
    // Taking n modulo the stored frames lets a clip lengthened by Loop reuse its pictures.
    const std::vector<YcPixel>& source = clip_[size_t(n) % clip_.size()];
    std::copy(source.begin(), source.end(), output_.begin());
    // Only the picture area is filled, leaving the guard tail as it was.
    if (tempFill) std::fill(temp_.begin(), temp_.begin() + ptrdiff_t(source.size()), *tempFill);
    request_ = FrameRequest{n, length_, width_, height_, stride_, rows_, output_.data(), temp_.data()};
    return request_;
}

void TestClip::Filter(Engine& engine, int n) { engine.Filter(PrepareFrame(n), *this); }

void TestClip::FilterPair(Engine& engine, int n, TestClip& other) {
    PreparePair(n, other);
    engine.FilterPair(request_, other.request_, *this);
}


// Both frames come from this clip's store. other gets a copy of this request, with frame n + 1 and
// pointers to its own pictures.
void TestClip::PreparePair(int n, TestClip& other) {
    PrepareFrame(n);
    const std::vector<YcPixel>& source = clip_[size_t(n + 1) % clip_.size()];
    std::copy(source.begin(), source.end(), other.output_.begin());
    if (other.tempFill) std::fill(other.temp_.begin(), other.temp_.begin() + ptrdiff_t(source.size()), *other.tempFill);
    other.request_ = request_;
    other.request_.frame = n + 1;
    other.request_.output = other.output_.data();
    other.request_.temp = other.temp_.data();
}

const YcPixel* TestClip::Picture(int32_t k) {
    if (keepLog) asked.push_back(k);
    // Every request is logged before the range check, so refused frames appear in asked too.
    if (k < 0 || k >= length_ || missingFrames.count(k)) return nullptr;
    return clip_[size_t(k) % clip_.size()].data();
}

std::vector<YcPixel> TestClip::Output() const {
    std::vector<YcPixel> out;
    out.reserve(size_t(width_) * size_t(height_));
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x) out.push_back(output_[size_t(y) * stride_ + x]);
    return out;
}

// temp_ has the same length as output_, so one loop checks both tails.
bool TestClip::GuardsIntact() const {
    const size_t picture = size_t(stride_) * size_t(rows_);
    for (size_t i = picture; i < output_.size(); ++i)
        if (!SamePixel(output_[i], kGuard) || !SamePixel(temp_[i], kGuard)) return false;
    return true;
}

}  // namespace quorvane::testing
