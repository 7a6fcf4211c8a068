// Filters a stream of frames on several engines at once, writing the
// results in order. The clip is cut into runs of consecutive frames; a
// worker filters a run by stepping its own engine forward through it, after
// loading the frames before the run's start that the temporal window needs.
// An engine's output for frame n depends only on frames n - radius ..
// n + radius and the settings, so the output is the same for any number of
// threads and any run length.
#ifndef QUORVANE_CLI_PARALLEL_RUNNER_H
#define QUORVANE_CLI_PARALLEL_RUNNER_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "cli/clip_filter.h"
#include "cli/y4m_format.h"

namespace quorvane::cli {

struct RunSettings {
    FilterSettings filter;
    int threads = 1;
    int runLength = 24;     // frames per run after the first round (see ChooseRunLength);
                            // each run start reloads 2 x radius frames
    int64_t seek = 0;       // first frame written
    int64_t frames = -1;    // frames written, -1: to the end of the input
    // The clip frame the input starts at, when the frames before it were
    // skipped without reading (a seek in a file); at most seek - radius.
    int64_t firstRead = 0;
};

struct RunResult {
    int64_t written = 0;    // frames written
    int64_t read = 0;       // clip frames up to the last one read (a seek skips some)
    bool inputEnded = false;
    bool aborted = false;   // the stop flag was raised from outside
};

// The run length for a clip of total frames (-1 when unknown). Each run
// start loads 2 x radius frames that the run before also loaded, so runs are
// long where memory allows: 16 frames per frame of radius, at least 24; a
// single engine, which reloads nothing between runs, takes runs of
// kFirstRunLength, so that the frames read ahead stay few. The
// runs of the first round, one per thread, are kFirstRunLength frames (or the
// run length, if shorter), so that no worker waits long for the reader to
// reach its first run. A known clip is cut into whole rounds of one run per
// thread after that, so that no thread idles through a last, partial round.
// The runner holds about (2 x threads + 1) runs of frames (read ahead, and
// filtered out of turn), which are kept within memoryBudget bytes down to
// runs of kFirstRunLength frames.
constexpr int kFirstRunLength = 8;
int ChooseRunLength(int64_t total, int threads, int radius, size_t frameBytes, uint64_t memoryBudget);

// How many engines run, one per thread: at most `threads`, and no more than
// fit `allowed` bytes (about half the memory available) together with the
// frames in flight at the shortest runs ((2 x engines + 1) runs of
// kFirstRunLength frames and the window's 2 x radius + 1); at least one.
int ChooseEngines(int threads, int radius, uint64_t engineBytes, size_t frameBytes, uint64_t allowed);

// The threads shared out: engines side by side, each splitting its calls
// across threadsPerEngine threads. The engine's threads also convert its
// frames, in and out, so an engine's whole per-frame work is split. An
// engine of eight threads steps through the clip in order, reading only a
// few frames ahead; engines side by side each bring their working memory,
// whose first writes cost more than the filtering at the start of a run,
// and the frames of their runs in flight. At 1440 x 1080 on eight cores,
// one engine of eight ran 240 frames in 1.5 to 1.7 s, two of four in 1.8 to
// 2.0 s with twice the memory (and before the conversions were split, 2.5
// to 2.9 s against 2.1 to 2.3 s). So the threads go to engines of
// kThreadsPerEngine, and a machine of more cores runs more engines while
// the engines' working memory stays within kEnginesMemoryBound and, with
// the frames in flight, the memory allowed (ChooseEngines); at 3840 x 2160
// and above that leaves one engine, with every thread inside it (at most
// kMaxEngineThreads). Never more than `threads` in all; the output is the
// same for any share.
inline constexpr int kThreadsPerEngine = 8;
inline constexpr uint64_t kEnginesMemoryBound = uint64_t(2) << 30;
struct ThreadShare {
    int engines = 1;
    int threadsPerEngine = 1;
};
ThreadShare ShareThreads(int threads, int radius, uint64_t engineBytes, size_t frameBytes, uint64_t allowed);

// Reads frame n into the vector; false at the end of the input.
using ReadFrameFunction = std::function<bool(FrameBytes& frame, int64_t n)>;
// Writes output frame n; frames arrive in increasing order.
using WriteFrameFunction = std::function<void(const FrameBytes& frame, int64_t n)>;
// Called on the calling thread after each written frame and at least every
// 250 ms, with the number of frames written so far.
using ProgressFunction = std::function<void(int64_t written)>;

// Runs the filter; the calling thread writes. Raising abort from outside
// (Ctrl-C) ends the run early with aborted set. The runner raises halt when
// it stops for any reason, so that a reader blocked on a pipe can give up
// (the read function may then report the end). Input is read
// only as far ahead as the workers need, so memory stays bounded on a long
// stream. Errors of the reader, the writer or an engine are rethrown after
// all threads have stopped.
RunResult RunFilter(const Y4mFormat& format, const RunSettings& settings, const ReadFrameFunction& read,
                    const WriteFrameFunction& write, const std::atomic<bool>& abort, std::atomic<bool>& halt,
                    const ProgressFunction& progress = nullptr);

}  // namespace quorvane::cli

#endif
