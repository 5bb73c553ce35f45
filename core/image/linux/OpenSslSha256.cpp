// SHA-256 through OpenSSL's libcrypto.

#include "core/image/Sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace card {

struct Sha256::Platform {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
};

namespace {

void require(bool done, const char* what) {
    if (!done) throw std::runtime_error(std::string("SHA-256: ") + what + " failed");
}

} // namespace

Sha256::Sha256() : platform_(std::make_unique<Platform>()) {
    require(platform_->context != nullptr, "EVP_MD_CTX_new");
    require(EVP_DigestInit_ex(platform_->context.get(), EVP_sha256(), nullptr) == 1, "EVP_DigestInit_ex");
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::add(std::span<const std::uint8_t> bytes) {
    require(EVP_DigestUpdate(platform_->context.get(), bytes.data(), bytes.size()) == 1, "EVP_DigestUpdate");
}

Sha256::Digest Sha256::finish() {
    Digest digest{};
    unsigned int length = 0;
    require(EVP_DigestFinal_ex(platform_->context.get(), digest.data(), &length) == 1 && length == digest.size(),
            "EVP_DigestFinal_ex");
    return digest;
}

} // namespace card
