// The plug-in's host, for the tests of the host's interface: a layer over a
// test clip that fills the filter record and the frame record as a real host
// would, serves the host functions from the clip and logs every call. It
// drives an engine through the plug-in's adapter, or the plug-in's own
// engine through the exported table.
#ifndef QUORVANE_TESTS_TEST_HOST_H
#define QUORVANE_TESTS_TEST_HOST_H

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "engine/driver/engine.h"
#include "quorvane/host_abi.h"
#include "test_clip.h"

namespace quorvane::testing {

struct HostCall {
    enum Kind { kPrepareFetch, kFetchFrame, kHostNotify, kHostQuery } kind;
    int32_t a = 0, b = 0, c = 0, d = 0;   // the int32 arguments, in order
    bool operator==(const HostCall&) const = default;
};

class TestHost {
    // First: the members below refer into it.
    TestClip clip_;

public:
    // A clip of frameCount frames of width x height. Pictures are maxWidth x
    // maxHeight pixels; 0 means the frame size rounded up to 16 (room for the
    // driver's padding).
    TestHost(int width, int height, int frameCount, int maxWidth = 0, int maxHeight = 0);
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    // The clip and the pictures the host hands the filter.
    TestClip& Clip() { return clip_; }
    int Width() const { return clip_.Width(); }
    int Height() const { return clip_.Height(); }
    int FrameCount() const { return clip_.FrameCount(); }
    int MaxWidth() const { return clip_.Stride(); }
    int MaxHeight() const { return clip_.Rows(); }
    void Fill(const TestClip::PixelFunction& pixel) { clip_.Fill(pixel); }
    YcPixel& ClipPixel(int frame, int x, int y) { return clip_.ClipPixel(frame, x, y); }

    // Controls, as the host's arrays.
    std::vector<int32_t> trackValues;
    std::vector<int32_t> checkValues;
    void SetTrack(int index, int32_t value) { trackValues[size_t(index)] = value; }

    // Host behaviour: the host functions' answers, what the temp picture
    // holds on entry to a process call, and the frames fetchFrame returns
    // null for.
    int32_t queryAnswer = 1;
    int32_t notifyAnswer = 1;
    int32_t prepareAnswer = 1;
    std::optional<YcPixel>& tempFill;
    std::set<int32_t>& missingFrames;

    // The record a host passes back to the callbacks, and the frame record.
    FilterTable* Record() { return &hostRecord_.table; }
    FrameInfo& Info() { return info_; }

    // Copies clip frame n into the edit buffer (whole picture), sets FrameInfo
    // for it and fills the temp buffer with tempFill.
    void PrepareFrame(int n);
    // Through the plug-in's adapter, on the engine given.
    int32_t Update(Engine& engine);
    int32_t Process(Engine& engine, int n);
    // Through the plug-in's exported table, on its own engine.
    int32_t UpdatePlugin();
    int32_t ProcessPlugin(int n);

    // The edit buffer's frame area after a call.
    std::vector<YcPixel> Output() const { return clip_.Output(); }
    YcPixel EditPixel(int x, int y) const { return clip_.OutputPixel(x, y); }
    YcPixel* EditBuffer() { return clip_.OutputPicture(); }
    YcPixel* TempBuffer() { return clip_.TempPicture(); }
    // True while nothing was written past the end of either picture.
    bool GuardsIntact() const { return clip_.GuardsIntact(); }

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

    HostRecord hostRecord_{};
    HostFunctions functions_{};
    FrameInfo info_{};
    int editHandleTag_ = 0;
};

}  // namespace quorvane::testing

#endif
