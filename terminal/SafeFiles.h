#pragma once
// Files that the conversions read and make, through the core's file services
// (FileSystem.h), which open only regular files and never write through a
// link. An output is moreover, under its name, either complete or not there:
// it is written under a temporary name in the same folder, forced to disk and
// renamed into place. Paths are UTF-8.

#include "FileSystem.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace cardterm {

struct InputFile {
    card::FileStream stream;
    std::uint64_t size = 0;
};

// The file opened for reading when it is a regular file; otherwise nothing.
std::optional<InputFile> openRegularInput(const std::string& path);

class OutputFile {
public:
    // Opens the temporary file beside `path`, or nothing when `path` is
    // something other than a regular file (a link, a folder, a device) or the
    // temporary file cannot be made; `error` says why.
    static std::unique_ptr<OutputFile> create(const std::string& path, std::string& error);

    // Only create() has the key.
    class Key {
        friend class OutputFile;
        Key() = default;
    };
    OutputFile(Key, card::FileStream stream, std::string temporaryPath, std::string path)
        : stream_(std::move(stream)), temporaryPath_(std::move(temporaryPath)), path_(std::move(path)) {}
    ~OutputFile(); // without commit(), the temporary file goes
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    std::FILE* stream() { return stream_.get(); }
    // Forces the file to disk and puts it under its name, replacing a regular
    // file there. False when any of that failed; the name is then untouched.
    bool commit();

private:
    card::FileStream stream_;
    std::string temporaryPath_;
    std::string path_;
    bool committed_ = false;
};

// Makes the folder's entry of a file that was renamed into it durable, where
// the platform needs that (linux/, windows/).
void syncFolderOf(const std::string& path);

} // namespace cardterm
