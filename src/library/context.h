// A library context: one engine, its pictures, the conversion between the
// caller's planar pictures and the engine's, and the stream's held input.
#ifndef QUORVANE_LIBRARY_CONTEXT_H
#define QUORVANE_LIBRARY_CONTEXT_H

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "engine/driver/engine.h"
#include "library/picture_format.h"
#include "library/yc_convert.h"
#include "quorvane/quorvane.h"

namespace quorvane {

// The format's shape for the converter; the caller's format is checked first.
PictureFormat PictureFormatOf(const QuorvaneFormat& format);
// 0, or the code of the first format field out of range.
int CheckFormat(const QuorvaneFormat& format);
// 0, or the code of the first setting out of range.
int CheckSettings(const QuorvaneSettings& settings);
// The kernel level cap quorvane_set_level_cap set (kMaxSimdLevel without one).
int LevelCap();
void SetLevelCap(int level);
// What one engine takes for frames of the format: its working memory, its
// threads' scratch (for the most threads an engine runs) and its pictures.
uint64_t ContextBytes(const PictureFormat& format);

struct FreeBlock {
    void operator()(void* p) const { std::free(p); }
};
using PictureBuffer = std::unique_ptr<YcPixel[], FreeBlock>;

}  // namespace quorvane

struct QuorvaneContext {
    // Opens the engine; returns 0 or the code for why it cannot run.
    int Open(const QuorvaneFormat& format, const QuorvaneSettings& settings, int threads);
    ~QuorvaneContext() { engine.Exit(); }

    int Flush();
    int Send(const QuorvanePicture* in);
    int Receive(const QuorvanePicture& out);
    int FilterFrames(int first, int count, int frameCount, QuorvaneSourceFunction source, void* opaque,
                     const QuorvanePicture* out);

    // 0, or QUORVANE_EPICTURE for a picture that does not hold the format.
    int CheckPicture(const QuorvanePicture& picture) const;
    quorvane::PlanePointers Planes(const QuorvanePicture& picture) const;
    // The source's pictures converted into the fetch picture; null (and the
    // reason kept) when the source has none.
    const quorvane::YcPixel* Convert(const quorvane::PlanePointers& planes);

    enum class Mode { kIdle, kStreaming, kRandom };

    quorvane::PictureFormat format;
    int radius = 1;
    int stride = 0, rows = 0;
    quorvane::Engine engine;
    std::optional<quorvane::YcConverter> converter;
    quorvane::PictureBuffer edit[2], temp, fetched;
    Mode mode = Mode::kIdle;

    // The stream: frames sent, frames received, whether it has ended, and
    // the packed input frames from heldFirst on. pending: frame `received`
    // was filtered with the one before it and waits in edit[1].
    int64_t sent = 0, received = 0, heldFirst = 0;
    bool ended = false;
    bool pending = false;
    std::deque<std::vector<uint8_t>> held;
    std::vector<std::vector<uint8_t>> spare;

private:
    // The engine's pictures, allocated at the first frame.
    int EnsurePictures();
    // Filters frames first .. first + count - 1 from the source's pictures
    // into out.
    int Run(int first, int count, int frameCount, quorvane::FrameSource& source, const int& sourceError,
            const quorvane::PlanePointers* out);
    void ConvertOut(const quorvane::YcPixel* picture, const quorvane::PlanePointers& out);
    // Counts a frame received and lets go of the input frames no window
    // needs any more; returns 0.
    int Received();
};

#endif
