/*
 * Tells whether a C stream writes to a terminal, using the C runtime's descriptor check.
 */
#include "terminal/TerminalStreams.h"

#include <io.h>

namespace cardterm {

// _isatty answers nonzero for any character device, not only a console.
bool isTerminal(std::FILE* stream) { return ::_isatty(::_fileno(stream)) != 0; }

} // namespace cardterm
