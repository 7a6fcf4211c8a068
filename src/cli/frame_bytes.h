// The tool's frame-sized buffers: the Y4M payloads it reads and writes and
// the host pictures of its engines.
#ifndef QUORVANE_CLI_FRAME_BYTES_H
#define QUORVANE_CLI_FRAME_BYTES_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

namespace quorvane::cli {

// A block of `bytes`, or null. Blocks of a megabyte and more come from
// TakeHugePageBlock (engine/lifecycle/working_memory.h): a frame's first
// writes then fault in one or two pages where they faulted in hundreds, each
// of which costs tens of microseconds on some virtual machines, on the
// reading thread's path. Released with std::free.
void* TakeFrameBlock(size_t bytes);

// Frame buffers take their blocks from TakeFrameBlock, and resize leaves new
// elements default-initialised: every frame buffer is written in full
// before it is read (a frame read or converted into it), so zeroing it first
// would only touch every page twice.
template <typename T>
struct FrameAllocator {
    using value_type = T;

    FrameAllocator() = default;
    template <typename U>
    FrameAllocator(const FrameAllocator<U>&) noexcept {}

    T* allocate(size_t n) {
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
        void* p = TakeFrameBlock(n * sizeof(T));
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) noexcept { std::free(p); }

    template <typename U>
    void construct(U* p) noexcept(noexcept(::new(static_cast<void*>(p)) U)) {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... A>
    void construct(U* p, A&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(args)...);
    }

    template <typename U>
    bool operator==(const FrameAllocator<U>&) const noexcept {
        return true;
    }
};

// One frame's Y4M payload.
using FrameBytes = std::vector<uint8_t, FrameAllocator<uint8_t>>;

}  // namespace quorvane::cli

#endif
