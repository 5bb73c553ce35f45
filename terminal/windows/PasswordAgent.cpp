#include "PasswordAgent.h"

namespace cardterm {

// On Windows an administrator opens a card directly: there is no disk service
// to ask for a password.
std::unique_ptr<PasswordAgent> startTextPasswordAgent() { return nullptr; }

} // namespace cardterm
