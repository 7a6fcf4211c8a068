// SHA-256 (FIPS 180-4): the reciprocal estimate's fingerprint, and the
// golden check's hashes of output frames. Small and plain: the golden check
// hashes a few megabytes per run.
#ifndef QUORVANE_ENGINE_DISPATCH_SHA256_H
#define QUORVANE_ENGINE_DISPATCH_SHA256_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace quorvane {

class Sha256 {
public:
    Sha256();
    void Update(const void* data, size_t size);
    // The digest as 64 lower-case hex digits. Ends the hash: update no more.
    std::string FinishHex();

private:
    void Block(const uint8_t* block);

    std::array<uint32_t, 8> state_;
    std::array<uint8_t, 64> pending_{};
    size_t pendingSize_ = 0;
    uint64_t totalBytes_ = 0;
};

std::string Sha256Hex(const void* data, size_t size);

}  // namespace quorvane

#endif
