#pragma once
// What an image's header says to the transfers and the terminal alike: whether
// it is refused and why, and how its size is shown.

#include "ImageHeader.h"

#include <cstdint>
#include <string>

namespace card {

// The one size that fills a 128k Eprom, which the size text names.
inline constexpr std::int32_t kEpromBlockCount = 3446;
// The refusals of an image whose header is cut short or whose check fails;
// the write and the terminal program's image checks give the same.
inline constexpr const char* kTextHeaderLastBlock = "image header failed (iLastBlock)";
inline constexpr const char* kTextHeaderCheck = "image header failed (iCheck)";
inline constexpr const char* kTextHeaderMismatch = "image header failed (iCheck & iLastBlock)";
inline constexpr const char* kTextImageLargerThanCard = "image larger than MMC card";

// Why a header is refused, or null when it holds. `fieldsRead` is how many of
// its two fields the file held whole (a field cut short counts as missing);
// `header` holds those that were read.
const char* headerRefusal(int fieldsRead, const ImageHeader& header);

// "%d block image", with " 128k Eprom" behind the one size that fills such an Eprom.
std::string imageSizeText(std::int32_t blockCount);

} // namespace card
