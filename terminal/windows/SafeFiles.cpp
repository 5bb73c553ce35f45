/*
 * Gives Windows the same input and output contract through std::filesystem, with paths taken as
 * UTF-8 strings. An input must be a regular file by symlink_status before it is opened. An output
 * is written to a randomly named file beside the target, which commit renames over the target once
 * the stream is closed durably. An uncommitted output's temporary is removed when it is destroyed.
 */
#include "SafeFiles.h"

#include <filesystem>
#include <random>
#include <system_error>

namespace cardterm {
namespace {

// The bytes are taken as UTF-8, not in the system's narrow encoding, so non-ASCII names survive.
std::filesystem::path pathOf(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8Of(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

class WindowsOutputFile : public OutputFile {
public:
    WindowsOutputFile(card::FileStream stream, std::filesystem::path temporaryPath, std::filesystem::path path)
        : stream_(std::move(stream)), temporaryPath_(std::move(temporaryPath)), path_(std::move(path)) {}
    // Removal errors are ignored, and a committed output has nothing left to remove.
    ~WindowsOutputFile() override {
        if (committed_) return;
        stream_.reset();
        std::error_code ignored;
        std::filesystem::remove(temporaryPath_, ignored);
    }

    std::FILE* stream() override { return stream_.get(); }

    bool commit() override {
        if (!card::closeDurably(stream_)) return false;
        std::error_code error;
        std::filesystem::rename(temporaryPath_, path_, error); // replaces a file there
        // Set only when the rename succeeded, so a failed rename leaves the temporary for the
        // destructor.
        committed_ = !error;
        return committed_;
    }

private:
    card::FileStream stream_;
    std::filesystem::path temporaryPath_;
    std::filesystem::path path_;
    bool committed_ = false;
};

} // namespace

std::optional<InputFile> openRegularInput(const std::string& path, std::string& error) {
    std::error_code status;
    // symlink_status does not follow a link, so a link is refused; a lookup error or a missing
    // file reads as no such file.
    const auto kind = std::filesystem::symlink_status(pathOf(path), status).type();
    if (kind != std::filesystem::file_type::regular) {
        error = status || kind == std::filesystem::file_type::not_found ? path + ": no such file"
                                                                        : path + " is not a regular file";
        return std::nullopt;
    }
    card::FileStream stream = card::openStream(path, "rb");
    if (!stream) {
        error = path + ": cannot be opened";
        return std::nullopt;
    }
    return InputFile{std::move(stream), std::filesystem::file_size(pathOf(path), status)};
}

std::unique_ptr<OutputFile> createOutput(const std::string& path, std::string& error) {
    const std::filesystem::path target = pathOf(path);
    std::error_code status;
    const auto kind = std::filesystem::symlink_status(target, status).type();
    // A missing target is allowed; anything else must be a regular file.
    if (kind != std::filesystem::file_type::not_found && kind != std::filesystem::file_type::regular) {
        error = path + " is not a regular file";
        return nullptr;
    }
    std::random_device random;
    for (unsigned attempt = 0; attempt < 16; ++attempt) {
        std::filesystem::path temporary = target;
        // A target C:\out\img.bin with a random 123456 gives C:\out\img.bin.part-123456.
        temporary.replace_filename(pathOf(utf8Of(target.filename()) + ".part-" + std::to_string(random())));
        // The C library of mingw knows no exclusive mode: a random name that
        // is not there yet does instead.
        if (std::filesystem::exists(temporary, status)) continue;
        card::FileStream stream = card::openStream(utf8Of(temporary), "wb");
        // A name that fails to open moves on to the next; after 16 attempts the error below is
        // set.
        if (stream) return std::make_unique<WindowsOutputFile>(std::move(stream), temporary, target);
    }
    error = path + ": cannot make a temporary file beside it";
    return nullptr;
}

} // namespace cardterm
