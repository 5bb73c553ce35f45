#pragma once
// Paths as the file services hand them to Windows. A path of MAX_PATH
// characters or more fails in every call unless it is written in the
// extended form ("\\?\C:\..." or "\\?\UNC\server\share\..."), which the
// system takes as it is, without making it whole first: so a path is made
// whole (absolute, its "." and ".." resolved, "/" as "\") before it is given
// that form. Then the names a transfer builds beside a long image name (the
// raw dump's "_t", a pending file's ".part-N") open as the image's own did.

#include <optional>
#include <string>
#include <string_view>

namespace card {

// Paths at least this long are given the extended form (the limit of a
// folder's path, MAX_PATH less room for a file name of 8.3).
inline constexpr std::size_t kLongPathFrom = 248;

// A whole path in the extended form where it is that long and of a drive or
// a share; any other path (short, already extended, a device) as it is.
std::wstring withLongPathForm(std::wstring wholePath);

// A UTF-8 path as the file services hand it to the system: exact UTF-16
// (nothing when the path is no UTF-8), made whole where it is long.
std::optional<std::wstring> systemPathOf(std::string_view utf8Path);

} // namespace card
