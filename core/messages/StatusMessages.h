#pragma once
// The words of the status label and of the terminal's lines beside the
// reports: what a transfer is doing, and how large its image is.

#include <cstdint>
#include <string>

namespace card {

// "%d block image", with " 128k Eprom" behind the one size that fills such an Eprom.
std::string imageSizeText(std::int32_t blockCount);
// Behind the image size in the status label while the card is read back.
inline constexpr const char* kVerifyingSuffix = ", verifying";
// Behind the count of the blocks a dump has read ("12 blocks read").
inline constexpr const char* kBlocksReadText = "blocks read";

} // namespace card
