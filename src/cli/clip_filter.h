// The tool's filter: one library context that filters the frames of a clip
// held by the runner, in runs of consecutive frames.
#ifndef QUORVANE_CLI_CLIP_FILTER_H
#define QUORVANE_CLI_CLIP_FILTER_H

#include <cstdint>
#include <memory>

#include "cli/frame_bytes.h"
#include "cli/y4m_format.h"
#include "engine/lifecycle/filter_controls.h"
#include "quorvane/quorvane.h"

namespace quorvane::cli {

using FramePayload = std::shared_ptr<const FrameBytes>;

// Where the filter finds the Y4M payload of a clip frame.
class FrameProvider {
public:
    virtual ~FrameProvider() = default;
    // The payload of frame n, or null if it is not held.
    virtual FramePayload Frame(int64_t n) = 0;
};

// The largest frame side the tool takes.
inline constexpr int kMaxToolSide = QUORVANE_MAX_SIDE;

// The library's description of the stream's frames.
QuorvaneFormat LibraryFormat(const Y4mFormat& format);
// A payload's planes, packed one after the other.
QuorvanePicture PayloadPicture(const Y4mFormat& format, const uint8_t* payload);

// What one engine takes for frames of the format: its working memory, its
// threads' scratch and its pictures.
uint64_t EngineBytes(const Y4mFormat& format);

struct FilterSettings {
    int32_t tracks[kTrackCount];
    int32_t anime = 0;
    // Threads the engine splits each call across (the bytes are the same
    // for any number).
    int engineThreads = 1;

    FilterSettings();
    // The temporal radius the frame track gives, within the track's range.
    int Radius() const;
};

class ClipFilter {
public:
    // Opens a context. Throws CliError when its working memory cannot be
    // allocated or the processor lacks SSE, naming why.
    ClipFilter(const Y4mFormat& format, FrameProvider& frames, const FilterSettings& settings);
    ~ClipFilter();
    ClipFilter(const ClipFilter&) = delete;
    ClipFilter& operator=(const ClipFilter&) = delete;

    // Forgets the cached frames: the next frame loads its whole window.
    void Restart();

    // Filters clip frame n of a clip of frameCount frames into out (a Y4M
    // payload). Frames n - radius .. n + radius inside the clip must be
    // available from the provider.
    void Filter(int64_t n, int64_t frameCount, FrameBytes& out);
    // Filters frames n and n + 1 in one call (frames n - radius ..
    // n + 1 + radius must be available): the bytes of Filter on each, with
    // one chroma pass over their shared window where the engine can.
    void FilterPair(int64_t n, int64_t frameCount, FrameBytes& first, FrameBytes& second);

private:
    static int Source(void* opaque, int k, QuorvanePicture* picture);
    void Run(int64_t n, int count, int64_t frameCount, FrameBytes* out[2]);

    Y4mFormat format_;
    FrameProvider& frames_;
    QuorvaneContext* context_ = nullptr;
    // The payload the source gave last, held until the library asks for
    // the next one.
    FramePayload given_;
    int64_t missingFrame_ = -1;   // a frame the filter asked for that was not held
};

}  // namespace quorvane::cli

#endif
