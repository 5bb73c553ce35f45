#pragma once
// What Explorer and the file dialogs go by when they hide a file: its
// attributes, read by name from outside the code under test.

#include <windows.h>

#include <filesystem>

namespace cardtest {

inline bool isHiddenFile(const std::filesystem::path& file) {
    const DWORD attributes = ::GetFileAttributesW(file.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
}

// Whether files in the folder keep a hidden mark at all (Wine keeps DOS
// attributes only where the Linux file system takes extended attributes):
// tried on a file of its own, which is deleted again.
inline bool folderKeepsHiddenMark(const std::filesystem::path& folder) {
    const std::filesystem::path probe = folder / L"hidden-mark-probe";
    const HANDLE made = ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN,
                                      nullptr);
    if (made == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(made);
    const bool kept = isHiddenFile(probe);
    ::SetFileAttributesW(probe.c_str(), FILE_ATTRIBUTE_NORMAL);
    ::DeleteFileW(probe.c_str());
    return kept;
}

} // namespace cardtest
