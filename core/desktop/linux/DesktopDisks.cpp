/*
 * On Linux, each call makes a new UDisks2 disk access for the backend.
 */
#include "core/desktop/DesktopDisks.h"

#include "core/desktop/linux/UDisks2DiskAccess.h"

namespace carddesktop {

std::shared_ptr<card::DesktopDiskAccess> makeDesktopDiskAccess() { return std::make_shared<UDisks2DiskAccess>(); }

} // namespace carddesktop
