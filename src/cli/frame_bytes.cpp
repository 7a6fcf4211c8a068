/*
 * Picks the source of each frame buffer block: huge-page blocks from one megabyte up, std::malloc
 * below that.
 */
#include "cli/frame_bytes.h"

#include "engine/lifecycle/working_memory.h"

namespace quorvane::cli {

void* TakeFrameBlock(size_t bytes) {
    constexpr size_t kLarge = size_t{1} << 20;
    // A zero-byte request asks malloc for one byte, since malloc(0) may return null and
    // FrameAllocator treats a null block as std::bad_alloc.
    return bytes >= kLarge ? TakeHugePageBlock(bytes) : std::malloc(bytes == 0 ? 1 : bytes);
}

}  // namespace quorvane::cli
