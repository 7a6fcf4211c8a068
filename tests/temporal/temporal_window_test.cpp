// Which plane stands for which frame of the window, at the clip ends and
// when the cache lacks a frame.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "engine/temporal/temporal_window.h"

namespace quorvane {
namespace {

struct WindowCase {
    const char* name;
    int32_t frame;
    int radius;
    int64_t frameCount;
    std::vector<int64_t> expected;   // the frame whose plane fills each entry
    int emptySlot = -1;              // a slot the cache lost
};

// Tags as the driver leaves them: every frame of the window inside the clip
// loaded into its slot.
void FillTags(const WindowCase& c, int32_t tags[kCacheSlots]) {
    for (int s = 0; s < kCacheSlots; ++s) tags[s] = -1;
    for (int64_t n = int64_t(c.frame) - c.radius; n <= int64_t(c.frame) + c.radius; ++n)
        if (n >= 0 && n < c.frameCount) tags[n % kCacheSlots] = int32_t(n);
    if (c.emptySlot >= 0) tags[c.emptySlot] = -1;
}

TEST(TemporalWindow, EntriesFollowTheClipAndTheCache) {
    const int64_t kLongClip = int64_t(INT32_MAX) + 1;
    const WindowCase cases[] = {
        {"clip start, radius 3", 0, 3, 10, {1, 1, 2, 2, 3, 3, 0}},
        {"mirrors about frame 0, not the current frame", 1, 3, 10, {0, 2, 1, 3, 2, 4, 1}},
        {"last frame: no mirroring at the end", 9, 2, 10, {8, 9, 7, 9, 9}},
        {"inside the clip", 20, 3, 30, {19, 21, 18, 22, 17, 23, 20}},
        {"one-frame clip, radius 1", 0, 1, 1, {0, 0, 0}},
        {"one-frame clip, radius 3", 0, 3, 1, {0, 0, 0, 0, 0, 0, 0}},
        {"two-frame clip", 0, 3, 2, {1, 1, 0, 0, 0, 0, 0}},
        {"empty slot stands in as the centre", 5, 2, 10, {4, 5, 3, 7, 5}, 6},
        {"frame numbers do not wrap at the top", INT32_MAX, 3, kLongClip,
         {INT32_MAX - 1, INT32_MAX, INT32_MAX - 2, INT32_MAX, INT32_MAX - 3, INT32_MAX, INT32_MAX}},
    };
    float storage[kCacheSlots];
    const float* planes[kCacheSlots];
    for (int s = 0; s < kCacheSlots; ++s) planes[s] = &storage[s];

    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t tags[kCacheSlots];
        FillTags(c, tags);
        const TemporalWindow window = BuildTemporalWindow(planes, tags, c.radius, c.frame);
        ASSERT_EQ(c.expected.size(), size_t(2 * c.radius + 1));
        EXPECT_EQ(window.radius, c.radius);
        EXPECT_EQ(window.Centre(), planes[c.frame % kCacheSlots]);
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(window.entry[i], planes[c.expected[i] % kCacheSlots]) << "entry " << i;
    }
}

TEST(TemporalWindow, SlotHoldingAnotherFrameIsNotUsed) {
    float storage[kCacheSlots];
    const float* planes[kCacheSlots];
    for (int s = 0; s < kCacheSlots; ++s) planes[s] = &storage[s];
    // Frame 12 left in slot 4 from earlier: frame 4's slot, but not frame 4.
    const int32_t tags[kCacheSlots] = {-1, -1, -1, -1, 12, 5, 6, 7};
    const TemporalWindow window = BuildTemporalWindow(planes, tags, 1, 5);
    EXPECT_EQ(window.entry[0], planes[5]);
    EXPECT_EQ(window.entry[1], planes[6]);
    EXPECT_EQ(window.entry[2], planes[5]);
}

}  // namespace
}  // namespace quorvane
