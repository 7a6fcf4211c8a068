// The twin check's harness: every kernel a table selects for a level is run
// beside the scalar entry of the same table on the same inputs, and the two
// outputs must agree bit for bit.
//
// - One seed per run, printed once, settable through QUORVANE_CHECK_SEED so a
//   failure can be replayed; Rng draws everything from it.
// - GuardedBuffer puts guard bytes on both sides of every output; Intact()
//   reports a write outside the buffer.
// - ForEachLevel runs a check at every level this machine runs (1 up to
//   ProcessSimdLevel(), which QUORVANE_SIMD lowers); ForEachMask at every
//   mask of instruction sets (level 3 with and without AVX-512 where the
//   processor has it), and ForEachTable on each mask's kernel tables.
// - SameBits reports the first differing element, with both values.
#ifndef QUORVANE_TESTS_CHECKASM_CHECKASM_H
#define QUORVANE_TESTS_CHECKASM_CHECKASM_H

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/dispatch/simd_level.h"
#include "engine/driver/level_context.h"

namespace quorvane::checkasm {

// The run's seed: QUORVANE_CHECK_SEED if set (decimal), else a fresh one.
inline uint32_t Seed() {
    static const uint32_t seed = [] {
        const char* text = std::getenv("QUORVANE_CHECK_SEED");
        const uint32_t value = text && *text ? uint32_t(std::strtoul(text, nullptr, 10)) : std::random_device{}();
        std::printf("checkasm: seed %u (replay with QUORVANE_CHECK_SEED=%u)\n", value, value);
        std::fflush(stdout);
        return value;
    }();
    return seed;
}

// Every check draws from its own stream, derived from the run's seed and the
// check's name, so that one check's draws do not depend on which others ran.
class Rng {
public:
    explicit Rng(const char* check) {
        uint32_t h = 2166136261u;
        for (const char* c = check; *c; ++c) h = (h ^ uint8_t(*c)) * 16777619u;
        engine_.seed(Seed() ^ h);
    }
    // Uniform integers in [low, high].
    int Int(int low, int high) { return std::uniform_int_distribution<int>(low, high)(engine_); }
    float Float(float low, float high) { return std::uniform_real_distribution<float>(low, high)(engine_); }
    bool Chance(int percent) { return Int(0, 99) < percent; }
    // One of the values given.
    template <class T, size_t n>
    T Pick(const T (&values)[n]) {
        return values[size_t(Int(0, int(n) - 1))];
    }

private:
    std::mt19937 engine_;
};

// count elements of T, 32-byte aligned, with kGuardBytes of a known pattern
// on both sides. Contents start as the pattern too, so an element a kernel
// should have written and did not shows in the comparison.
template <class T>
class GuardedBuffer {
public:
    static constexpr size_t kGuardBytes = 64;
    static constexpr uint8_t kPattern = 0xA5;

    explicit GuardedBuffer(size_t count) : count_(count), bytes_(2 * kGuardBytes + count * sizeof(T) + 32, kPattern) {
        const uintptr_t start = reinterpret_cast<uintptr_t>(bytes_.data()) + kGuardBytes;
        offset_ = size_t((start + 31) / 32 * 32 - reinterpret_cast<uintptr_t>(bytes_.data()));
    }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    T* data() { return reinterpret_cast<T*>(bytes_.data() + offset_); }
    const T* data() const { return reinterpret_cast<const T*>(bytes_.data() + offset_); }
    T& operator[](size_t i) { return data()[i]; }
    size_t size() const { return count_; }
    // The pattern everywhere again (before a kernel that writes only part of
    // the buffer, so both twins start alike).
    void Reset() { std::memset(bytes_.data(), kPattern, bytes_.size()); }

    // Whether the bytes either side of the buffer still hold the pattern.
    bool Intact() const {
        for (size_t i = 0; i < offset_; ++i)
            if (bytes_[i] != kPattern) return false;
        for (size_t i = offset_ + count_ * sizeof(T); i < bytes_.size(); ++i)
            if (bytes_[i] != kPattern) return false;
        return true;
    }

private:
    size_t count_;
    size_t offset_ = 0;
    std::vector<uint8_t> bytes_;
};

// Every level this machine runs, lowest first.
template <class Check>
void ForEachLevel(Check check) {
    for (int level = 1; level <= ProcessSimdLevel(); ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        check(level);
    }
}

// Every mask of instruction sets this machine runs (ProcessSimdMask() and
// each mask below it, SSE at least), lowest first: each level, and level 3
// with and without its AVX-512 forms on a processor that has them.
template <class Check>
void ForEachMask(Check check) {
    const SimdMask allowed = ProcessSimdMask();
    for (SimdMask mask = kSimdSse; mask <= kSimdAll && (allowed & mask) == mask; mask = mask << 1 | 1) {
        const int level = SimdLevelOf(mask);
        const bool avx512 = TakesAvx512(mask);
        SCOPED_TRACE("level " + std::to_string(level) + (avx512 ? " with AVX-512" : ""));
        check(level, avx512);
    }
}

// check(k, twin, path) for the kernel table of every mask ForEachMask
// gives, its scalar twins and the path the engine runs them on. tableFor is
// a stage's (level, scalar, avx512) lookup.
template <class Table, class Check>
void ForEachTable(const Table& (*tableFor)(int, bool, bool), Check check) {
    ForEachMask([&](int level, bool avx512) {
        check(tableFor(level, false, avx512), tableFor(level, true, avx512), KernelPathFor(level, false));
    });
}

template <class T>
std::string Show(T value) {
    std::ostringstream text;
    if constexpr (std::is_floating_point_v<T>) {
        uint32_t bits;
        const float f = float(value);
        std::memcpy(&bits, &f, 4);
        text << value << " (0x" << std::hex << bits << ")";
    } else {
        text << +value;
    }
    return text.str();
}

// Whether the entry's output matches the scalar entry's bit for bit, and both
// buffers' guards are intact; a failure names the entry, the case, and the
// first element that differs.
template <class T>
::testing::AssertionResult SameBits(const char* entry, const std::string& what, const GuardedBuffer<T>& simd,
                                    const GuardedBuffer<T>& scalar) {
    if (!simd.Intact()) return ::testing::AssertionFailure() << entry << " wrote outside its output, " << what;
    if (!scalar.Intact()) return ::testing::AssertionFailure() << entry << " (scalar) wrote outside its output, " << what;
    for (size_t i = 0; i < simd.size(); ++i)
        if (std::memcmp(simd.data() + i, scalar.data() + i, sizeof(T)) != 0)
            return ::testing::AssertionFailure() << entry << " differs from its scalar entry at element " << i << ", "
                                                 << what << ": " << Show(simd.data()[i]) << " against "
                                                 << Show(scalar.data()[i]);
    return ::testing::AssertionSuccess();
}

// Floats whose products and sums land on rounding boundaries and the edges
// of the range as well as ordinary values: a mix of random magnitudes,
// exact small integers, signed zeros and the largest finite values a kernel
// sees in the pipeline.
inline float AnySample(Rng& rng, float limit) {
    static const float kSpecial[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, -0.5f, 3.0f, 65536.0f, -131072.0f, 131068.0f};
    switch (rng.Int(0, 5)) {
        case 0: return rng.Pick(kSpecial);
        case 1: return float(rng.Int(-32768, 32767) * 4);
        default: return rng.Float(-limit, limit);
    }
}

}  // namespace quorvane::checkasm

#endif
