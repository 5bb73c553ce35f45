#pragma once
// A tmpfs of the test's own, so that a full or read-only disk is real. It goes
// with everything on it when the test ends. Needs root.

#include "tests/support/TempDir.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace cardtest {

class SmallDisk {
public:
    // `options` as for mount -t tmpfs -o, e.g. "size=64k".
    explicit SmallDisk(const std::string& options);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    std::string file(const std::string& name) const { return mountPoint_.file(name); }
    const std::filesystem::path& path() const { return mountPoint_.path(); }

    std::uint64_t freeBytes() const;
    std::uint64_t freeFiles() const;

    void makeReadOnly();

private:
    TempDir mountPoint_;
    std::string options_;
};

} // namespace cardtest
