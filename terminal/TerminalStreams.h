#pragma once
// Whether a standard stream is a person's terminal. One implementation per
// platform (linux/, windows/).

#include <cstdio>

namespace cardterm {

bool isTerminal(std::FILE* stream);

// The stream when it is a terminal, for what only a person watching needs.
inline std::FILE* terminalOrNull(std::FILE* stream) { return isTerminal(stream) ? stream : nullptr; }

} // namespace cardterm
