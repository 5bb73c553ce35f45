#pragma once
// SHA-256, as sha256sum computes it: the digest an image's .sha256 file
// names is checked against the image's own bytes before they go onto a card.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace card {

class Sha256 {
public:
    using Digest = std::array<std::uint8_t, 32>;

    Sha256();
    void add(std::span<const std::uint8_t> bytes);
    // The digest of everything added; the hash is spent afterwards.
    Digest finish();

private:
    void compressBlock(const std::uint8_t* block);

    std::array<std::uint32_t, 8> state_;
    std::array<std::uint8_t, 64> pending_{};
    std::size_t pendingSize_ = 0;
    std::uint64_t totalBytes_ = 0;
};

// The digest in lower-case hexadecimal, as sha256sum writes it.
std::string hexOf(const Sha256::Digest& digest);

} // namespace card
