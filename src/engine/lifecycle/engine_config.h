// What an engine is told once, at init. The plug-in passes the defaults;
// the command-line tool, tests and benchmarks choose.
#ifndef QUORVANE_ENGINE_LIFECYCLE_ENGINE_CONFIG_H
#define QUORVANE_ENGINE_LIFECYCLE_ENGINE_CONFIG_H

#include "engine/dispatch/simd_level.h"
#include "engine/lifecycle/filter_controls.h"
#include "engine/lifecycle/working_memory.h"

namespace quorvane {

struct EngineConfig {
    // The highest kernel level the engine may run. The processor's level,
    // lowered by the QUORVANE_SIMD diagnostic, is the other bound; 0 clears
    // every frame as on a processor without SSE.
    int levelCap = 3;
    // The instruction sets the engine may use (engine/dispatch/simd_level.h):
    // it lowers what the processor has, as QUORVANE_SIMD does; the level is
    // the lowest of the three bounds. kSimdAll & ~kSimdAvx512 keeps level 3
    // to its AVX2 forms.
    SimdMask simdMask = kSimdAll;
    // Run every stage on its plain scalar twin of the level's arithmetic
    // (tests and benchmarks: the reference the SIMD forms are held to).
    bool scalarKernels = false;
    // Whether the x86-64 loads write a frame's slot images and column plane
    // past the cache (streaming stores) or through it; the bytes are the
    // same. An engine that runs alone on one thread does best through the
    // cache: at smaller frame sizes its whole window stays there for the
    // temporal and chroma stages, which read it next. Several engines side
    // by side (the tool's workers) share the cache, which holds none of
    // their windows; there, stores through the cache only add the reads of
    // each line before it is written to the memory traffic the engines
    // contend for. The same holds for one engine whose loads run on several
    // threads: it streams whatever this says (at 1440 x 1080, radius 3, on
    // eight threads, its call took 2.05 ms streamed against 2.65 ms through
    // the cache; on one thread the two measure the same).
    bool streamLoads = false;
    // Threads a process call runs on: 0 for one per core, at most 16, and
    // QUORVANE_THREADS lowers it; 1 is the host's thread alone. The bytes
    // are the same for any number.
    int threads = 0;
    // The shape of the working memory and the frames admitted (the plug-in's
    // by default; see EngineGeometry).
    EngineGeometry geometry{};
    // The controls' ranges: the plug-in's trackbars, or the extended ones
    // the tool and the library take (the same bytes within the trackbars).
    ControlRange controlRange = ControlRange::kPlugin;
    // Whether init has the system hand over every page of the working memory
    // and the threads' scratch at once (TouchWorkingMemory), and starts the
    // threads, so that the first process calls cost no more than later ones. The plug-in does:
    // its user waits for the first frames, and its memory is used in full at
    // its largest frames. Engines made for smaller frames than their memory
    // holds would take pages they never use, and engines made and dropped
    // by the hundred (tests) would pay for pages they hardly use.
    bool touchMemory = false;
};

}  // namespace quorvane

#endif
