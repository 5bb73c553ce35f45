#include "core/system/SystemErrorText.h"

#include "core/system/SystemStatus.h"

#include <cerrno>
#include <cstring>

namespace card {

std::string systemErrorText(long errorNumber) {
    // strerror's buffer may be shared; the GNU strerror_r gives a string of
    // its own or one it keeps.
    char buffer[256];
    return ::strerror_r(static_cast<int>(errorNumber), buffer, sizeof buffer);
}

bool needsAdministrator(long) { return false; }

long lastSystemError() { return errno != 0 ? errno : EIO; }

long cancelledErrorNumber() { return ECANCELED; }

long nameTakenErrorNumber() { return EEXIST; }

} // namespace card
