// Planes of a few columns for the temporal kernels, 16-byte aligned, with
// guard floats before and after so that stray writes show.
#ifndef QUORVANE_TESTS_TEMPORAL_SMALL_PLANES_H
#define QUORVANE_TESTS_TEMPORAL_SMALL_PLANES_H

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/lifecycle/working_memory.h"
#include "engine/temporal/temporal_kernels.h"

namespace quorvane::testing {

inline constexpr int kGuardFloats = 16;
// A bit pattern no kernel computes from finite input: a quiet NaN with a payload.
inline constexpr uint32_t kGuardBits = 0x7FC0BADDu;

inline float GuardValue() {
    float f;
    std::memcpy(&f, &kGuardBits, 4);
    return f;
}

inline bool IsGuard(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits == kGuardBits;
}

// count floats at a 16-byte aligned address, kGuardFloats guards on each side.
// `shift` 0 puts the data on a 32-byte boundary, 4 halfway between two: the
// eight-lane kernels step differently on each.
class GuardedFloats {
public:
    explicit GuardedFloats(size_t count, int shift = 0) : count_(count), storage_(count + 2 * kGuardFloats + 12) {
        const uintptr_t raw = reinterpret_cast<uintptr_t>(storage_.data());
        offset_ = ((raw + 31) & ~uintptr_t(31)) - raw;
        offset_ = offset_ / sizeof(float) + kGuardFloats + size_t(shift);
        for (float& f : storage_) f = GuardValue();
    }
    float* data() { return storage_.data() + offset_; }
    const float* data() const { return storage_.data() + offset_; }
    float& operator[](size_t i) { return data()[i]; }
    size_t size() const { return count_; }
    bool GuardsIntact() const {
        for (size_t i = 0; i < kGuardFloats; ++i)
            if (!IsGuard(data()[-1 - std::ptrdiff_t(i)]) || !IsGuard(data()[count_ + i])) return false;
        return true;
    }
    bool BitsEqual(const GuardedFloats& other) const {
        return count_ == other.count_ && std::memcmp(data() - kGuardFloats, other.data() - kGuardFloats,
                                                     (count_ + 2 * kGuardFloats) * sizeof(float)) == 0;
    }

private:
    size_t count_;
    std::vector<float> storage_;
    size_t offset_ = 0;
};

// Planes of `columns` columns for each window entry, a result plane, and the
// scratch a kernel call needs. Bit e of `shifts` shifts entry e's plane by
// four floats off a 32-byte boundary, bit 7 the result's.
struct SmallPlanes {
    SmallPlanes(int columnCount, int radius, unsigned shifts = 0)
        : columns(columnCount), result(size_t(columnCount) * kColumnFloats, Shift(shifts, 7)),
          lineState(kColumnScratchFloats), vectors(16) {
        for (int i = 0; i < 2 * radius + 1; ++i)
            planes.emplace_back(size_t(columnCount) * kColumnFloats, Shift(shifts, i));
        window.radius = radius;
        for (int i = 0; i < kWindowEntries; ++i) window.entry[i] = nullptr;
        for (int i = 0; i < 2 * radius + 1; ++i) window.entry[i] = planes[i].data();
    }
    // Every sample of coefficient j in column c, entry by entry.
    float& At(int entry, int c, int j) { return planes[entry][size_t(c) * kColumnFloats + j]; }
    float Result(int c, int j) { return result[size_t(c) * kColumnFloats + j]; }
    TemporalScratch Scratch() { return {lineState.data(), vectors.data()}; }

    static int Shift(unsigned shifts, int bit) { return (shifts >> bit & 1) ? 4 : 0; }

    int columns;
    std::vector<GuardedFloats> planes;
    GuardedFloats result, lineState, vectors;
    TemporalWindow window{};
};

}  // namespace quorvane::testing

#endif
