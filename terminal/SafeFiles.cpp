#include "SafeFiles.h"

#include <filesystem>
#include <random>
#include <system_error>

namespace cardterm {
namespace {

// UTF-8 on every platform: a plain string would be taken in Windows' ANSI code page.
std::filesystem::path pathOf(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8Of(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// A name beside the target that nothing uses yet, hidden from listings.
std::optional<std::string> freeTemporaryNameFor(const std::string& path) {
    const std::filesystem::path target = pathOf(path);
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::filesystem::path candidate = target;
        candidate.replace_filename(pathOf("." + utf8Of(target.filename()) + ".part-" + std::to_string(random())));
        const std::string name = utf8Of(candidate);
        if (!card::isExistingFile(name)) return name;
    }
    return std::nullopt;
}

} // namespace

std::optional<InputFile> openRegularInput(const std::string& path) {
    card::FileStream stream = card::openStream(path, "rb");
    if (!stream) return std::nullopt;
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(pathOf(path), error);
    if (error) return std::nullopt;
    return InputFile{std::move(stream), size};
}

std::unique_ptr<OutputFile> OutputFile::create(const std::string& path, std::string& error) {
    std::error_code status;
    const auto kind = std::filesystem::symlink_status(pathOf(path), status).type();
    if (kind == std::filesystem::file_type::symlink) {
        error = path + " is a link";
        return nullptr;
    }
    if (kind != std::filesystem::file_type::not_found && kind != std::filesystem::file_type::regular) {
        error = path + " is not a regular file";
        return nullptr;
    }
    const std::optional<std::string> temporaryPath = freeTemporaryNameFor(path);
    card::FileStream stream = temporaryPath ? card::openStream(*temporaryPath, "wb") : card::FileStream();
    if (!stream) {
        error = "no file can be made beside " + path;
        return nullptr;
    }
    return std::make_unique<OutputFile>(Key(), std::move(stream), *temporaryPath, path);
}

OutputFile::~OutputFile() {
    if (committed_) return;
    stream_.reset();
    card::deleteFile(temporaryPath_);
}

bool OutputFile::commit() {
    if (!card::closeDurably(stream_)) return false;
    std::error_code error;
    // A rename replaces a link at the name itself, never what it leads to.
    std::filesystem::rename(pathOf(temporaryPath_), pathOf(path_), error);
    if (error) return false;
    committed_ = true;
    syncFolderOf(path_);
    return true;
}

} // namespace cardterm
