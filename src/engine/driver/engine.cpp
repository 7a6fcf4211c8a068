#include "engine/driver/engine.h"

#include <algorithm>
#include <cstdlib>

#include "engine/chroma/output_kernels.h"
#include "engine/dispatch/simd_level.h"

namespace quorvane {

int32_t Engine::Init(const EngineConfig& config) {
    config_ = config;
    const SimdMask mask =
        SettledMask(ProcessSimdMask() & config.simdMask & SimdMaskOfLevel(std::clamp(config.levelCap, 0, kMaxSimdLevel)));
    simdLevel_ = SimdLevelOf(mask);
    avx512_ = TakesAvx512(mask);
    // A failed allocation leaves the memory unallocated; every frame is then
    // cleared as on a processor without SSE, and no callback touches a buffer.
    AllocateWorkingMemory(memory_, config.geometry);
    if (config.touchMemory) TouchWorkingMemory(memory_);
    // Without its scratch the pool runs the host's thread alone.
    pool_.Configure(EngineThreadCount(config.threads, std::getenv("QUORVANE_THREADS")),
                    memory_.geometry, config.touchMemory);
    return 1;
}

int32_t Engine::Exit() {
    pool_.Release();
    FreeWorkingMemory(memory_);
    staging_.Release();
    updated_ = false;
    return 1;
}

int32_t Engine::Flush() {
    EmptyCache();
    return 1;
}

void Engine::EmptyCache() {
    for (int32_t& tag : cacheTag_) tag = -1;
}

void Engine::SetControls(const ControlValues& controls) {
    params_ = DeriveParams(controls.tracks.data(), controls.anime, config_.controlRange);
    EmptyCache();
    if (memory_.gammaTable) {
        BuildGammaTable(controls.tracks[kTrackGamma], memory_.gammaTable);
        memory_.gammaClampedIdentity = GammaIsClampedIdentity(memory_.gammaTable + kGammaZero);
    }
    updated_ = memory_.Allocated();
}

}  // namespace quorvane
