#include "SafeFiles.h"

namespace cardterm {

// NTFS logs a rename in its own journal: there is no folder to force to disk.
void syncFolderOf(const std::string&) {}

} // namespace cardterm
