// The one way tests and benchmarks drive an engine: a clip in memory, served
// to the engine through its own calls (Filter, FilterPair on a FrameRequest,
// the clip as the FrameSource), with the output and temp pictures, the
// controls, and a log of the pictures the engine asked for. The plug-in's
// host (test_host.h) is a layer over it for the tests of the host's
// interface.
#ifndef QUORVANE_TESTS_TEST_CLIP_H
#define QUORVANE_TESTS_TEST_CLIP_H

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "engine/driver/engine.h"
#include "engine/lifecycle/filter_controls.h"
#include "engine/lifecycle/frame_request.h"
#include "quorvane/yc_pixel.h"

namespace quorvane::testing {

class TestClip final : public FrameSource {
public:
    // A clip of frameCount frames of width x height. Pictures are stride x
    // rows pixels; 0 means the frame size rounded up to 16 (room for the
    // driver's padding).
    TestClip(int width, int height, int frameCount, int stride = 0, int rows = 0);
    TestClip(const TestClip&) = delete;
    TestClip& operator=(const TestClip&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }
    int FrameCount() const { return length_; }
    int Stride() const { return stride_; }
    int Rows() const { return rows_; }

    // Clip frames. Fill sets the frame's pixels and fills the rest of the
    // picture with edge copies, so nothing depends on leftover memory.
    using PixelFunction = std::function<YcPixel(int frame, int x, int y)>;
    void Fill(const PixelFunction& pixel);
    void FillFrame(int frame, const PixelFunction& pixel);
    YcPixel& ClipPixel(int frame, int x, int y) { return clip_[size_t(frame)][size_t(y) * stride_ + x]; }
    YcPixel* ClipPicture(int frame) { return clip_[size_t(frame)].data(); }
    // Makes the clip `frames` long, frame k showing stored picture k modulo
    // the pictures stored (an endless clip for benchmarks).
    void Loop(int32_t frames) { length_ = frames; }

    // The controls the engine gets from Configure.
    ControlValues controls;
    void SetTrack(int index, int32_t value) { controls.tracks[size_t(index)] = value; }
    void Configure(Engine& engine) const { engine.SetControls(controls); }

    // What the temp picture holds on entry to a call (nothing is written to
    // it when empty), and frames the clip cannot give.
    std::optional<YcPixel> tempFill = YcPixel{0x1111, 0x2222, 0x3333};
    std::set<int32_t> missingFrames;

    // Copies clip frame n into the output picture (whole picture), fills the
    // temp picture and sets the request for it.
    FrameRequest& PrepareFrame(int n);
    FrameRequest& Request() { return request_; }
    // PrepareFrame, then the engine's call.
    void Filter(Engine& engine, int n);
    // Frames n and n + 1 in one pair call: frame n in this clip's pictures,
    // frame n + 1 in other's (a clip of the same picture size), both served
    // by this clip. PreparePair sets both requests, as PrepareFrame does.
    void PreparePair(int n, TestClip& other);
    void FilterPair(Engine& engine, int n, TestClip& other);

    // The output picture's frame area after a call.
    std::vector<YcPixel> Output() const;
    YcPixel OutputPixel(int x, int y) const { return output_[size_t(y) * stride_ + x]; }
    YcPixel* OutputPicture() { return output_.data(); }
    YcPixel* TempPicture() { return temp_.data(); }
    // True while nothing was written past the end of either picture.
    bool GuardsIntact() const;

    // The engine's source: clip frame k (null outside the clip and for the
    // missing frames), logged.
    const YcPixel* Picture(int32_t k) override;
    bool FetchesBesideTheThreads() const override { return true; }
    std::vector<int32_t> asked;
    bool keepLog = true;
    void ClearLog() { asked.clear(); }

private:
    int width_, height_, stride_, rows_;
    int32_t length_;
    std::vector<std::vector<YcPixel>> clip_;
    std::vector<YcPixel> output_, temp_;
    FrameRequest request_{};
};

// Deterministic noise for synthetic clips.
uint32_t Hash(uint32_t a, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0);

// True in the emulated 32-bit test run, where tests keep frames small.
constexpr bool kEmulated =
#if defined(__i386__)
    true;
#else
    false;
#endif

// True in the sanitizer build, where full-size frames cost ten times as
// much: tests keep to a few small frames' worth of work there.
constexpr bool kSanitized =
#if defined(__SANITIZE_ADDRESS__)
    true;
#else
    false;
#endif

}  // namespace quorvane::testing

#endif
