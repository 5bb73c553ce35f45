// SHA-256 through the system's CNG (bcrypt.dll).

#include "core/image/Sha256.h"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>

namespace card {
namespace {

// Deleters for the two CNG handles, so that each is released by the call that matches it.
struct AlgorithmCloser {
    void operator()(BCRYPT_ALG_HANDLE algorithm) const { ::BCryptCloseAlgorithmProvider(algorithm, 0); }
};
struct HashDestroyer {
    void operator()(BCRYPT_HASH_HANDLE hash) const { ::BCryptDestroyHash(hash); }
};

} // namespace

struct Sha256::Platform {
    std::unique_ptr<void, AlgorithmCloser> algorithm;
    std::unique_ptr<void, HashDestroyer> hash; // destroyed before its algorithm
};

Sha256::Sha256() : platform_(std::make_unique<Platform>()) {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    // Each failing step returns at once with failed_ set, leaving later handles null; add() and
    // finish() test failed_ first, so CNG is never passed a null hash.
    failed_ = !BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0));
    if (failed_) return;
    // Owned before the hash is asked for, so a refused BCryptCreateHash still closes the provider.
    platform_->algorithm.reset(algorithm);
    BCRYPT_HASH_HANDLE hash = nullptr;
    failed_ = !BCRYPT_SUCCESS(::BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0));
    if (failed_) return;
    platform_->hash.reset(hash);
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

bool Sha256::add(std::span<const std::uint8_t> bytes) {
    // CNG takes at most 4 GiB - 1 bytes a call.
    constexpr std::size_t kLargestPiece = 1u << 30;
    while (!failed_ && !bytes.empty()) {
        // A 2.5 GiB span goes in as pieces of 1 GiB, 1 GiB and 0.5 GiB, each small enough for the
        // ULONG cast below.
        const std::span<const std::uint8_t> piece = bytes.first(std::min(bytes.size(), kLargestPiece));
        failed_ = !BCRYPT_SUCCESS(::BCryptHashData(platform_->hash.get(), const_cast<PUCHAR>(piece.data()),
                                                   static_cast<ULONG>(piece.size()), 0));
        // The loop stops at the first refused piece; the rest is never hashed and the hash stays
        // failed.
        bytes = bytes.subspan(piece.size());
    }
    return !failed_;
}

std::optional<Sha256::Digest> Sha256::finish() {
    Digest digest{};
    failed_ = failed_ ||
              !BCRYPT_SUCCESS(::BCryptFinishHash(platform_->hash.get(), digest.data(), static_cast<ULONG>(digest.size()), 0));
    if (failed_) return std::nullopt;
    failed_ = true; // spent
    return digest;
}

} // namespace card
