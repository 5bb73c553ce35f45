#pragma once
// SHA-256, as sha256sum computes it: the digest an image's .sha256 file
// names is checked against the image's own bytes before they go onto a card.
// Computed by the platform's own crypto (OpenSSL's libcrypto on Linux, CNG on
// Windows), which uses the processor's SHA instructions where it has them.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace card {

class Sha256 {
public:
    using Digest = std::array<std::uint8_t, 32>;

    // Throws std::runtime_error when the platform has no SHA-256 to give.
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void add(std::span<const std::uint8_t> bytes);
    // The digest of everything added; the hash is spent afterwards.
    Digest finish();

private:
    struct Platform; // the platform's hash object
    std::unique_ptr<Platform> platform_;
};

// The digest in lower-case hexadecimal, as sha256sum writes it.
std::string hexOf(const Sha256::Digest& digest);

} // namespace card
