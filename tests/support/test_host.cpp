#include "test_host.h"

#include <algorithm>

namespace quorvane::testing {
namespace {

constexpr int kGuardPixels = 64;
constexpr YcPixel kGuard = {0x5A5A, -0x2B2C, 0x1234};

int RoundUp16(int v) { return (v + 15) & ~15; }

bool SamePixel(const YcPixel& a, const YcPixel& b) { return a.y == b.y && a.cb == b.cb && a.cr == b.cr; }

}  // namespace

uint32_t Hash(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    uint32_t h = 0x9E3779B9u;
    for (uint32_t v : {a, b, c, d}) {
        h ^= v + 0x7F4A7C15u + (h << 6) + (h >> 2);
        h *= 0x85EBCA6Bu;
        h ^= h >> 13;
    }
    return h;
}

TestHost::TestHost(int width, int height, int frameCount, int maxWidth, int maxHeight)
    : trackValues(std::begin(kTrackDefaults), std::end(kTrackDefaults)),
      checkValues{0},
      width_(width),
      height_(height),
      maxWidth_(maxWidth ? maxWidth : std::max(RoundUp16(width), 16)),
      maxHeight_(maxHeight ? maxHeight : std::max(RoundUp16(height), 16)) {
    const size_t picture = size_t(maxWidth_) * maxHeight_;
    clip_.assign(frameCount, std::vector<YcPixel>(picture, YcPixel{0, 0, 0}));
    edit_.assign(picture + kGuardPixels, kGuard);
    temp_.assign(picture + kGuardPixels, kGuard);

    hostRecord_.table = *GetFilterTable();
    hostRecord_.owner = this;
    functions_.hostNotify = HostNotify;
    functions_.hostQuery = HostQuery;
    functions_.prepareFetch = PrepareFetch;
    functions_.fetchFrame = FetchFrame;
    hostRecord_.table.trackValues = trackValues.data();
    hostRecord_.table.checkValues = checkValues.data();
    hostRecord_.table.hostFunctions = &functions_;
    hostRecord_.table.moduleInstance = reinterpret_cast<InstanceHandle>(uintptr_t{0x400000});
}

void TestHost::Fill(const PixelFunction& pixel) {
    for (int n = 0; n < FrameCount(); ++n) FillFrame(n, pixel);
}

void TestHost::FillFrame(int frame, const PixelFunction& pixel) {
    std::vector<YcPixel>& p = clip_[frame];
    for (int y = 0; y < maxHeight_; ++y)
        for (int x = 0; x < maxWidth_; ++x) {
            const int sx = std::min(x, width_ - 1), sy = std::min(y, height_ - 1);
            p[size_t(y) * maxWidth_ + x] = pixel(frame, sx, sy);
        }
}

void TestHost::PrepareFrame(int n) {
    RefreshRecord();
    const std::vector<YcPixel>& source = clip_[n];
    std::copy(source.begin(), source.end(), edit_.begin());
    std::fill(temp_.begin(), temp_.begin() + source.size(), tempFill);
    info_ = FrameInfo{};
    info_.editBuffer = edit_.data();
    info_.tempBuffer = temp_.data();
    info_.width = width_;
    info_.height = height_;
    info_.maxWidth = maxWidth_;
    info_.maxHeight = maxHeight_;
    info_.frame = n;
    info_.frameCount = FrameCount();
    info_.editHandle = &editHandleTag_;
}

int32_t TestHost::Process(Engine& engine, int n) {
    PrepareFrame(n);
    return ProcessForHost(engine, Record(), &info_);
}

int32_t TestHost::ProcessPair(Engine& engine, int n, TestHost& other) {
    PrepareFrame(n);
    const std::vector<YcPixel>& source = clip_[size_t(n + 1)];
    std::copy(source.begin(), source.end(), other.edit_.begin());
    std::fill(other.temp_.begin(), other.temp_.begin() + source.size(), other.tempFill);
    other.info_ = info_;
    other.info_.editBuffer = other.edit_.data();
    other.info_.tempBuffer = other.temp_.data();
    other.info_.frame = n + 1;
    // The pictures come through the host's functions, as the plug-in's
    // calls fetch them.
    struct Source final : FrameSource {
        explicit Source(TestHost& owner) : host(owner) {}
        const YcPixel* Picture(int32_t k) override {
            PrepareFetch(host.Record(), host.info_.maxWidth, host.info_.maxHeight, 3, 0);
            return FetchFrame(host.Record(), host.info_.editHandle, k);
        }
        TestHost& host;
    } fetch(*this);
    auto request = [](const FrameInfo& f) {
        return FrameRequest{f.frame, f.frameCount, f.width, f.height, f.maxWidth, f.maxHeight, f.editBuffer, f.tempBuffer};
    };
    FrameRequest first = request(info_), second = request(other.info_);
    engine.FilterPair(first, second, fetch);
    return 1;
}

int32_t TestHost::UpdatePlugin() {
    RefreshRecord();
    return GetFilterTable()->update(Record());
}

int32_t TestHost::ProcessPlugin(int n) {
    PrepareFrame(n);
    return GetFilterTable()->process(Record(), &info_);
}

std::vector<YcPixel> TestHost::Output() const {
    std::vector<YcPixel> out;
    out.reserve(size_t(width_) * height_);
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x) out.push_back(edit_[size_t(y) * maxWidth_ + x]);
    return out;
}

bool TestHost::GuardsIntact() const {
    const size_t picture = size_t(maxWidth_) * maxHeight_;
    for (size_t i = picture; i < edit_.size(); ++i)
        if (!SamePixel(edit_[i], kGuard) || !SamePixel(temp_[i], kGuard)) return false;
    return true;
}

std::vector<int32_t> TestHost::FetchedFrames() const {
    std::vector<int32_t> frames;
    for (const HostCall& call : calls)
        if (call.kind == HostCall::kFetchFrame) frames.push_back(call.a);
    return frames;
}

TestHost& TestHost::Owner(FilterTable* record) { return *reinterpret_cast<HostRecord*>(record)->owner; }

int32_t TestHost::HostNotify(FilterTable* record) {
    TestHost& host = Owner(record);
    host.calls.push_back({HostCall::kHostNotify});
    return host.notifyAnswer;
}

int32_t TestHost::HostQuery(FilterTable* record) {
    TestHost& host = Owner(record);
    host.calls.push_back({HostCall::kHostQuery});
    return host.queryAnswer;
}

int32_t TestHost::PrepareFetch(FilterTable* record, int32_t maxWidth, int32_t maxHeight, int32_t mode,
                               int32_t reserved) {
    TestHost& host = Owner(record);
    host.calls.push_back({HostCall::kPrepareFetch, maxWidth, maxHeight, mode, reserved});
    return host.prepareAnswer;
}

YcPixel* TestHost::FetchFrame(FilterTable* record, void* editHandle, int32_t frame) {
    TestHost& host = Owner(record);
    host.calls.push_back({HostCall::kFetchFrame, frame, editHandle == &host.editHandleTag_ ? 1 : 0});
    if (frame < 0 || frame >= host.FrameCount() || host.missingFrames.count(frame)) return nullptr;
    return host.clip_[frame].data();
}

}  // namespace quorvane::testing
