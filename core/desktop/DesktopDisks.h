#pragma once
// The desktop's disk service as the programs hand it to the card volume's
// backend: on Linux, UDisks2 on the system bus (linux/DesktopDisks.cpp), which
// opens a disk for an ordinary user after the session's password prompt and
// unmounts file systems the desktop mounted; on Windows, none.
//
//   auto backend = card::makeSystemVolumeBackend(carddesktop::makeDesktopDiskAccess());

#include "core/card/DesktopDiskAccess.h"

#include <memory>

namespace carddesktop {

// The platform's disk service, or null where there is none.
std::shared_ptr<card::DesktopDiskAccess> makeDesktopDiskAccess();

} // namespace carddesktop
