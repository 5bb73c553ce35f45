#include "Interruption.h"

namespace cardterm {

// Windows ends a console program at Ctrl-C through a handler that has no
// room for the files' names short of global state; the files stay there.
class DeletedOnInterruption::Watch {};

DeletedOnInterruption::DeletedOnInterruption() = default;
DeletedOnInterruption::~DeletedOnInterruption() = default;
void DeletedOnInterruption::add(std::string) {}

} // namespace cardterm
