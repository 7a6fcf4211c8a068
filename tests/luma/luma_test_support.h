// Buffers for the luma tests: outputs with guard bytes around them, and a
// source picture that ends right at an inaccessible page.
#ifndef QUORVANE_TESTS_LUMA_TEST_SUPPORT_H
#define QUORVANE_TESTS_LUMA_TEST_SUPPORT_H

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "quorvane/host_abi.h"
#include "test_clip.h"

namespace quorvane::testing {

inline constexpr uint8_t kGuardByte = 0xFE;

// count values of T at a 16-byte aligned start, with 64 guard bytes on each
// side; a stray write shows as a changed guard byte.
template <class T>
class Guarded {
public:
    explicit Guarded(size_t count) : count_(count), storage_(count * sizeof(T) + 2 * kGuard + 16, kGuardByte) {
        const uintptr_t base = reinterpret_cast<uintptr_t>(storage_.data()) + kGuard;
        data_ = reinterpret_cast<T*>((base + 15) & ~uintptr_t{15});
    }
    T* data() { return data_; }
    const T* data() const { return data_; }
    T& operator[](size_t i) { return data_[i]; }
    size_t size() const { return count_; }
    bool GuardsIntact() const {
        const auto* begin = reinterpret_cast<const uint8_t*>(data_);
        const auto* end = begin + count_ * sizeof(T);
        for (const uint8_t* p = storage_.data(); p < begin; ++p)
            if (*p != kGuardByte) return false;
        for (const uint8_t* p = end; p < storage_.data() + storage_.size(); ++p)
            if (*p != kGuardByte) return false;
        return true;
    }

private:
    static constexpr size_t kGuard = 64;
    size_t count_;
    std::vector<uint8_t> storage_;
    T* data_;
};

// A host picture of stride x rows pixels whose last byte is the last readable
// byte of its mapping: a read past the end faults.
class FencedPicture {
public:
    FencedPicture(int stride, int rows) : count_(size_t(stride) * rows) {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        const size_t bytes = count_ * sizeof(YcPixel);
        mappedBytes_ = (bytes + page - 1) / page * page + page;
        void* base = mmap(nullptr, mappedBytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base_ = static_cast<uint8_t*>(base);
        mprotect(base_ + mappedBytes_ - page, page, PROT_NONE);
        pixels_ = reinterpret_cast<YcPixel*>(base_ + mappedBytes_ - page - bytes);
    }
    ~FencedPicture() { munmap(base_, mappedBytes_); }
    FencedPicture(const FencedPicture&) = delete;
    FencedPicture& operator=(const FencedPicture&) = delete;
    YcPixel* data() { return pixels_; }
    size_t size() const { return count_; }

private:
    size_t count_, mappedBytes_;
    uint8_t* base_;
    YcPixel* pixels_;
};

// Seed of a randomized test: fresh each run, or QUORVANE_TEST_SEED to replay
// the run a failure's trace names.
inline uint32_t TestSeed() {
    if (const char* fixed = std::getenv("QUORVANE_TEST_SEED")) return uint32_t(std::strtoul(fixed, nullptr, 10));
    return std::random_device{}();
}

// A 16-bit value drawn mostly where the arithmetic changes behaviour: the
// saturation limits, the +-8192 bound of the full horizontal form, small
// values, and the whole range.
inline int16_t EdgyValue(std::mt19937& rng) {
    std::uniform_int_distribution<int> pick(0, 5), small(-16, 16), any(-32768, 32767);
    switch (pick(rng)) {
        case 0:
            return int16_t(32767 - (small(rng) + 16));
        case 1:
            return int16_t(-32768 + (small(rng) + 16));
        case 2:
            return int16_t(8192 + small(rng));
        case 3:
            return int16_t(-8192 + small(rng));
        case 4:
            return int16_t(small(rng));
        default:
            return int16_t(any(rng));
    }
}

}  // namespace quorvane::testing

#endif
