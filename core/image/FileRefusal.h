#pragma once
// Why a file did not open, as the report the user is shown: the report
// asked for, about the file's path, with what stood under the name (a
// folder, something that is no regular file) or the system's reason.

#include "core/report/TransferReport.h"
#include "core/system/FileSystem.h"

#include <string>

namespace card {

// `opened` is the opening of `path` that failed (its stream empty); the
// report is `report`, with the system's error number from `opened.status`.
inline TransferReport fileRefusal(Report report, const std::string& path, const OpenedFile& opened) {
    TransferReport made = reportOnFile(report, path, opened.status.errorNumber);
    if (opened.found == OpenedFile::Found::Folder) made.openFailure = OpenFailure::FileIsFolder;
    if (opened.found == OpenedFile::Found::OtherThanFile) made.openFailure = OpenFailure::FileNotRegular;
    return made;
}

} // namespace card
