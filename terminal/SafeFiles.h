#pragma once
// Files that the conversions read and make. An input is a regular file; an
// output never follows a link and is, under its name, either complete or not
// there: it is written under a temporary name in the same folder, forced to
// disk and renamed into place. One implementation per platform (linux/,
// windows/). Paths are UTF-8.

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

// The file opened for reading when it is a regular file; otherwise nothing,
// and `error` says why.
std::optional<InputFile> openRegularInput(const std::string& path, std::string& error);

class OutputFile {
public:
    virtual ~OutputFile() = default; // without commit(), nothing is left behind
    virtual std::FILE* stream() = 0;
    // Forces the file to disk and puts it under its name, replacing a regular
    // file there. False when any of that failed; the name is then untouched.
    virtual bool commit() = 0;
};

// A new file to be put under `path`, or nothing when `path` is something
// other than a regular file (a link, a folder, a device) or the temporary
// file cannot be made; `error` says why.
std::unique_ptr<OutputFile> createOutput(const std::string& path, std::string& error);

} // namespace cardterm
