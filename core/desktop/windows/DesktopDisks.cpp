/*
 * On this platform no desktop disk access exists: the maker returns null.
 */
#include "core/desktop/DesktopDisks.h"

namespace carddesktop {

std::shared_ptr<card::DesktopDiskAccess> makeDesktopDiskAccess() { return nullptr; }

} // namespace carddesktop
