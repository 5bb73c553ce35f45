#pragma once
// A file built out of sight and put under its name only once it is whole and
// on disk, so that a name never holds a file cut short, not even after the
// program was killed while writing it. Where the file system allows, the file
// has no name at all until then and vanishes with the process; elsewhere it
// has a hidden name beside its own (".NAME.part-NUMBER") until it is named or
// given up. Paths are UTF-8.

#include "core/system/FileSystem.h"
#include "core/system/SystemStatus.h"

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

namespace card {

struct NewPendingFile;

class PendingFile {
public:
    // A new, empty file for `path`, in the same folder; when none can be made
    // there, no file and the system's error number (never 0: when every
    // hidden name tried was taken, the number for a name taken).
    // `beforeHiddenFile`, when given, is told the hidden name before a file is
    // made under it, so that a guard against signals holds the name from the
    // file's first moment.
    static NewPendingFile createFor(const std::string& path,
                                    const std::function<void(const std::string&)>& beforeHiddenFile = {});

    PendingFile(PendingFile&& other) noexcept;
    PendingFile& operator=(PendingFile&&) = delete;
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    // Not put under its name: the file goes.
    ~PendingFile();

    std::FILE* stream() const { return stream_.get(); }
    // The hidden name the file has until it is put under its own; empty for
    // a file without a name.
    const std::string& hiddenPath() const { return hiddenPath_; }
    // Writes out the stream's buffer and forces the file to stable storage.
    SystemStatus makeDurable();
    // Puts the durable file under its name and closes it: `Replacing` takes
    // the place of whatever has the name, never following a link there;
    // `WithoutReplacing` fails when anything has it.
    enum class Naming { Replacing, WithoutReplacing };
    SystemStatus putUnderName(Naming naming);

private:
    PendingFile(FileStream stream, std::string path, std::string hiddenPath)
        : stream_(std::move(stream)), path_(std::move(path)), hiddenPath_(std::move(hiddenPath)) {}
    SystemStatus nameUnnamed(Naming naming);

    FileStream stream_;
    std::string path_;
    std::string hiddenPath_; // empty while the file has no name
    bool named_ = false;
};

struct NewPendingFile {
    std::optional<PendingFile> file;
    long errorNumber = 0; // why there is no file, where the system said
};

// A name beside `path` that nothing has yet, hidden from listings.
std::optional<std::string> freeHiddenNameBeside(const std::string& path);

} // namespace card
