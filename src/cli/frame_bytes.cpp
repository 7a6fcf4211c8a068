#include "cli/frame_bytes.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace quorvane::cli {

void* TakeFrameBlock(size_t bytes) {
#if defined(__linux__)
    constexpr size_t kLarge = size_t{1} << 20, kHugePage = size_t{2} << 20;
    if (bytes >= kLarge) {
        void* p = nullptr;
        if (posix_memalign(&p, kHugePage, bytes) != 0) return nullptr;
        madvise(p, bytes, MADV_HUGEPAGE);   // advice only: refused, the block keeps small pages
        return p;
    }
#endif
    return std::malloc(bytes == 0 ? 1 : bytes);
}

}  // namespace quorvane::cli
