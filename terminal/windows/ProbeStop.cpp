#include "terminal/ProbeStop.h"

namespace cardterm {

// On Windows, Ctrl+C during the probe ends the program as it ends any other
// command: the blocks stamped so far are not put back.
class ProbeStop::Signals {};

ProbeStop::ProbeStop() = default;
ProbeStop::~ProbeStop() = default;
bool ProbeStop::requested() { return false; }
void ProbeStop::endAsAsked() {}

} // namespace cardterm
