#pragma once
// The SHA-256 of an image file's bytes as a transfer reads them, so that the
// bytes checked against the image's .sha256 are the bytes written, not those
// of a file read once before and perhaps replaced since. A source tells every
// stretch it read and where; each byte counts once, in the file's order,
// however often the image is read again from its start.
//
// Not guarded: fed and finished by one thread at a time. The source that
// feeds it does not own it; its owner keeps it until the source is gone.

#include "core/image/Sha256.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace card {

class ReadBytesDigest {
public:
    // `bytes` were read from the file at `offset`. Those hashed already are
    // skipped, and a stretch that begins beyond the last byte hashed is left
    // out whole (bytesHashed() then stops short of the file's end). False
    // when the hash failed to take them: the reader fails its read then, as
    // a read of the file that failed, since the bytes can no longer be checked.
    [[nodiscard]] bool add(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
        if (offset > hashedUpTo_ || offset + bytes.size() <= hashedUpTo_) return true;
        const auto fresh = bytes.subspan(static_cast<std::size_t>(hashedUpTo_ - offset));
        hashedUpTo_ += fresh.size();
        return hash_.add(fresh);
    }
    // The file's bytes read so far from its first, without a gap.
    std::uint64_t bytesHashed() const { return hashedUpTo_; }
    // Their digest as sha256sum writes it, or nothing when the hash failed;
    // the digest is spent afterwards, and a second call gives nothing.
    std::optional<std::string> finishHex() {
        const std::optional<Sha256::Digest> digest = hash_.finish();
        if (!digest) return std::nullopt;
        return hexOf(*digest);
    }

private:
    Sha256 hash_;
    std::uint64_t hashedUpTo_ = 0;
};

} // namespace card
