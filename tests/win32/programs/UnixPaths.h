#pragma once
// Files of the build tree, known to CMake by their Unix paths, as a program
// under Wine names them: through the drive Z:, which Wine maps to the root.

#include <string>
#include <string_view>

namespace cardtest {

inline std::wstring windowsPathOfUnixPath(std::string_view unixPath) {
    std::wstring path = L"Z:";
    for (const char c : unixPath) path += c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c));
    return path;
}

} // namespace cardtest
