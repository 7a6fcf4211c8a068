/*
 * Implements the host used to test the plug-in's host interface. The constructor copies the
 * plug-in's exported table into a record that also holds a pointer back to this host, then wires
 * in the four host functions, the control arrays and a fixed module instance. PrepareFrame turns
 * the clip's FrameRequest into the FrameInfo a host would pass. Update and Process go through the
 * adapter on a given engine, while UpdatePlugin and ProcessPlugin go through the exported table on
 * the plug-in's own engine. Each host function finds its host from the record and logs the call
 * before answering.
 */
#include "test_host.h"

#include <iterator>

#include "plugin/host_adapter.h"

namespace quorvane::testing {

// checkValues starts as a single zero.
TestHost::TestHost(int width, int height, int frameCount, int maxWidth, int maxHeight)
    : clip_(width, height, frameCount, maxWidth, maxHeight),
      trackValues(std::begin(kTrackDefaults), std::end(kTrackDefaults)),
      checkValues{0},
      tempFill(clip_.tempFill),
      missingFrames(clip_.missingFrames) {
    // The host's log of fetches stands in for the clip's.
    clip_.keepLog = false;
    // Copying the exported table brings in the plug-in's own callbacks; the arrays, the functions
    // and the instance are then replaced.
    hostRecord_.table = *GetFilterTable();
    hostRecord_.owner = this;
    functions_.hostNotify = HostNotify;
    functions_.hostQuery = HostQuery;
    functions_.prepareFetch = PrepareFetch;
    functions_.fetchFrame = FetchFrame;
    hostRecord_.table.trackValues = trackValues.data();
    hostRecord_.table.checkValues = checkValues.data();
    hostRecord_.table.hostFunctions = &functions_;
    // The settings tests compare the button's instance with this value.
    hostRecord_.table.moduleInstance = reinterpret_cast<InstanceHandle>(uintptr_t{0x400000});
}

// Stride and rows become maxWidth and maxHeight. editHandle points at a member so FetchFrame can
// tell whether the filter passed back the same handle.
void TestHost::PrepareFrame(int n) {
    RefreshRecord();
    const FrameRequest& request = clip_.PrepareFrame(n);
    info_ = FrameInfo{};
    info_.editBuffer = request.output;
    info_.tempBuffer = request.temp;
    info_.width = request.width;
    info_.height = request.height;
    info_.maxWidth = request.stride;
    info_.maxHeight = request.rows;
    info_.frame = request.frame;
    info_.frameCount = request.frameCount;
    info_.editHandle = &editHandleTag_;
}

int32_t TestHost::Update(Engine& engine) {
    RefreshRecord();
    return UpdateFromHost(engine, Record());
}

int32_t TestHost::Process(Engine& engine, int n) {
    PrepareFrame(n);
    return ProcessForHost(engine, Record(), &info_);
}

int32_t TestHost::UpdatePlugin() {
    RefreshRecord();
    return GetFilterTable()->update(Record());
}

int32_t TestHost::ProcessPlugin(int n) {
    PrepareFrame(n);
    return GetFilterTable()->process(Record(), &info_);
}

// Fetches come back in call order, including those answered with null.
std::vector<int32_t> TestHost::FetchedFrames() const {
    std::vector<int32_t> frames;
    for (const HostCall& call : calls)
        if (call.kind == HostCall::kFetchFrame) frames.push_back(call.a);
    return frames;
}

// Casts the record back to the HostRecord whose first member it is, to reach the owner stored
// beside it. This works only for a record embedded in a HostRecord.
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
    // The second logged value is 1 when the filter passed back this host's edit handle, and 0
    // otherwise.
    host.calls.push_back({HostCall::kFetchFrame, frame, editHandle == &host.editHandleTag_ ? 1 : 0});
    // The clip's pictures are the host's; the filter only reads them.
    return const_cast<YcPixel*>(host.clip_.Picture(frame));
}

}  // namespace quorvane::testing
