// The process callback: admission, padding, cache fill, then the stages in
// their fixed order, and the host's sizes restored.
#include <algorithm>
#include <cstring>

#include "chroma/filter_and_reconstruct.h"
#include "dispatch/simd_level.h"
#include "driver/frame_padding.h"
#include "driver/host_pictures.h"
#include "driver/luma_detail_stage.h"
#include "lifecycle/engine.h"
#include "luma/frame_load.h"

namespace quorvane {
namespace {

void ClearFrame(const FrameInfo& frame) {
    if (!frame.editBuffer || frame.maxWidth <= 0 || frame.height <= 0) return;
    std::memset(frame.editBuffer, 0, size_t(frame.maxWidth) * size_t(frame.height) * sizeof(YcPixel));
}

}  // namespace

int32_t Engine::Process(FilterTable* record, FrameInfo* frame) {
    if (!frame) return 1;
    FrameInfo& f = *frame;

    // Admission: frames beyond the limits, and processors without usable SSE
    // (or an engine whose memory could not be allocated), get a cleared frame.
    if (f.height > kMaxHeight || f.width > kMaxWidth || simdLevel == 0 || !memory.Allocated()) {
        ClearFrame(f);
        return 1;
    }
    // An empty frame has nothing to filter.
    if (f.width <= 0 || f.height <= 0 || !f.editBuffer || !f.tempBuffer || !record ||
        !record->hostFunctions)
        return 1;
    HostFunctions* host = record->hostFunctions;
    // A picture that cannot even hold the frame is a description we cannot trust.
    if (!host->fetchFrame || !host->prepareFetch || f.maxWidth < f.width || f.maxHeight < f.height) return 1;
    if (!updated) Update(record);

    const int32_t w = f.width, h = f.height;
    const PaddedSize padded = PaddedSizeOf(w, h);
    // The stages work in the host's pictures when they hold the padded frame;
    // otherwise in pictures of the engine's own (see host_pictures.h).
    const bool staged = f.maxWidth < padded.width || f.maxHeight < padded.height;
    FrameInfo work = f;
    if (staged) {
        if (!staging.Ensure()) {
            ClearFrame(f);
            return 1;
        }
        CopyPicture(staging.edit, padded.width, f.editBuffer, f.maxWidth, w, h);
        work.editBuffer = staging.edit;
        work.tempBuffer = staging.temp;
        work.maxWidth = padded.width;
        work.maxHeight = padded.height;
    }
    PadFrame(work.editBuffer, work.maxWidth, w, h);
    work.width = padded.width;
    work.height = padded.height;
    if (!staged) {
        f.width = padded.width;
        f.height = padded.height;
    }

    // The slots are keyed by frame number only: frames loaded at another
    // padded size must not be mixed into this one.
    if (padded.width != slotWidth || padded.height != slotHeight) {
        EmptyCache();
        slotWidth = padded.width;
        slotHeight = padded.height;
    }

    const StageContext context{memory, KernelVariant(simdLevel), scalarKernels ? kScalarKernelTable : kKernelTable,
                               scalarKernels, !scalarKernels && simdLevel >= 3};
    // Nor frames loaded in the other slot-image layout (the kernel level and
    // the scalar switch can change between calls in tests and benchmarks).
    if (context.Planar() != slotsPlanar) {
        EmptyCache();
        slotsPlanar = context.Planar();
    }
    const DerivedParams& p = params;

    // Cache fill: every frame of the window inside the clip, in increasing order.
    for (int i = -p.radius; i <= p.radius; ++i) {
        const int32_t n = f.frame + i;
        if (n < 0 || n >= f.frameCount) continue;
        const int slot = n % kCacheSlots;
        if (cacheTag[slot] == n) continue;
        host->prepareFetch(record, f.maxWidth, f.maxHeight, 3, 0);
        const YcPixel* pixels = host->fetchFrame(record, f.editHandle, n);
        if (!pixels) {
            // No picture: the slot stays empty, and the stages do without
            // it (the luma window lets the current frame stand in, the
            // chroma mean leaves the frame out).
            cacheTag[slot] = -1;
            continue;
        }
        if (staged) {
            CopyIntoPadded(staging.fetched, padded.width, padded.height, pixels, f.maxWidth, f.maxWidth,
                           f.maxHeight);
            pixels = staging.fetched;
        }
        // The tag names the frame only once its slot holds it.
        cacheTag[slot] = LoadFrameIntoSlot(context, slot, pixels, padded.width, padded.height, work.maxWidth) ? n : -1;
    }

    // Without the current frame there is nothing to filter from: the host's
    // frame is handed back as it came.
    const bool centreLoaded = f.frame >= 0 && cacheTag[f.frame % kCacheSlots] == f.frame;
    if (centreLoaded) {
        // Synthesis reads and writes only the result plane, and the chroma
        // filter reads only the slot images: synthesizing before the chroma
        // filter gives the same bytes, and lets the chroma filter and the
        // output run as one pass over the rows.
        const int16_t* detailRows = FilterLumaDetail(context, cacheTag, p, f.frame, padded.width, padded.height);
        FilterAndReconstruct(context, cacheTag, p.radius, work, p, detailRows);
    }

    if (staged) {
        // Back into the host's picture: the frame and whatever of the padded
        // area the picture holds.
        CopyPicture(f.editBuffer, f.maxWidth, staging.edit, padded.width, std::min(padded.width, f.maxWidth),
                    std::min(padded.height, f.maxHeight));
    }
    f.width = w;
    f.height = h;
    return 1;
}

}  // namespace quorvane
