#include "core/system/PendingFile.h"

#include <filesystem>
#include <random>
#include <utility>

namespace card {
namespace {

std::string utf8Of(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

} // namespace

std::optional<std::string> freeHiddenNameBeside(const std::string& path) {
    const std::filesystem::path target = pathOfUtf8(path);
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::filesystem::path candidate = target;
        candidate.replace_filename(pathOfUtf8("." + utf8Of(target.filename()) + ".part-" + std::to_string(random())));
        const std::string name = utf8Of(candidate);
        if (!isExistingFile(name)) return name;
    }
    return std::nullopt;
}

std::optional<PendingFile> PendingFile::createFor(const std::string& path,
                                                  const std::function<void(const std::string&)>& beforeHiddenFile) {
    const std::optional<std::string> hiddenPath = freeHiddenNameBeside(path);
    if (!hiddenPath) return std::nullopt;
    if (FileStream unnamed = createUnnamedFile(*hiddenPath)) return PendingFile(std::move(unnamed), path, "");
    if (beforeHiddenFile) beforeHiddenFile(*hiddenPath);
    // Made anew, so that nothing another user put under the name beforehand
    // is written into.
    FileStream hidden = openStream(*hiddenPath, "w+bx");
    if (!hidden) return std::nullopt;
    return PendingFile(std::move(hidden), path, *hiddenPath);
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : stream_(std::move(other.stream_)), path_(std::move(other.path_)),
      hiddenPath_(std::exchange(other.hiddenPath_, std::string())), named_(std::exchange(other.named_, true)) {}

PendingFile::~PendingFile() {
    stream_.reset();
    if (!named_ && !hiddenPath_.empty()) deleteFile(hiddenPath_);
}

bool PendingFile::makeDurable() {
    return stream_ && std::fflush(stream_.get()) == 0 && syncToStableStorage(stream_.get());
}

bool PendingFile::putUnderName(Naming naming) {
    if (!stream_) return false;
    if (hiddenPath_.empty()) return nameUnnamed(naming);
    if (!closeChecked(stream_)) return false;
    const bool renamed = naming == Naming::Replacing ? renameReplacing(hiddenPath_, path_)
                                                     : renameWithoutReplacing(hiddenPath_, path_);
    if (!renamed) return false;
    named_ = true;
    syncFolderOf(path_);
    return true;
}

// An unnamed file can only be given a name that is free: to replace
// something, it takes a hidden one first, for the moment before the rename.
// Either way it is made to show like any file while it is still open, since
// a rename keeps what hid the unnamed one.
bool PendingFile::nameUnnamed(Naming naming) {
    if (!nameUnnamedFile(stream_.get(), path_)) {
        if (naming == Naming::WithoutReplacing) return false;
        const std::optional<std::string> hiddenPath = freeHiddenNameBeside(path_);
        if (!hiddenPath || !nameUnnamedFile(stream_.get(), *hiddenPath)) return false;
        hiddenPath_ = *hiddenPath;
        if (!unhideNamedFile(stream_.get())) return false;
        return putUnderName(naming);
    }
    if (!unhideNamedFile(stream_.get()) || !closeChecked(stream_)) {
        deleteFile(path_); // just made, by this process
        return false;
    }
    named_ = true;
    syncFolderOf(path_);
    return true;
}

} // namespace card
