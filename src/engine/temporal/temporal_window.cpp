#include "engine/temporal/temporal_window.h"

namespace quorvane {
namespace {

// Frame numbers are formed in 64 bits: the host's frame number may sit
// anywhere up to INT32_MAX, and frame + 3 must not wrap into a valid tag.
const float* PlaneHolding(const float* const planes[kCacheSlots], const int32_t cacheTag[kCacheSlots], int64_t n,
                          const float* centre) {
    const int slot = int(n % kCacheSlots);
    return cacheTag[slot] == n ? planes[slot] : centre;
}

}  // namespace

TemporalWindow BuildTemporalWindow(const float* const planes[kCacheSlots], const int32_t cacheTag[kCacheSlots],
                                   int radius, int32_t frame, int columnFloats) {
    TemporalWindow window{};
    window.radius = radius;
    window.columnFloats = columnFloats;
    const float* centre = planes[frame % kCacheSlots];
    for (int k = 1; k <= radius; ++k) {
        const int64_t previous = int64_t(frame) - k;
        window.entry[2 * k - 2] = PlaneHolding(planes, cacheTag, previous < 0 ? -previous : previous, centre);
        window.entry[2 * k - 1] = PlaneHolding(planes, cacheTag, int64_t(frame) + k, centre);
    }
    window.entry[2 * radius] = centre;
    return window;
}

}  // namespace quorvane
