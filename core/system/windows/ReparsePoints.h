#pragma once
// Files that are reparse points, as people keep them: OneDrive's placeholders
// (the cloud files' tags), deduplicated files, files compressed by the
// system (WOF) are all reparse points whose data is the file's own, read and
// written through the system's filter for them. Only a name surrogate (a
// symbolic link, a junction, a mount point) leads to another file, which a
// file written under a name in a folder that others may write to must not.

#include <windows.h>

namespace card {

// Whether a file may be written at a name that is a reparse point of `tag`.
inline bool mayWriteAtReparsePoint(unsigned long tag) { return !IsReparseTagNameSurrogate(tag); }

} // namespace card
