#include "terminal/Interruption.h"

namespace cardterm {

// On Windows the files a run makes out of sight are marked for deletion from
// the start (the file services' unnamed files): the system deletes them as
// the process ends, by Ctrl-C too, so there is nothing to watch for here.
class DeletedOnInterruption::Watch {};

DeletedOnInterruption::DeletedOnInterruption() = default;
DeletedOnInterruption::~DeletedOnInterruption() = default;
void DeletedOnInterruption::add(std::string) {}

} // namespace cardterm
