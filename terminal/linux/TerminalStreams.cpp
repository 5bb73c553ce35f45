/*
 * Tells whether a C stream's descriptor is a terminal.
 */
#include "terminal/TerminalStreams.h"

#include <unistd.h>

namespace cardterm {

bool isTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

} // namespace cardterm
