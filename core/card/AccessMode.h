#pragma once
// How a card is opened.

namespace card {

// Write opens for reading as well: what was written is read back before the
// write is called done, and asking the desktop's disk service (and so the
// user) a second time for that would be a second password prompt.
enum class AccessMode { Read, Write };

} // namespace card
