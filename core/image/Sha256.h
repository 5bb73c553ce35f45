#pragma once
// SHA-256, as sha256sum computes it: the digest an image's .sha256 file
// names is checked against the image's own bytes before they go onto a card.
// Computed by the platform's own crypto (OpenSSL's libcrypto on Linux, CNG on
// Windows), which uses the processor's SHA instructions where it has them.
// Nothing here throws: a hash the platform cannot make or take bytes into
// says so by its answers, and the caller reports it as it reports a failed
// read of the bytes it was digesting. A hash is fed by one thread at a time.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace card {

class Sha256 {
public:
    using Digest = std::array<std::uint8_t, 32>;

    // A hash the platform could not make fails every add() and finish().
    Sha256();
    ~Sha256();
    // A hash moved from may only be destroyed or assigned to.
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    // False when the platform failed to take the bytes; the hash is spent
    // then, and every later call fails too.
    [[nodiscard]] bool add(std::span<const std::uint8_t> bytes);
    // The digest of everything added, or nothing when the hash failed at any
    // point. The hash is spent afterwards.
    [[nodiscard]] std::optional<Digest> finish();

private:
    struct Platform; // the platform's hash object
    std::unique_ptr<Platform> platform_;
    bool failed_ = false; // the platform refused a step: nothing it gives from here on counts
};

// The digest in lower-case hexadecimal, as sha256sum writes it.
std::string hexOf(const Sha256::Digest& digest);

} // namespace card
