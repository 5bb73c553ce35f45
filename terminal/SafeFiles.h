#pragma once
// Files that the conversions read and make, through the core's file services
// (FileSystem.h), which open only regular files and never write through a
// link. An output is moreover, under its name, either complete or not there
// (card::PendingFile). Paths are UTF-8.

#include "core/report/Result.h"
#include "core/report/TransferReport.h"
#include "core/system/FileSystem.h"
#include "core/system/PendingFile.h"
#include "terminal/Interruption.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace cardterm {

struct InputFile {
    card::FileStream stream;
    std::uint64_t size = 0;
};

// The file opened for reading when it is a regular file; otherwise the
// report `refused` about `path`, with what stood there or the system's reason.
card::Result<InputFile> openRegularInput(const std::string& path, card::Report refused);

class OutputFile {
public:
    // Opens the file that is put under `path` once whole, or nothing when
    // `path` is something other than a regular file (a link, a folder, a
    // device) or no file can be made beside it; `refusal` says why.
    static std::unique_ptr<OutputFile> create(const std::string& path, card::TransferReport& refusal);

    // Only create() has the key.
    class Key {
        friend class OutputFile;
        Key() = default;
    };
    // A signal that ends the run says whether the file was put under its
    // name (`path`, as the command line gave it).
    OutputFile(Key, std::string path, std::unique_ptr<Interruption> hiddenFileGuard, card::PendingFile file);
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    std::FILE* stream() { return file_.stream(); }
    // Forces the file to disk and puts it under its name, replacing a regular
    // file there. The system's error number when any of that failed; the name
    // is then untouched. Without it, nothing is left under the name or beside it.
    card::SystemStatus commit();

private:
    // Outlive the guard, whose line tells them.
    const std::string path_;
    std::atomic<bool> named_{false};
    // Outlives the file: a signal while the hidden file goes finds it gone.
    std::unique_ptr<Interruption> hiddenFileGuard_;
    card::PendingFile file_;
};

} // namespace cardterm
