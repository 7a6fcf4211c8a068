/*
 * Turns the host's filter and frame records into the engine's controls and requests, and wraps the
 * host's fetch functions as the engine's picture source. ProcessForHost always has the engine
 * admit the request first. If the record lacks the fetch functions, it stops there, clearing the
 * frame only when admission said so. Otherwise, a filtered frame that arrives before any controls
 * are set pulls them from the record, and the engine then filters through a HostSource built over
 * the frame record.
 */
#include "plugin/host_adapter.h"

#include "engine/lifecycle/filter_controls.h"

namespace quorvane {
namespace {

FrameRequest RequestOf(const FrameInfo& f) {
    return {f.frame, f.frameCount, f.width, f.height, f.maxWidth, f.maxHeight, f.editBuffer, f.tempBuffer};
}

bool HostServes(const FilterTable* record) {
    return record && record->hostFunctions && record->hostFunctions->fetchFrame &&
           record->hostFunctions->prepareFetch;
}

// Each picture is fetched at the frame record's picture size, after the
// host is told that size.
class HostSource final : public FrameSource {
public:
    HostSource(FilterTable* record, const FrameInfo& frame) : record_(record), frame_(frame) {}
    const YcPixel* Picture(int32_t k) override {
        HostFunctions* host = record_->hostFunctions;
        // Before every fetch, the host is told the frame record's maximum width and height, not
        // its current size.
        host->prepareFetch(record_, frame_.maxWidth, frame_.maxHeight, 3, 0);
        return host->fetchFrame(record_, frame_.editHandle, k);
    }
    // The host's fetch runs none of the engine's work.
    bool FetchesBesideTheThreads() const override { return true; }

private:
    FilterTable* record_;
    // This holds a reference, so the source must not outlive the frame record; ProcessForHost
    // keeps both alive for the one Filter call.
    const FrameInfo& frame_;
};

}  // namespace

int32_t UpdateFromHost(Engine& engine, const FilterTable* record) {
    ControlValues controls;
    if (record && record->trackValues)
        for (int i = 0; i < kTrackCount; ++i) controls.tracks[i] = record->trackValues[i];
    // A host without value arrays leaves the tracks at ControlValues' defaults and the anime check
    // at 0.
    controls.anime = record && record->checkValues ? record->checkValues[0] : 0;
    engine.SetControls(controls);
    return 1;
}

int32_t ProcessForHost(Engine& engine, FilterTable* record, FrameInfo* frame) {
    if (!frame) return 1;
    FrameRequest request = RequestOf(*frame);
    const Engine::Admission admission = engine.Admit(request);
    if (!HostServes(record)) {
        if (admission == Engine::Admission::kCleared) Engine::Clear(request);
        return 1;
    }
    if (!engine.HasControls() && admission == Engine::Admission::kFiltered) UpdateFromHost(engine, record);
    HostSource source(record, *frame);
    engine.Filter(request, source);
    return 1;
}

}  // namespace quorvane
