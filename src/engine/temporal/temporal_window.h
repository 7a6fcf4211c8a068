// The column planes of the frames around the current one, in the order the
// temporal kernels read them.
#ifndef QUORVANE_ENGINE_TEMPORAL_TEMPORAL_WINDOW_H
#define QUORVANE_ENGINE_TEMPORAL_TEMPORAL_WINDOW_H

#include <cstdint>

#include "engine/lifecycle/working_memory.h"

namespace quorvane {

// The radius is the "Frame" trackbar: 1..3. Four would need nine frames in
// eight cache slots.
inline constexpr int kMinTemporalRadius = 1;
inline constexpr int kMaxTemporalRadius = 3;
inline constexpr int kWindowEntries = 2 * kMaxTemporalRadius + 1;

// Entry 2k-2 stands for frame f-k and entry 2k-1 for frame f+k (k = 1..radius),
// so the pair at distance k sits side by side; entry 2*radius is the current
// frame. One plane may fill several entries.
struct TemporalWindow {
    const float* entry[kWindowEntries];
    int radius;
    // The planes' column length (a multiple of 32): columns lie this many
    // floats apart (unless columnStride says otherwise), and a column's
    // bands are its eighths, quarter and half.
    int columnFloats = kColumnFloats;
    // Floats from a column's first coefficient to the next column's where
    // the entries are not whole planes: copies of one run of the low band
    // (LowBandRuns), whose coefficient 0 is the run's first. 0: columnFloats.
    int columnStride = 0;

    // The level-3 low band's coefficients, carried from column to column
    // through the line state: 140 in the plug-in's planes.
    int LowBandFloats() const { return columnFloats / 8; }
    int ColumnStride() const { return columnStride ? columnStride : columnFloats; }
    const float* Centre() const { return entry[2 * radius]; }
};

// Picks the planes for frame `frame` (zero or more) and a radius of 1..3.
// Before the clip start the window mirrors about frame 0 (frame -k stands for
// frame k); any frame whose slot does not hold it, past the clip end or
// never loaded, is stood in for by the current frame's plane. The current
// frame's slot is taken as loaded.
TemporalWindow BuildTemporalWindow(const float* const planes[kCacheSlots], const int32_t cacheTag[kCacheSlots],
                                   int radius, int32_t frame, int columnFloats = kColumnFloats);

}  // namespace quorvane

#endif
