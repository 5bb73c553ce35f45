// SHA-256 against sha256sum's output for the same bytes: the lengths around
// the padding's edges (55/56, 63/64/65, 119/120 bytes), a long input, and the
// same bytes added in uneven pieces.

#include "core/image/Sha256.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

// Feeds the text in slices of `piece` bytes, with the last slice shorter: 100 bytes in pieces of
// 37 go in as 37, 37 and 26. Empty text adds nothing and goes straight to finish. A failed add or
// finish returns a sentence that no 64-digit hex digest can equal, so it shows up as a mismatch. A
// piece of 0 would never advance, and the caller's max with 1 prevents that.
std::string digestOf(const std::string& text, std::size_t piece) {
    card::Sha256 hash;
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        if (!hash.add(std::span(bytes).subspan(at, std::min(piece, bytes.size() - at)))) return "the hash failed";
    }
    const std::optional<card::Sha256::Digest> digest = hash.finish();
    return digest ? card::hexOf(*digest) : "the hash failed";
}

// One row: the text, and the digest it must give whether added whole or in any pieces.
struct KnownDigest {
    std::string text;
    const char* sha256sum; // as `printf TEXT | sha256sum` printed it
};

TEST(Sha256, MatchesSha256sumWholeAndInPieces) {
    const std::vector<KnownDigest> known{
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abd", "a52d159f262b2c6ddb724a61840befc36eb30c88877a4030b65cbe86298449c9"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(65, 'a'), "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
        {std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
        {std::string(120, 'a'), "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const KnownDigest& row : known) {
        // Each row is traced by its length, since most texts are long runs of one letter.
        SCOPED_TRACE(row.text.size());
        // Whole, a byte at a time, and in pieces that straddle the 64-byte blocks.
        for (const std::size_t piece : {std::max<std::size_t>(row.text.size(), 1), std::size_t{1}, std::size_t{37}}) {
            // The million-byte row goes in whole and in 37-byte pieces, not as a million
            // single-byte adds.
            if (piece == 1 && row.text.size() > 1000) continue;
            EXPECT_EQ(digestOf(row.text, piece), row.sha256sum) << "pieces of " << piece;
        }
    }
}

} // namespace
