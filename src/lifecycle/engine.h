// One filter instance: all of its working state in one object. The plug-in
// drives a single static instance through the host's callbacks; the
// command-line tool runs several side by side.
#ifndef QUORVANE_LIFECYCLE_ENGINE_H
#define QUORVANE_LIFECYCLE_ENGINE_H

#include <cstdint>

#include "driver/host_pictures.h"
#include "lifecycle/derived_params.h"
#include "lifecycle/working_memory.h"
#include "quorvane/host_abi.h"

namespace quorvane {

class Engine {
public:
    // Lifecycle callbacks; each returns 1.
    int32_t Init();
    int32_t Exit();
    int32_t Flush();
    int32_t Update(const FilterTable* record);
    int32_t Process(FilterTable* record, FrameInfo* frame);
    int32_t WindowMessage(WindowHandle window, MessageId message, WParam wParam, LParam lParam,
                          FilterTable* record);

    // Marks all eight slots empty; their contents stay.
    void EmptyCache();

    WorkingMemory memory;
    DerivedParams params;
    // Frame number held by each slot, -1 when empty. An engine starts with an
    // empty cache so that nothing is ever read from a slot no load has written.
    int32_t cacheTag[kCacheSlots] = {-1, -1, -1, -1, -1, -1, -1, -1};
    // Padded frame size the cached slots were loaded at.
    int32_t slotWidth = 0;
    int32_t slotHeight = 0;
    // Whether the cached slots hold the planar layout (lifecycle/slot_layout.h).
    bool slotsPlanar = false;
    int32_t simdLevel = 0;
    // Set by the first update; a process call before it derives the values
    // from its record first, so no stage sees an unbuilt gamma table.
    bool updated = false;
    // Tests and benchmarks: run every stage on its plain scalar twin.
    bool scalarKernels = false;
    // Pictures of our own for hosts whose pictures cannot hold the padded frame.
    StagingPictures staging;
    // Settings window: the Cache Reset button and its font.
    WindowHandle cacheResetButton = nullptr;
    void* cacheResetFont = nullptr;
};

}  // namespace quorvane

#endif
