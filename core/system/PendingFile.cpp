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

NewPendingFile PendingFile::createFor(const std::string& path,
                                     const std::function<void(const std::string&)>& beforeHiddenFile) {
    const std::optional<std::string> hiddenPath = freeHiddenNameBeside(path);
    // Never a failure without a number: callers take 0 for success.
    if (!hiddenPath) return {std::nullopt, nameTakenErrorNumber()};
    if (FileStream unnamed = createUnnamedFile(*hiddenPath)) return {PendingFile(std::move(unnamed), path, "")};
    if (beforeHiddenFile) beforeHiddenFile(*hiddenPath);
    // Made anew, so that nothing another user put under the name beforehand
    // is written into.
    OpenedFile hidden = openFile(*hiddenPath, "w+bx");
    if (!hidden.stream) return {std::nullopt, hidden.status.errorNumber};
    return {PendingFile(std::move(hidden.stream), path, *hiddenPath)};
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : stream_(std::move(other.stream_)), path_(std::move(other.path_)),
      hiddenPath_(std::exchange(other.hiddenPath_, std::string())), named_(std::exchange(other.named_, true)) {}

PendingFile::~PendingFile() {
    stream_.reset();
    if (!named_ && !hiddenPath_.empty()) deleteFile(hiddenPath_);
}

SystemStatus PendingFile::makeDurable() {
    if (!stream_) return SystemStatus::failure(lastSystemError());
    if (std::fflush(stream_.get()) != 0 || !syncToStableStorage(stream_.get()))
        return SystemStatus::failure(lastSystemError());
    return {};
}

SystemStatus PendingFile::putUnderName(Naming naming) {
    if (!stream_) return SystemStatus::failure(lastSystemError());
    if (hiddenPath_.empty()) return nameUnnamed(naming);
    if (!closeChecked(stream_)) return SystemStatus::failure(lastSystemError());
    const bool renamed = naming == Naming::Replacing ? renameReplacing(hiddenPath_, path_)
                                                     : renameWithoutReplacing(hiddenPath_, path_);
    if (!renamed) return SystemStatus::failure(lastSystemError());
    named_ = true;
    syncFolderOf(path_);
    return {};
}

// An unnamed file can only be given a name that is free: to replace
// something, it takes a hidden one first, for the moment before the rename.
// Either way it is made to show like any file while it is still open, since
// a rename keeps what hid the unnamed one.
SystemStatus PendingFile::nameUnnamed(Naming naming) {
    if (!nameUnnamedFile(stream_.get(), path_)) {
        const long error = lastSystemError();
        if (naming == Naming::WithoutReplacing) return SystemStatus::failure(error);
        const std::optional<std::string> hiddenPath = freeHiddenNameBeside(path_);
        if (!hiddenPath) return SystemStatus::failure(error);
        if (!nameUnnamedFile(stream_.get(), *hiddenPath)) return SystemStatus::failure(lastSystemError());
        hiddenPath_ = *hiddenPath;
        if (!unhideNamedFile(stream_.get())) return SystemStatus::failure(lastSystemError());
        return putUnderName(naming);
    }
    if (!unhideNamedFile(stream_.get()) || !closeChecked(stream_)) {
        const long error = lastSystemError();
        deleteFile(path_); // just made, by this process
        return SystemStatus::failure(error);
    }
    named_ = true;
    syncFolderOf(path_);
    return {};
}

} // namespace card
