// Tests and benchmarks look inside an engine: its working memory, its cache
// tags, its level and configuration between calls, and the stages' context.
// Nothing else may.
#ifndef QUORVANE_TESTS_ENGINE_INTERNALS_H
#define QUORVANE_TESTS_ENGINE_INTERNALS_H

#include "engine/lifecycle/stage_context.h"
#include "engine/driver/engine.h"

namespace quorvane {

struct EngineInternals {
    static WorkingMemory& Memory(Engine& engine) { return engine.memory_; }
    static const WorkingMemory& Memory(const Engine& engine) { return engine.memory_; }
    using CacheTagArray = int32_t[kCacheSlots];
    static CacheTagArray& CacheTags(Engine& engine) { return engine.cacheTag_; }
    static const CacheTagArray& CacheTags(const Engine& engine) { return engine.cacheTag_; }
    static const DerivedParams& Params(const Engine& engine) { return engine.params_; }
    // The level and the configuration can be changed between calls, as if
    // init had settled on others (the cache follows the slot layout).
    static int32_t& Level(Engine& engine) { return engine.simdLevel_; }
    static EngineConfig& Config(Engine& engine) { return engine.config_; }
    static StageContext Context(const Engine& engine) { return engine.Context(); }
    // The threads, to run stages on them as a call does (Begin, Finish).
    static ThreadPool& Pool(Engine& engine) { return engine.pool_; }
};

}  // namespace quorvane

#endif
