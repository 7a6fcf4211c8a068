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
    // The library counts four pictures and takes two of them; the tool
    // takes eight of its own.
    const uint64_t picture =
        uint64_t((format.width + 15) & ~15) * uint64_t((format.height + 15) & ~15) * sizeof(YcPixel);
    return quorvane_context_bytes(&f) + 6 * picture;
}

FilterSettings::FilterSettings() {
    for (int i = 0; i < kTrackCount; ++i) tracks[i] = kTrackDefaults[i];
}

int FilterSettings::Radius() const {
    return std::clamp(tracks[kTrackFrame], kTrackMinima[kTrackFrame], kTrackMaxima[kTrackFrame]);
}

ClipFilter::ClipFilter(const Y4mFormat& format, FrameProvider& frames, const FilterSettings& settings)
    : format_(format), frames_(frames) {
    QuorvaneSettings s;
    quorvane_default_settings(&s);
    int* const fields[kTrackCount] = {&s.radius, &s.w3dy, &s.w3dc, &s.gain_y, &s.ofs_y,
                                      &s.gain_cb, &s.gain_cr, &s.hue, &s.gamma};
    // The options are checked against the same ranges; the radius is
    // clamped as the engine would.
    for (int i = 0; i < kTrackCount; ++i)
        *fields[i] = std::clamp(settings.tracks[i], kTrackMinima[i], kTrackExtendedMaxima[i]);
    s.anime = settings.anime != 0;
    const QuorvaneFormat f = LibraryFormat(format);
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

int ClipFilter::EngineSource(void* opaque, int k, QuorvanePicture* planes, const YcPixel** converted) {
    ClipFilter& self = *static_cast<ClipFilter*>(opaque);
    if (self.ahead_ && *self.ahead_)
        if (const YcPixel* picture = (*self.ahead_)(k)) {
            *converted = picture;
            return 0;
        }
    return Source(opaque, k, planes);
}

void ClipFilter::Run(int64_t n, int count, int64_t frameCount, FrameBytes* out[2], YcPixel* const* engine) {
    for (int i = 0; i < count; ++i)
        if (!frames_.Frame(n + i))
            throw CliError("internal error: frame " + std::to_string(n + i) + " is not held");
    QuorvanePicture pictures[2];
    for (int i = 0; i < count && !engine; ++i) {
        out[i]->resize(format_.FrameBytes());
        pictures[i] = PayloadPicture(format_, out[i]->data());
    }
    missingFrame_ = -1;
    const int clip = int(std::min<int64_t>(frameCount, INT_MAX));
    const int result = engine ? context_->FilterFramesInto(int(n), count, clip, EngineSource, this, engine)
                              : quorvane_filter_frames(context_, int(n), count, clip, Source, this, pictures);
    given_.reset();
    if (result == QUORVANE_ESOURCE && missingFrame_ >= 0)
        throw CliError("internal error: the filter asked for frame " + std::to_string(missingFrame_) +
                       ", which is not held");
    if (result != 0)
        throw CliError("internal error: frame " + std::to_string(n) + " was not filtered (" +
                       quorvane_strerror(result) + ")");
}

void ClipFilter::Filter(int64_t n, int64_t frameCount, FrameBytes& out) {
    FrameBytes* outs[2] = {&out, nullptr};
    Run(n, 1, frameCount, outs);
}

void ClipFilter::FilterPair(int64_t n, int64_t frameCount, FrameBytes& first, FrameBytes& second) {
    FrameBytes* outs[2] = {&first, &second};
    Run(n, 2, frameCount, outs);
}

void ClipFilter::FilterInto(int64_t n, int count, int64_t frameCount, YcPixel* const* pictures,
                            const Converted& ahead) {
    FrameBytes* outs[2] = {nullptr, nullptr};
    ahead_ = &ahead;
    try {
        Run(n, count, frameCount, outs, pictures);
    } catch (...) {
        ahead_ = nullptr;
        throw;
    }
    ahead_ = nullptr;
}

void ClipFilter::ConvertIn(const FrameBytes& payload, YcPixel* picture) const {
    context_->ConvertInHere(PayloadPicture(format_, payload.data()), picture);
}

quorvane::PictureBuffer ClipFilter::NewPicture() {
    quorvane::PictureBuffer picture = context_->NewPicture();
    if (!picture)
        throw CliError("cannot allocate the filter's working memory (about " +
                       std::to_string((EngineBytes(format_) + (1u << 20) - 1) >> 20) +
                       " MiB per engine for frames of " + std::to_string(format_.width) + "x" +
                       std::to_string(format_.height) + "); try fewer --threads");
    return picture;
}

void ClipFilter::ConvertOut(const YcPixel* picture, FrameBytes& out) const {
    out.resize(format_.FrameBytes());
    context_->ConvertOutHere(picture, PayloadPicture(format_, out.data()));
}

}  // namespace quorvane::cli
