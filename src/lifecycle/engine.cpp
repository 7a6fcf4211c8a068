#include "lifecycle/engine.h"

#include "dispatch/simd_level.h"

namespace quorvane {

int32_t Engine::Init() {
    simdLevel = ProcessSimdLevel();
    // A failed allocation leaves the memory unallocated; every frame is then
    // cleared as on a processor without SSE, and no callback touches a buffer.
    AllocateWorkingMemory(memory);
    return 1;
}

int32_t Engine::Exit() {
    FreeWorkingMemory(memory);
    staging.Release();
    return 1;
}

int32_t Engine::Flush() {
    EmptyCache();
    return 1;
}

void Engine::EmptyCache() {
    for (int32_t& tag : cacheTag) tag = -1;
}

int32_t Engine::Update(const FilterTable* record) {
    int32_t tracks[kTrackCount];
    for (int i = 0; i < kTrackCount; ++i) tracks[i] = kTrackDefaults[i];
    int32_t check = 0;
    // A host that has not filled its value arrays gets the defaults.
    if (record && record->trackValues)
        for (int i = 0; i < kTrackCount; ++i) tracks[i] = record->trackValues[i];
    if (record && record->checkValues) check = record->checkValues[0];

    params = DeriveParams(tracks, check);
    EmptyCache();
    if (memory.gammaTable) BuildGammaTable(tracks[kTrackGamma], memory.gammaTable);
    updated = memory.Allocated();
    return 1;
}

}  // namespace quorvane
