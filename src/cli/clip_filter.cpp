/*
 * Maps the tool's Y4M format and settings onto the library's, and owns one library context that
 * filters runs of one or two consecutive clip frames. Run points the output pictures into freshly
 * sized payloads and calls quorvane_filter_frames with the static Source callback. Source fetches
 * each frame the library asks for from the FrameProvider and keeps that payload alive in given_
 * until the next request or the end of the call. Library failures become CliError messages: the
 * frame that was not held, lack of memory or kernels, or the library's own error text.
 */
#include "cli/clip_filter.h"

#include <algorithm>
#include <climits>
#include <string>

#include "cli/cli_error.h"
#include "cli/kernel_level.h"

namespace quorvane::cli {

QuorvaneFormat LibraryFormat(const Y4mFormat& format) {
    QuorvaneFormat f{};
    f.width = format.width;
    f.height = format.height;
    switch (format.chroma) {
        case ChromaFormat::k420: f.chroma = QUORVANE_CHROMA_420; break;
        case ChromaFormat::k422: f.chroma = QUORVANE_CHROMA_422; break;
        case ChromaFormat::k444: f.chroma = QUORVANE_CHROMA_444; break;
        case ChromaFormat::kMono: f.chroma = QUORVANE_CHROMA_400; break;
    }
    f.bit_depth = format.bitDepth;
    f.full_range = format.fullRange ? 1 : 0;
    // Either order (and mixed) keeps the fields apart alike.
    f.field_order = format.interlaced ? QUORVANE_TOP_FIRST : QUORVANE_PROGRESSIVE;
    return f;
}

// The picture only points into the payload and owns none of it, so the payload must stay alive for
// as long as the picture is used.
QuorvanePicture PayloadPicture(const Y4mFormat& format, const uint8_t* payload) {
    const PlanePointers planes = PackedPlanes(format, payload);
    QuorvanePicture p{};
    for (int i = 0; i < 3; ++i) {
        p.data[i] = planes.data[i];
        p.stride[i] = planes.stride[i];
    }
    return p;
}

uint64_t EngineBytes(const Y4mFormat& format) {
    const QuorvaneFormat f = LibraryFormat(format);
    return quorvane_context_bytes(&f);
}

FilterSettings::FilterSettings() {
    for (int i = 0; i < kTrackCount; ++i) tracks[i] = kTrackDefaults[i];
}

// Uses kTrackMaxima for the upper bound, while the constructor clamps the tracks to
// kTrackExtendedMaxima.
int FilterSettings::Radius() const {
    return std::clamp(tracks[kTrackFrame], kTrackMinima[kTrackFrame], kTrackMaxima[kTrackFrame]);
}

ClipFilter::ClipFilter(const Y4mFormat& format, FrameProvider& frames, const FilterSettings& settings)
    : format_(format), frames_(frames) {
    QuorvaneSettings s;
    quorvane_default_settings(&s);
    // The pointers must follow the track index order, because track i is written through
    // fields[i].
    int* const fields[kTrackCount] = {&s.radius, &s.w3dy, &s.w3dc, &s.gain_y, &s.ofs_y,
                                      &s.gain_cb, &s.gain_cr, &s.hue, &s.gamma};
    // The options are checked against the same ranges; the radius is
    // clamped as the engine would.
    for (int i = 0; i < kTrackCount; ++i)
        *fields[i] = std::clamp(settings.tracks[i], kTrackMinima[i], kTrackExtendedMaxima[i]);
    s.anime = settings.anime != 0;
    const QuorvaneFormat f = LibraryFormat(format);
    // A thread count of zero or below is raised to one.
    const int opened = quorvane_open(&context_, &f, &s, std::max(1, settings.engineThreads));
    if (opened == QUORVANE_ENOMEM)
        throw CliError("cannot allocate the filter's working memory (about " +
                       std::to_string((EngineBytes(format) + (1u << 20) - 1) >> 20) +
                       " MiB per engine for frames of " + std::to_string(format.width) + "x" +
                       std::to_string(format.height) + "); try fewer --threads");
    if (opened == QUORVANE_ENOKERNELS) throw CliError(NoKernelsMessage(CurrentKernelLevel()));
    if (opened != 0) throw CliError(std::string("cannot start the filter: ") + quorvane_strerror(opened));
}

ClipFilter::~ClipFilter() { quorvane_close(&context_); }

void ClipFilter::Restart() { quorvane_flush(context_); }

// Assigning given_ drops the payload handed out before. Returning 1 tells the library the frame is
// missing, and missingFrame_ records which one so Run can name it.
int ClipFilter::Source(void* opaque, int k, QuorvanePicture* picture) {
    ClipFilter& self = *static_cast<ClipFilter*>(opaque);
    self.given_ = self.frames_.Frame(k);
    if (!self.given_) {
        self.missingFrame_ = k;
        return 1;
    }
    *picture = PayloadPicture(self.format_, self.given_->data());
    return 0;
}

void ClipFilter::Run(int64_t n, int count, int64_t frameCount, FrameBytes* out[2]) {
    // Only the frames to be written are checked here; a missing frame elsewhere in the window is
    // caught through Source instead.
    for (int i = 0; i < count; ++i)
        if (!frames_.Frame(n + i))
            throw CliError("internal error: frame " + std::to_string(n + i) + " is not held");
    QuorvanePicture pictures[2];
    for (int i = 0; i < count; ++i) {
        // Each buffer is resized before its pointers are taken, since a resize may move the bytes.
        out[i]->resize(format_.FrameBytes());
        pictures[i] = PayloadPicture(format_, out[i]->data());
    }
    // Cleared on every call, so a frame recorded by an earlier run cannot be blamed for this
    // result.
    missingFrame_ = -1;
    // frameCount is capped at INT_MAX to fit the library's int parameter.
    const int result = quorvane_filter_frames(context_, int(n), count, int(std::min<int64_t>(frameCount, INT_MAX)),
                                              Source, this, pictures);
    // Releases the last payload, so the provider can free it.
    given_.reset();
    if (result == QUORVANE_ESOURCE && missingFrame_ >= 0)
        throw CliError("internal error: the filter asked for frame " + std::to_string(missingFrame_) +
                       ", which is not held");
    if (result != 0)
        throw CliError("internal error: frame " + std::to_string(n) + " was not filtered (" +
                       quorvane_strerror(result) + ")");
}

void ClipFilter::Filter(int64_t n, int64_t frameCount, FrameBytes& out) {
    // The second slot stays null because Run only touches count outputs.
    FrameBytes* outs[2] = {&out, nullptr};
    Run(n, 1, frameCount, outs);
}

void ClipFilter::FilterPair(int64_t n, int64_t frameCount, FrameBytes& first, FrameBytes& second) {
    FrameBytes* outs[2] = {&first, &second};
    Run(n, 2, frameCount, outs);
}

}  // namespace quorvane::cli
