// SHA-256 through OpenSSL's libcrypto.

#include "core/image/Sha256.h"

#include <openssl/evp.h>

namespace card {

// Holds the digest context, freed by EVP_MD_CTX_free with the hash; a failed EVP_MD_CTX_new leaves
// it null.
struct Sha256::Platform {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
};

Sha256::Sha256() : platform_(std::make_unique<Platform>()) {
    // A null context or a refused init marks the hash failed at once, so add() and finish()
    // short-circuit and never reach the context.
    failed_ = platform_->context == nullptr ||
              EVP_DigestInit_ex(platform_->context.get(), EVP_sha256(), nullptr) != 1;
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

bool Sha256::add(std::span<const std::uint8_t> bytes) {
    failed_ = failed_ || EVP_DigestUpdate(platform_->context.get(), bytes.data(), bytes.size()) != 1;
    return !failed_;
}

std::optional<Sha256::Digest> Sha256::finish() {
    Digest digest{};
    unsigned int length = 0;
    // A length other than 32 fails too, so a short digest never passes as whole.
    failed_ = failed_ || EVP_DigestFinal_ex(platform_->context.get(), digest.data(), &length) != 1 ||
              length != digest.size();
    if (failed_) return std::nullopt;
    failed_ = true; // spent
    return digest;
}

} // namespace card
