// The host the tool puts in place of the video editor: one filter engine,
// the records the engine reads, the edit and temp pictures, and the host
// functions that serve the frames of the clip.
#ifndef QUORVANE_CLI_INPROCESS_HOST_H
#define QUORVANE_CLI_INPROCESS_HOST_H

#include <cstdint>
#include <memory>
#include <vector>

#include "cli/frame_bytes.h"
#include "cli/yc_convert.h"
#include "engine/lifecycle/derived_params.h"
#include "engine/driver/engine.h"
#include "quorvane/host_abi.h"

namespace quorvane::cli {

using FramePayload = std::shared_ptr<const FrameBytes>;
// A padded host picture.
using HostPicture = std::vector<YcPixel, FrameAllocator<YcPixel>>;

// Where the host finds the Y4M payload of a clip frame.
class FrameProvider {
public:
    virtual ~FrameProvider() = default;
    // The payload of frame n, or null if it is not held.
    virtual FramePayload Frame(int64_t n) = 0;
};

// The largest frame side the tool takes.
inline constexpr int kMaxToolSide = kMaxFrameSide;

// The engine geometry the tool gives frames of width x height: the
// plug-in's for frames that fit it (1440 x 1080), so that their bytes are
// the plug-in's; for larger ones, planes and images that hold the whole
// frame (GeometryHolding), filtered by the same method with no tiles.
EngineGeometry ToolGeometry(int width, int height);

// What one engine takes for frames of the format: its working memory, its
// threads' scratch (for the most threads an engine runs) and its host's four
// pictures.
uint64_t EngineBytes(const Y4mFormat& format);

struct FilterSettings {
    int32_t tracks[kTrackCount];
    int32_t anime = 0;
    bool scalarKernels = false;   // run the plain scalar twins (tests)
    int simdLevel = 0;            // 0: as detected; 1 or 2 lowers it (tests)
    // Other engines run beside this one: its loads stream past the cache
    // (see EngineConfig::streamLoads).
    bool sideBySide = false;
    // Threads the engine splits each call across (the bytes are the same
    // for any number).
    int engineThreads = 1;

    FilterSettings();
    // The temporal radius the frame track gives, within the track's range.
    int Radius() const;
};

class InProcessHost {
public:
    // Starts an engine (init, then update with the settings). Throws
    // CliError when its working memory cannot be allocated or the processor
    // lacks SSE, instead of letting it clear every frame.
    InProcessHost(const Y4mFormat& format, FrameProvider& frames, const FilterSettings& settings);
    ~InProcessHost();
    InProcessHost(const InProcessHost&) = delete;
    InProcessHost& operator=(const InProcessHost&) = delete;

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

    int Stride() const { return stride_; }
    int Rows() const { return rows_; }

private:
    struct HostRecord {
        FilterTable table;   // first member: the engine's record pointer is the HostRecord's
        InProcessHost* owner;
    };
    static int32_t QV_CDECL HostNotify(FilterTable* record);
    static int32_t QV_CDECL HostQuery(FilterTable* record);
    static int32_t QV_CDECL PrepareFetch(FilterTable* record, int32_t maxWidth, int32_t maxHeight, int32_t mode,
                                         int32_t reserved);
    static YcPixel* QV_CDECL FetchFrame(FilterTable* record, void* editHandle, int32_t frame);

    Y4mFormat format_;
    FrameProvider& frames_;
    YcConverter converter_;
    int stride_, rows_;
    // The frame record of frame n in edit picture `edit` (the second one
    // holds the later frame of a pair). The frame is not converted into the
    // picture: a call that filters it writes the whole padded picture and
    // reads nothing the picture held (the engine fetches the frame like any
    // other), so that conversion would be thrown away.
    FrameInfo Prepare(int64_t n, int64_t frameCount, HostPicture& edit);
    // The payload of a called frame; `filtered` tells whether the call
    // filtered it (see Engine::FramesFiltered), and a frame it did not is an
    // error.
    void Finish(const FrameInfo& info, bool filtered, FrameBytes& out);

    HostPicture edit_, secondEdit_, temp_, fetched_;
    std::vector<int32_t> trackValues_, checkValues_;
    HostRecord record_{};
    HostFunctions functions_{};
    Engine engine_;
    int64_t missingFrame_ = -1;   // a frame the engine asked for that was not held
};

}  // namespace quorvane::cli

#endif
