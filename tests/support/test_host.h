// A host for tests: owns a clip, fills the filter record and the frame record
// as a real host would, serves the host functions and logs every call.
#ifndef QUORVANE_TESTS_TEST_HOST_H
#define QUORVANE_TESTS_TEST_HOST_H

#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include "engine/driver/engine.h"
#include "plugin/host_adapter.h"
#include "quorvane/host_abi.h"

namespace quorvane::testing {

struct HostCall {
    enum Kind { kPrepareFetch, kFetchFrame, kHostNotify, kHostQuery } kind;
    int32_t a = 0, b = 0, c = 0, d = 0;   // the int32 arguments, in order
    bool operator==(const HostCall&) const = default;
};

class TestHost {
public:
    // A clip of frameCount frames of width x height. Pictures are maxWidth x
    // maxHeight pixels; 0 means the frame size rounded up to 16 (room for the
    // driver's padding).
    TestHost(int width, int height, int frameCount, int maxWidth = 0, int maxHeight = 0);
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }
    int FrameCount() const { return int(clip_.size()); }
    int MaxWidth() const { return maxWidth_; }
    int MaxHeight() const { return maxHeight_; }

    // Clip frames. Fill sets the frame's pixels and fills the rest of the
    // picture with edge copies, so nothing depends on leftover memory.
    using PixelFunction = std::function<YcPixel(int frame, int x, int y)>;
    void Fill(const PixelFunction& pixel);
    void FillFrame(int frame, const PixelFunction& pixel);
    YcPixel& ClipPixel(int frame, int x, int y) { return clip_[frame][size_t(y) * maxWidth_ + x]; }

    // Controls, as the host's arrays.
    std::vector<int32_t> trackValues;
    std::vector<int32_t> checkValues;
    void SetTrack(int index, int32_t value) { trackValues[index] = value; }

    // Host behaviour: the host functions' answers, and what the temp
    // picture holds on entry to a process call.
    int32_t queryAnswer = 1;
    int32_t notifyAnswer = 1;
    int32_t prepareAnswer = 1;
    YcPixel tempFill{0x1111, 0x2222, 0x3333};
    std::set<int32_t> missingFrames;   // fetchFrame returns null for these

    // The record a host passes back to the callbacks, and the frame record.
    FilterTable* Record() { return &hostRecord_.table; }
    FrameInfo& Info() { return info_; }

    // Copies clip frame n into the edit buffer (whole picture), sets FrameInfo
    // for it and fills the temp buffer with tempFill.
    void PrepareFrame(int n);
    // Through the plug-in's adapter, on the engine given.
    int32_t Update(Engine& engine) {
        RefreshRecord();
        return UpdateFromHost(engine, Record());
    }
    int32_t Process(Engine& engine, int n);
    // Frames n and n + 1 of this clip in one pair call of the engine: frame
    // n in this host's pictures, frame n + 1 in other's (a host of the same
    // picture size), both fetched through this host's functions.
    int32_t ProcessPair(Engine& engine, int n, TestHost& other);
    // Through the plug-in's own callbacks.
    int32_t UpdatePlugin();
    int32_t ProcessPlugin(int n);

    // The edit buffer's frame area after a call.
    std::vector<YcPixel> Output() const;
    YcPixel EditPixel(int x, int y) const { return edit_[size_t(y) * maxWidth_ + x]; }
    YcPixel* EditBuffer() { return edit_.data(); }
    YcPixel* TempBuffer() { return temp_.data(); }
    // True while nothing was written past the end of either picture.
    bool GuardsIntact() const;

    std::vector<HostCall> calls;
    std::vector<int32_t> FetchedFrames() const;
    void ClearLog() { calls.clear(); }

private:
    // The value arrays may have been reassigned since the record was filled.
    void RefreshRecord() {
        hostRecord_.table.trackValues = trackValues.data();
        hostRecord_.table.checkValues = checkValues.data();
    }
    struct HostRecord {
        FilterTable table;
        TestHost* owner;
    };
    static TestHost& Owner(FilterTable* record);
    static int32_t QV_CDECL HostNotify(FilterTable* record);
    static int32_t QV_CDECL HostQuery(FilterTable* record);
    static int32_t QV_CDECL PrepareFetch(FilterTable* record, int32_t maxWidth, int32_t maxHeight, int32_t mode,
                                         int32_t reserved);
    static YcPixel* QV_CDECL FetchFrame(FilterTable* record, void* editHandle, int32_t frame);

    int width_, height_, maxWidth_, maxHeight_;
    std::vector<std::vector<YcPixel>> clip_;
    std::vector<YcPixel> edit_, temp_;
    HostRecord hostRecord_{};
    HostFunctions functions_{};
    FrameInfo info_{};
    int editHandleTag_ = 0;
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
