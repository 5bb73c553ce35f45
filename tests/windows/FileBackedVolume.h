#pragma once
// A card volume over an ordinary file, opened and driven by the Windows
// backend's own calls. A file answers no geometry query, so a test that wants
// to get past the removable-media check names the media type to report.

#include "core/card/windows/WindowsVolumeBackend.h"

#include <optional>
#include <string>

namespace cardtest {

class FileBackedVolume : public card::VolumeBackend {
public:
    std::string path;                         // ANSI: opened as the volume's device path is
    std::string drive = "E";                  // the one drive text that opens
    std::optional<std::int32_t> mediaType;    // nothing: ask the file's handle (which fails)
    std::optional<card::AccessMode> openAs;   // open with this access whatever is asked
    bool withoutReadAccess = false;           // open for writing only, so that every read fails

    explicit FileBackedVolume(std::string filePath) : path(std::move(filePath)) {}
    card::OpenedDevice openDevice(std::string_view driveText, card::AccessMode mode) override;
};

// A handle to the file with write access alone.
std::unique_ptr<card::DeviceHandle> openWriteOnly(const std::string& path);

// True when nothing else holds the file open: an exclusive open succeeds.
bool nothingHoldsOpen(const std::string& path);

} // namespace cardtest
