#pragma once
// The reports that the card dump and the card write have in common.

namespace card {

inline constexpr const char* kTextNoImageFile = "no image file selected";
inline constexpr const char* kTextImageDoesNotOpen = "image file does not open";
inline constexpr const char* kTextDone = "done";
// A card block that cannot be read: the error number, then the block.
inline constexpr const char* kFormatCardReadError = "error %ld reading MMC card at block %d";

} // namespace card
