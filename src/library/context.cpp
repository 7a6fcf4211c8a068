#include "library/context.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>

#include "engine/dispatch/simd_level.h"
#include "engine/driver/thread_pool.h"
#include "engine/lifecycle/filter_controls.h"
#include "engine/lifecycle/working_memory.h"
#include "library/yc_convert_kernels.h"

namespace quorvane {
namespace {

// Pictures are the frame rounded up to 16 in both directions, the area the
// engine pads and the stages read and write.
int RoundUp16(int v) { return (v + 15) & ~15; }

std::atomic<int> gLevelCap{kMaxSimdLevel};

PictureBuffer NewPicture(size_t pixels) {
    constexpr size_t kLarge = size_t{1} << 20;
    const size_t bytes = pixels * sizeof(YcPixel);
    void* block = bytes >= kLarge ? TakeHugePageBlock(bytes) : std::malloc(bytes);
    // The stages write the padded frame of the pictures before they read
    // it, and a fetch fills its picture; they start cleared all the same, so
    // nothing could come from memory no frame has written.
    if (block) std::memset(block, 0, bytes);
    return PictureBuffer(static_cast<YcPixel*>(block));
}

// The settings in the order of the engine's trackbars.
void TracksOf(const QuorvaneSettings& s, int32_t tracks[kTrackCount]) {
    const int values[kTrackCount] = {s.radius, s.w3dy, s.w3dc, s.gain_y, s.ofs_y, s.gain_cb, s.gain_cr, s.hue, s.gamma};
    for (int i = 0; i < kTrackCount; ++i) tracks[i] = values[i];
}

// The engine's source for a stream: the held frames.
class HeldSource final : public FrameSource {
public:
    explicit HeldSource(QuorvaneContext& c) : c_(c) {}
    const YcPixel* Picture(int32_t k) override {
        if (k < c_.heldFirst || k >= c_.heldFirst + int64_t(c_.held.size())) return nullptr;
        return c_.Convert(PackedPlanes(c_.format, c_.held[size_t(k - c_.heldFirst)].data()));
    }
    int error = 0;

private:
    QuorvaneContext& c_;
};

// The engine's source for random access: the caller's function.
class CallerSource final : public FrameSource {
public:
    CallerSource(QuorvaneContext& c, QuorvaneSourceFunction source, void* opaque)
        : c_(c), source_(source), opaque_(opaque) {}
    const YcPixel* Picture(int32_t k) override {
        // After a failure the call's result is an error: nothing more is asked.
        if (error) return nullptr;
        QuorvanePicture picture{};
        if (source_(opaque_, int(k), &picture) != 0) {
            error = QUORVANE_ESOURCE;
            return nullptr;
        }
        if (const int bad = c_.CheckPicture(picture)) {
            error = bad;
            return nullptr;
        }
        return c_.Convert(c_.Planes(picture));
    }
    int error = 0;

private:
    QuorvaneContext& c_;
    QuorvaneSourceFunction source_;
    void* opaque_;
};

}  // namespace

PictureFormat PictureFormatOf(const QuorvaneFormat& f) {
    PictureFormat p;
    p.width = f.width;
    p.height = f.height;
    static constexpr ChromaFormat kChroma[] = {ChromaFormat::kMono, ChromaFormat::k420, ChromaFormat::k422,
                                               ChromaFormat::k444};
    p.chroma = kChroma[f.chroma];
    p.bitDepth = f.bit_depth;
    p.fullRange = f.full_range != 0;
    p.interlaced = f.field_order != QUORVANE_PROGRESSIVE;
    return p;
}

int CheckFormat(const QuorvaneFormat& f) {
    if (f.width < 1 || f.width > QUORVANE_MAX_SIDE) return QUORVANE_EWIDTH;
    if (f.height < 1 || f.height > QUORVANE_MAX_SIDE) return QUORVANE_EHEIGHT;
    if (f.chroma < QUORVANE_CHROMA_400 || f.chroma > QUORVANE_CHROMA_444) return QUORVANE_ECHROMA;
    if (f.bit_depth < 8 || f.bit_depth > 16) return QUORVANE_EBITDEPTH;
    if (f.full_range != 0 && f.full_range != 1) return QUORVANE_EFULLRANGE;
    if (f.field_order < QUORVANE_PROGRESSIVE || f.field_order > QUORVANE_BOTTOM_FIRST) return QUORVANE_EFIELDORDER;
    return 0;
}

// The codes follow the trackbars' order, then the check box's.
static_assert(QUORVANE_EGAMMA == QUORVANE_ERADIUS - kTrackGamma && QUORVANE_EHUE == QUORVANE_ERADIUS - kTrackHue &&
              QUORVANE_EANIME == QUORVANE_ERADIUS - kTrackCount);
static_assert(QUORVANE_MAX_SIDE == kMaxFrameSide);

int CheckSettings(const QuorvaneSettings& s) {
    int32_t tracks[kTrackCount];
    TracksOf(s, tracks);
    for (int i = 0; i < kTrackCount; ++i)
        if (tracks[i] < kTrackMinima[i] || tracks[i] > kTrackExtendedMaxima[i]) return QUORVANE_ERADIUS - i;
    if (s.anime < kAnimeControl.minimum || s.anime > kAnimeControl.maximum) return QUORVANE_EANIME;
    return 0;
}

int LevelCap() { return gLevelCap.load(); }

void SetLevelCap(int level) { gLevelCap.store(level < 0 ? kMaxSimdLevel : std::min(level, kMaxSimdLevel)); }

uint64_t ContextBytes(const PictureFormat& format) {
    const uint64_t picture = uint64_t(RoundUp16(format.width)) * uint64_t(RoundUp16(format.height)) * sizeof(YcPixel);
    const EngineGeometry geometry = GeometryFitting(format.width, format.height);
    return geometry.WorkingMemoryBytes() + ThreadPool::ScratchBytes(kMaxEngineThreads, geometry) + 4 * picture;
}

}  // namespace quorvane

using namespace quorvane;

int QuorvaneContext::Open(const QuorvaneFormat& f, const QuorvaneSettings& settings, int threads) {
    format = PictureFormatOf(f);
    radius = settings.radius;
    stride = RoundUp16(format.width);
    rows = RoundUp16(format.height);
    EngineConfig config;
    config.levelCap = LevelCap();
    config.threads = threads;
    config.geometry = GeometryFitting(format.width, format.height);
    // The extended ranges: within the trackbars the same bytes as the plug-in.
    config.controlRange = ControlRange::kExtended;
    engine.Init(config);
    if (!engine.Allocated()) return QUORVANE_ENOMEM;
    if (engine.Level() == 0) return QUORVANE_ENOKERNELS;
    ControlValues controls;
    TracksOf(settings, controls.tracks.data());
    controls.anime = settings.anime;
    engine.SetControls(controls);
    // The conversion runs on the kernels of the engine's level.
    converter.emplace(format, YcConvertKernelsFor(engine.Level()));
    return 0;
}

int QuorvaneContext::EnsurePictures() {
    // Taken at the first frame, so that a context opened and closed (to
    // learn whether it can be had) touches no page.
    if (fetched) return 0;
    const size_t pixels = size_t(stride) * size_t(rows);
    for (PictureBuffer* p : {&edit[0], &edit[1], &temp, &fetched}) {
        *p = NewPicture(pixels);
        if (!*p) {
            fetched.reset();
            return QUORVANE_ENOMEM;
        }
    }
    return 0;
}

int QuorvaneContext::Flush() {
    engine.Flush();
    for (std::vector<uint8_t>& frame : held) spare.push_back(std::move(frame));
    held.clear();
    sent = received = heldFirst = 0;
    ended = false;
    pending = false;
    mode = Mode::kIdle;
    return 0;
}

int QuorvaneContext::CheckPicture(const QuorvanePicture& p) const {
    const int planes = format.chroma == ChromaFormat::kMono ? 1 : 3;
    for (int i = 0; i < planes; ++i) {
        const int width = i == 0 ? format.width : format.ChromaWidth();
        if (!p.data[i] || p.stride[i] < ptrdiff_t(width) * format.BytesPerSample()) return QUORVANE_EPICTURE;
    }
    return 0;
}

PlanePointers QuorvaneContext::Planes(const QuorvanePicture& p) const {
    PlanePointers planes;
    const int count = format.chroma == ChromaFormat::kMono ? 1 : 3;
    for (int i = 0; i < count; ++i) {
        planes.data[i] = p.data[i];
        planes.stride[i] = p.stride[i];
    }
    return planes;
}

const YcPixel* QuorvaneContext::Convert(const PlanePointers& planes) {
    // The engine loads each picture before it asks for the next, so one
    // picture serves every fetch. The rows are converted on the engine's
    // threads, which wait between its stages meanwhile.
    YcPixel* picture = fetched.get();
    engine.RunOnThreads(rows, [&](int begin, int end) {
        converter->ToHostRows(planes, picture, stride, rows, begin, end);
    });
    return picture;
}

void QuorvaneContext::ConvertOut(const YcPixel* picture, const PlanePointers& out) {
    engine.RunOnThreads(converter->FromHostUnits(), [&](int begin, int end) {
        converter->FromHostUnitRange(picture, stride, out, begin, end);
    });
}

int QuorvaneContext::Run(int first, int count, int frameCount, FrameSource& source, const int& sourceError,
                         const PlanePointers* out) {
    if (const int failed = EnsurePictures()) return failed;
    auto request = [&](int n, YcPixel* picture) {
        FrameRequest r;
        r.frame = n;
        r.frameCount = frameCount;
        r.width = format.width;
        r.height = format.height;
        r.stride = stride;
        r.rows = rows;
        // The frame is not converted into the picture: a call that filters
        // it writes the whole padded picture and reads nothing it held.
        r.output = picture;
        r.temp = temp.get();
        return r;
    };
    // Two frames per call where the run has them: they share one chroma
    // pass over their window (the bytes are each frame's own).
    for (int i = 0; i < count;) {
        const bool pair = i + 1 < count;
        const uint64_t before = engine.FramesFiltered();
        FrameRequest a = request(first + i, edit[0].get());
        if (pair) {
            FrameRequest b = request(first + i + 1, edit[1].get());
            engine.FilterPair(a, b, source);
        } else {
            engine.Filter(a, source);
        }
        if (sourceError) return sourceError;
        // With every frame of its window given, a call filters its frame.
        if (engine.FramesFiltered() != before + (pair ? 2 : 1)) return QUORVANE_EINTERNAL;
        ConvertOut(edit[0].get(), out[i]);
        // A stream keeps its second frame in the engine's picture until it
        // is received.
        if (pair && out[i + 1].data[0]) ConvertOut(edit[1].get(), out[i + 1]);
        i += pair ? 2 : 1;
    }
    return 0;
}

int QuorvaneContext::FilterFrames(int first, int count, int frameCount, QuorvaneSourceFunction source, void* opaque,
                                  const QuorvanePicture* out) {
    if (mode == Mode::kStreaming) return QUORVANE_EMODE;
    if (first < 0 || count < 1 || frameCount < 1 || first > frameCount - count) return QUORVANE_EFRAME;
    std::vector<PlanePointers> planes(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        if (const int bad = CheckPicture(out[i])) return bad;
        planes[size_t(i)] = Planes(out[i]);
    }
    mode = Mode::kRandom;
    CallerSource caller(*this, source, opaque);
    return Run(first, count, frameCount, caller, caller.error, planes.data());
}

int QuorvaneContext::Send(const QuorvanePicture* in) {
    if (mode == Mode::kRandom) return QUORVANE_EMODE;
    if (ended) return in ? QUORVANE_EENDED : 0;
    mode = Mode::kStreaming;
    if (!in) {
        ended = true;
        return 0;
    }
    if (const int bad = CheckPicture(*in)) return bad;
    // While two pictures could be received, they wait for that first, so
    // that the held frames stay within the window.
    if (sent - received > radius + 1) return QUORVANE_EAGAIN;
    std::vector<uint8_t> frame;
    if (!spare.empty()) {
        frame = std::move(spare.back());
        spare.pop_back();
    }
    frame.resize(format.FrameBytes());
    const PlanePointers from = Planes(*in), to = PackedPlanes(format, frame.data());
    const int count = format.chroma == ChromaFormat::kMono ? 1 : 3;
    for (int i = 0; i < count; ++i) {
        const int width = i == 0 ? format.width : format.ChromaWidth();
        const int height = i == 0 ? format.height : format.ChromaHeight();
        const size_t bytes = size_t(width) * size_t(format.BytesPerSample());
        for (int y = 0; y < height; ++y)
            std::memcpy(to.data[i] + ptrdiff_t(y) * to.stride[i], from.data[i] + ptrdiff_t(y) * from.stride[i], bytes);
    }
    held.push_back(std::move(frame));
    ++sent;
    return 0;
}

int QuorvaneContext::Receive(const QuorvanePicture& out) {
    if (mode == Mode::kRandom) return QUORVANE_EMODE;
    if (ended && received >= sent) return QUORVANE_EOF;
    if (pending) {
        // The second frame of the last call, filtered already.
        if (const int bad = CheckPicture(out)) return bad;
        ConvertOut(edit[1].get(), Planes(out));
        pending = false;
        return Received();
    }
    // Frames are filtered two per call, which share one pass over their
    // window: frame `received` waits until frame received + 1 has its
    // window too (the frames up to received + 1 + radius), or the end.
    const bool pair = ended ? received + 1 < sent : sent > received + 1 + radius;
    if (!ended && !pair) return QUORVANE_EAGAIN;
    if (const int bad = CheckPicture(out)) return bad;
    if (received >= INT_MAX - 1) return QUORVANE_EFRAME;
    // Until the stream ends, every frame up to the last one's window exists;
    // the clip's length matters only beyond.
    const int frameCount = ended ? int(std::min<int64_t>(sent, INT_MAX)) : INT_MAX;
    HeldSource source(*this);
    const PlanePointers planes[2] = {Planes(out), PlanePointers{}};
    if (const int failed = Run(int(received), pair ? 2 : 1, frameCount, source, source.error, planes)) return failed;
    pending = pair;
    return Received();
}

int QuorvaneContext::Received() {
    ++received;
    // The next frame's window starts at received - radius.
    while (!held.empty() && heldFirst < received - radius) {
        spare.push_back(std::move(held.front()));
        held.pop_front();
        ++heldFirst;
    }
    return 0;
}
