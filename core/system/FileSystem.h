#pragma once
// Image files as C-library binary streams, and the few file services the card
// dump needs. One implementation per platform (linux/FileSystem.cpp,
// windows/FileSystem.cpp). Paths are UTF-8.

#include "core/system/SystemStatus.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace card {

// A UTF-8 path as the standard library's path: a plain string would be
// taken in Windows' ANSI code page.
inline std::filesystem::path pathOfUtf8(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// Images are read and written a block at a time; a buffer of many blocks
// turns that into few system calls (the dump copies every byte twice).
inline constexpr std::size_t kStreamBufferSize = 256 * 1024;

// Owns the stream's buffer as well: the C library takes the size of a buffer
// only together with the buffer itself (glibc ignores it beside a null
// pointer), and the buffer must outlive the fclose that writes it out.
struct StreamCloser {
    std::unique_ptr<char[]> buffer;
    void operator()(std::FILE* stream) const { std::fclose(stream); }
};
// Closes itself on every path; closeDurably() is the checked close for files
// whose contents matter.
using FileStream = std::unique_ptr<std::FILE, StreamCloser>;

// Takes ownership of a freshly opened stream (or of nothing) and gives it a
// buffer of kStreamBufferSize.
inline FileStream withStreamBuffer(std::FILE* opened) {
    if (!opened) return FileStream();
    FileStream stream(opened, StreamCloser{std::make_unique_for_overwrite<char[]>(kStreamBufferSize)});
    std::setvbuf(opened, stream.get_deleter().buffer.get(), _IOFBF, kStreamBufferSize);
    return stream;
}

// Opens an image file: mode "rb" to read it, "wb" to create or replace it,
// "w+b" to do so and read back what was written through the same open file,
// and with an "x" behind either write mode only a file that nothing had the
// name of before. Only a regular file opens. A device node, FIFO, socket or folder under the
// name is refused without being waited on, and "wb" truncates nothing before
// it knows the file is regular and does not follow a symbolic link at the
// name: in a folder that others may write to, the link could lead to any file
// this process may write. (On Windows a reparse point that leads nowhere
// else, such as a OneDrive placeholder or a compressed file, is a regular
// file here.)
//
// The stream, or why there is none: what was under the name where it is no
// regular file (a folder is told apart, as the user names it), else the
// system's error number for the open.
struct OpenedFile {
    enum class Found { RegularFile, Folder, OtherThanFile };

    FileStream stream; // empty when the file did not open
    // When `stream` is empty: Folder or OtherThanFile when that stood under
    // the name, RegularFile otherwise (nothing there, say).
    Found found = Found::RegularFile;
    // When `stream` is empty and `found` is RegularFile: the system's reason.
    SystemStatus status;
};
OpenedFile openFile(const std::string& path, const char* mode);
// openFile()'s stream alone, where no one is told why it did not open.
inline FileStream openStream(const std::string& path, const char* mode) { return openFile(path, mode).stream; }

// What a stream's mode asks of the open, for each platform's openStream().
struct StreamMode {
    bool writing;
    bool readingToo;
    bool newFileOnly;

    explicit StreamMode(std::string_view mode)
        : writing(mode.starts_with('w')), readingToo(mode.find('+') != std::string_view::npos),
          newFileOnly(mode.find('x') != std::string_view::npos) {}
    // The mode for the stream over the open file: "x" has done its work by then.
    const char* streamMode() const { return !writing ? "rb" : readingToo ? "w+b" : "wb"; }
};

// Writes out the stream's buffer and closes the stream. False when either
// failed (a full disk shows here at the latest).
inline bool closeChecked(FileStream& stream) {
    if (!stream) return false;
    std::FILE* raw = stream.release();
    const bool flushed = std::fflush(raw) == 0;
    const bool closed = std::fclose(raw) == 0;
    return flushed && closed;
}

// Forces what the stream has written out so far to stable storage.
bool syncToStableStorage(std::FILE* stream);

// Asks the system to start writing the file's bytes that `stream` has
// handed it so far to stable storage, and returns without waiting: forcing
// the file to disk later then finds little left to write. Where the system
// has no such request (Windows), nothing happens.
void startWritingOut(std::FILE* stream);

// Writes out the stream's buffer, forces the file to stable storage and closes
// it. False when any of that failed: the file's contents are then not to be
// trusted.
inline bool closeDurably(FileStream& stream) {
    if (!stream) return false;
    const bool synced = std::fflush(stream.get()) == 0 && syncToStableStorage(stream.get());
    return closeChecked(stream) && synced;
}

// Makes the folder's entry of a file that was named or renamed in it durable,
// where the platform needs that.
void syncFolderOf(const std::string& path);

// A new file, opened "w+b", that vanishes with the process that made it
// unless it is named: in the folder of `hiddenPath` under no name at all, or,
// where the platform has no such files (Windows), under `hiddenPath` itself
// and marked for deletion. An empty stream where neither can be made.
FileStream createUnnamedFile(const std::string& hiddenPath);
// Gives a file from createUnnamedFile() the name `path`; false when
// something already has that name (a link too: nothing is followed).
bool nameUnnamedFile(std::FILE* stream, const std::string& path);
// Makes a named file from createUnnamedFile() show in folder listings and
// file dialogs like any other, through its open stream: on Windows the
// stand-in was made hidden, and a rename keeps that. Call it before the
// stream is closed. True where there is nothing to do.
bool unhideNamedFile(std::FILE* stream);

// True for an existing file; a folder of that name does not count.
bool isExistingFile(const std::string& path);
// Deletes a regular file, or a symbolic link without what it leads to. A
// device node, FIFO, socket or folder under the name stays: false.
bool deleteFile(const std::string& path);
// Fails when something named `to` exists, rather than replacing it.
bool renameWithoutReplacing(const std::string& from, const std::string& to);
// Takes the place of whatever is named `to`; a link there is replaced
// itself, never what it leads to.
bool renameReplacing(const std::string& from, const std::string& to);

// Where the stream stands, in bytes from the file's start (past 4 GiB too);
// nothing when the file cannot tell.
std::optional<std::uint64_t> streamPosition(std::FILE* stream);
// How many bytes the file open in `stream` holds now, past 4 GiB too;
// nothing when the system cannot tell.
std::optional<std::uint64_t> streamSize(std::FILE* stream);

// Puts the stream at `position` bytes from the file's start (past 4 GiB
// too), its error and end marks cleared; false when the file cannot go there.
bool seekStream(std::FILE* stream, std::uint64_t position);

// A second stream reading the file that `stream` has open, from its start,
// with a position and a buffer of its own: another thread reads through it
// while `stream` is written, and whatever the file's name leads to meanwhile,
// it is the same file. The caller owns it; empty when the system cannot open
// the file again.
FileStream reopenForReading(std::FILE* stream);

enum class CopyEnd { Complete, InputEnded, OutputFailed };

// Copies byteCount bytes from where `from` stands to where `to` stands; both
// streams stand behind the copied bytes afterwards. InputEnded when `from`
// held fewer bytes or could not be read; OutputFailed when `to` could not take
// them (some of its bytes may still sit in its buffer: close it checked).
// Where the platform can, the bytes go from file to file inside the kernel.
CopyEnd copyBytes(std::FILE* from, std::FILE* to, std::uint64_t byteCount);

// The portable copy behind copyBytes(), through both streams' buffers.
inline CopyEnd copyThroughStreams(std::FILE* from, std::FILE* to, std::uint64_t byteCount) {
    std::vector<char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(byteCount, kStreamBufferSize)));
    while (byteCount > 0) {
        const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(byteCount, buffer.size()));
        const std::size_t got = std::fread(buffer.data(), 1, step, from);
        if (std::fwrite(buffer.data(), 1, got, to) != got) return CopyEnd::OutputFailed;
        if (got < step) return CopyEnd::InputEnded;
        byteCount -= step;
    }
    return CopyEnd::Complete;
}

} // namespace card
