// Windows file services. Paths arrive as UTF-8 and go to the wide-character
// calls, so that names outside the ANSI code page open as typed.

#include "core/system/FileSystem.h"

#include "core/system/windows/LongPaths.h"
#include "core/system/windows/ReparsePoints.h"
#include "core/system/windows/Utf16Text.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace card {
namespace {

bool hasWildcard(const std::wstring& path) { return path.find_first_of(L"*?") != std::wstring::npos; }

struct HandleCloser {
    void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};
using FileHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

// A file on a disk, not a console, printer port or pipe under a device
// name, nor a folder.
bool isFileOnDisk(HANDLE file) {
    if (::GetFileType(file) != FILE_TYPE_DISK) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    return ::GetFileInformationByHandle(file, &info) != 0 && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The reparse tag of a file opened as itself, 0 for a file that is no reparse
// point; nothing when the system does not tell.
std::optional<unsigned long> reparseTagOf(HANDLE file) {
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (::GetFileInformationByHandleEx(file, FileAttributeTagInfo, &info, sizeof info) == 0) return std::nullopt;
    if ((info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return 0;
    return info.ReparseTag;
}

bool isSameFile(HANDLE first, HANDLE second) {
    BY_HANDLE_FILE_INFORMATION one{};
    BY_HANDLE_FILE_INFORMATION other{};
    return ::GetFileInformationByHandle(first, &one) != 0 && ::GetFileInformationByHandle(second, &other) != 0 &&
           one.dwVolumeSerialNumber == other.dwVolumeSerialNumber && one.nFileIndexHigh == other.nFileIndexHigh &&
           one.nFileIndexLow == other.nFileIndexLow;
}

DWORD accessFor(const StreamMode& mode) {
    if (!mode.writing) return GENERIC_READ;
    return mode.readingToo ? GENERIC_READ | GENERIC_WRITE : GENERIC_WRITE;
}
DWORD dispositionFor(const StreamMode& mode) {
    if (!mode.writing) return OPEN_EXISTING;
    return mode.newFileOnly ? CREATE_NEW : OPEN_ALWAYS;
}
int descriptorFlagsFor(const StreamMode& mode) {
    return (!mode.writing ? _O_RDONLY : mode.readingToo ? _O_RDWR : _O_WRONLY) | _O_BINARY;
}

// Shared as _wfopen shares, and for renaming too: the dump moves its raw
// dump aside while it holds it open, to read it back through that same open
// file whatever the names lead to meanwhile.
constexpr DWORD kStreamSharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

FileHandle createFile(const std::wstring& path, const StreamMode& mode, DWORD disposition, DWORD flags) {
    const HANDLE opened = ::CreateFileW(path.c_str(), accessFor(mode), kStreamSharing, nullptr, disposition,
                                        FILE_ATTRIBUTE_NORMAL | flags, nullptr);
    return FileHandle(opened == INVALID_HANDLE_VALUE ? nullptr : opened);
}

// Why a file did not open: what the system said, or what stood under the
// name where that is no file the stream can take.
OpenedFile refusedBySystem() {
    OpenedFile refused;
    refused.status = SystemStatus::failure(lastSystemError());
    return refused;
}
OpenedFile refusedFor(OpenedFile::Found found) {
    OpenedFile refused;
    refused.found = found;
    return refused;
}
bool isFolder(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}
// An open the system refused: a folder (which CreateFileW refuses as access
// denied) said as such.
OpenedFile refusedAt(const std::wstring& path) {
    OpenedFile refused = refusedBySystem();
    if (isFolder(path)) return refusedFor(OpenedFile::Found::Folder);
    return refused;
}
// What the open found instead of a file on a disk.
OpenedFile refusedAsNoFile(const std::wstring& path) {
    return refusedFor(isFolder(path) ? OpenedFile::Found::Folder : OpenedFile::Found::OtherThanFile);
}

// A file to be written, opened at the name itself first: a name surrogate
// there (a symbolic link, a junction) is refused, since it may lead to any
// file this process may write. Any other reparse point (a OneDrive
// placeholder, a deduplicated or WOF-compressed file) is the file itself,
// but its data is the system filter's business: it is opened again through
// the filter, and taken only when that open reached the same file. An empty
// handle, and in `why` the reason, when it does not open.
FileHandle openForWriting(const std::wstring& path, const StreamMode& mode, OpenedFile& why) {
    FileHandle atName = createFile(path, mode, dispositionFor(mode), FILE_FLAG_OPEN_REPARSE_POINT);
    if (!atName) {
        why = refusedAt(path);
        return FileHandle();
    }
    if (!isFileOnDisk(atName.get())) {
        why = refusedAsNoFile(path);
        return FileHandle();
    }
    const std::optional<unsigned long> tag = reparseTagOf(atName.get());
    if (!tag) {
        why = refusedBySystem();
        return FileHandle();
    }
    if (!mayWriteAtReparsePoint(*tag)) {
        why = refusedFor(OpenedFile::Found::OtherThanFile);
        return FileHandle();
    }
    if (*tag == 0) return atName;
    FileHandle throughFilter = createFile(path, mode, OPEN_EXISTING, 0);
    if (!throughFilter) {
        why = refusedBySystem();
        return FileHandle();
    }
    if (!isSameFile(atName.get(), throughFilter.get())) {
        why = refusedFor(OpenedFile::Found::OtherThanFile);
        return FileHandle();
    }
    return throughFilter;
}

// A file for reading (what the name leads to, as a C-library stream would
// open it), or for writing: a new file, or an existing one that is emptied
// only once it proved a file that may be written. An empty handle, and in
// `why` the reason, when it does not open.
FileHandle openRegularFile(const std::wstring& path, const StreamMode& mode, OpenedFile& why) {
    if (!mode.writing) {
        FileHandle file = createFile(path, mode, OPEN_EXISTING, 0);
        if (!file) {
            why = refusedAt(path);
            return FileHandle();
        }
        if (!isFileOnDisk(file.get())) {
            why = refusedAsNoFile(path);
            return FileHandle();
        }
        return file;
    }
    FileHandle file = openForWriting(path, mode, why);
    if (!file) return FileHandle();
    if (::SetEndOfFile(file.get()) == 0) {
        why = refusedBySystem();
        return FileHandle();
    }
    return file;
}

struct SearchCloser {
    void operator()(HANDLE search) const { ::FindClose(search); }
};
using SearchHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, SearchCloser>;

// The stream over the handle, which then owns it.
FileStream streamOver(FileHandle file, const StreamMode& mode) {
    const int descriptor = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(file.get()), descriptorFlagsFor(mode));
    if (descriptor < 0) return nullptr;
    file.release(); // the descriptor owns the handle now
    std::FILE* stream = ::_fdopen(descriptor, mode.streamMode());
    if (!stream) ::_close(descriptor);
    return withStreamBuffer(stream);
}

HANDLE handleOf(std::FILE* stream) { return reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream))); }

bool markForDeletion(HANDLE file, bool deleted) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = deleted ? TRUE : FALSE;
    return ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

} // namespace

OpenedFile openFile(const std::string& path, const char* mode) {
    const auto widePath = systemPathOf(path);
    if (!widePath) {
        OpenedFile refused;
        refused.status = SystemStatus::failure(ERROR_INVALID_NAME);
        return refused;
    }
    const StreamMode wanted(mode);
    // Handles from CreateFileW are not inherited: no stream leaks into a
    // program started later.
    OpenedFile opened;
    FileHandle file = openRegularFile(*widePath, wanted, opened);
    if (!file) return opened;
    opened.stream = streamOver(std::move(file), wanted);
    if (!opened.stream) return refusedBySystem();
    return opened;
}

bool syncToStableStorage(std::FILE* stream) { return ::_commit(::_fileno(stream)) == 0; }

// Windows has no request to start the writing without waiting for it.
void startWritingOut(std::FILE*) {}

// NTFS writes its folders' entries through its own log.
void syncFolderOf(const std::string&) {}

// Windows has no files without a name. The hidden one, marked for deletion
// from the start, stands in: the system deletes it when its last handle
// closes, when the process ends too, however it ends, unless it was named.
FileStream createUnnamedFile(const std::string& hiddenPath) {
    const auto wideHidden = systemPathOf(hiddenPath);
    if (!wideHidden || wideHidden->empty()) return nullptr;
    const HANDLE created = ::CreateFileW(wideHidden->c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, kStreamSharing,
                                         nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (created == INVALID_HANDLE_VALUE) return nullptr;
    FileHandle file(created);
    if (!markForDeletion(file.get(), true)) {
        file.reset();
        ::DeleteFileW(wideHidden->c_str());
        return nullptr;
    }
    return streamOver(std::move(file), StreamMode("w+b"));
}

// Renamed through its own handle, never by a name that may lead elsewhere.
bool nameUnnamedFile(std::FILE* stream, const std::string& path) {
    const auto widePath = systemPathOf(path);
    if (!widePath || widePath->empty() || std::fflush(stream) != 0) return false;
    const HANDLE file = handleOf(stream);
    if (!markForDeletion(file, false)) return false;
    const std::size_t nameBytes = widePath->size() * sizeof(wchar_t);
    std::vector<std::uint8_t> info(sizeof(FILE_RENAME_INFO) + nameBytes);
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(info.data());
    rename->ReplaceIfExists = FALSE; // a file or a link at the name stays, and the naming fails
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(nameBytes);
    std::memcpy(rename->FileName, widePath->data(), nameBytes);
    if (::SetFileInformationByHandle(file, FileRenameInfo, rename, static_cast<DWORD>(info.size())) != 0) return true;
    markForDeletion(file, true);
    return false;
}

// On the handle, never by a name that may lead elsewhere. The other
// attributes stay as they are; 0 in a time leaves that time alone.
bool unhideNamedFile(std::FILE* stream) {
    if (std::fflush(stream) != 0) return false;
    const HANDLE file = handleOf(stream);
    FILE_BASIC_INFO basic{};
    if (::GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) == 0) return false;
    if ((basic.FileAttributes & FILE_ATTRIBUTE_HIDDEN) == 0) return true;
    basic.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN);
    // No attribute left is spelled FILE_ATTRIBUTE_NORMAL; 0 would mean "unchanged".
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    basic.CreationTime.QuadPart = 0;
    basic.LastAccessTime.QuadPart = 0;
    basic.LastWriteTime.QuadPart = 0;
    basic.ChangeTime.QuadPart = 0;
    return ::SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic) != 0;
}

bool isExistingFile(const std::string& path) {
    const auto widePath = systemPathOf(path);
    // A wildcard would make the search match other names; no file has one in its name.
    if (!widePath || widePath->empty() || hasWildcard(*widePath)) return false;
    WIN32_FIND_DATAW found{};
    const HANDLE firstFound = ::FindFirstFileW(widePath->c_str(), &found);
    if (firstFound == INVALID_HANDLE_VALUE) return false;
    const SearchHandle search(firstFound);
    return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool deleteFile(const std::string& path) {
    const auto widePath = systemPathOf(path);
    return widePath && ::DeleteFileW(widePath->c_str()) != 0;
}

bool renameReplacing(const std::string& from, const std::string& to) {
    const auto wideFrom = systemPathOf(from);
    const auto wideTo = systemPathOf(to);
    // A link at `to` is replaced itself, never what it leads to.
    return wideFrom && wideTo && ::MoveFileExW(wideFrom->c_str(), wideTo->c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool renameWithoutReplacing(const std::string& from, const std::string& to) {
    const auto wideFrom = systemPathOf(from);
    const auto wideTo = systemPathOf(to);
    // Without MOVEFILE_REPLACE_EXISTING the move fails when `to` exists.
    return wideFrom && wideTo && ::MoveFileW(wideFrom->c_str(), wideTo->c_str()) != 0;
}

std::optional<std::uint64_t> streamSize(std::FILE* stream) {
    const __int64 size = ::_filelengthi64(::_fileno(stream));
    if (size < 0) return std::nullopt;
    return static_cast<std::uint64_t>(size);
}

std::optional<std::uint64_t> streamPosition(std::FILE* stream) {
    // ftell's long has 32 bits here.
    const __int64 position = ::_ftelli64(stream);
    if (position < 0) return std::nullopt;
    return static_cast<std::uint64_t>(position);
}

bool seekStream(std::FILE* stream, std::uint64_t position) {
    std::clearerr(stream);
    // fseek's long has 32 bits here.
    return ::_fseeki64(stream, static_cast<__int64>(position), SEEK_SET) == 0;
}

// A new handle of the same open file, with a file pointer of its own
// (DuplicateHandle's would share it).
FileStream reopenForReading(std::FILE* stream) {
    const HANDLE reopened = ::ReOpenFile(handleOf(stream), GENERIC_READ, kStreamSharing, 0);
    if (reopened == INVALID_HANDLE_VALUE) return nullptr;
    return streamOver(FileHandle(reopened), StreamMode("rb"));
}

CopyEnd copyBytes(std::FILE* from, std::FILE* to, std::uint64_t byteCount) {
    return copyThroughStreams(from, to, byteCount);
}

} // namespace card
