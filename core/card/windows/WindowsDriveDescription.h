#pragma once
// Which disk a drive letter names, as Windows' own volume and storage queries
// tell it: disk number, size, make and model, the volume's label. The queries
// open the volume with no access rights at all, which needs no administrator.

#include "core/card/DiskDescription.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace card {

// Nothing when the letter names no removable drive.
std::optional<DiskDescription> describeRemovableDrive(char letter);

struct StorageMake {
    std::string vendor;
    std::string product;
};

// Vendor and product from the storage device descriptor that the property
// query returns: strings at the offsets it names, 0 for none, each ending at
// its terminating zero or at the end of what was returned.
StorageMake storageMakeOf(std::span<const std::uint8_t> descriptor);

} // namespace card
