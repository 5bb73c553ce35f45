/*
 * Opens the input and output files of the conversions through the core's file services.
 * openRegularInput opens the file, then asks the file system for its size, and either failure
 * becomes the caller's refusal report. OutputFile::create refuses a link or a non-regular entry at
 * the path. It then makes a pending hidden file whose name an Interruption guard learns before the
 * file exists. commit() makes the data durable, then renames inside the guard's whole(), so a
 * signal sees the name either before or after.
 */
#include "terminal/SafeFiles.h"

#include "core/image/FileRefusal.h"
#include "core/messages/InterruptionMessages.h"

#include <filesystem>
#include <system_error>

namespace cardterm {

using card::pathOfUtf8;

card::Result<InputFile> openRegularInput(const std::string& path, card::Report refused) {
    card::OpenedFile opened = card::openFile(path, "rb");
    if (!opened.stream) return card::fileRefusal(refused, path, opened);
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(pathOfUtf8(path), error);
    if (error) return card::reportOnFile(refused, path, error.value());
    return InputFile{std::move(opened.stream), size};
}

std::unique_ptr<OutputFile> OutputFile::create(const std::string& path, card::TransferReport& refusal) {
    std::error_code status;
    // symlink_status does not follow a link, so a link is seen as itself; any other failure to
    // stat yields file_type::none, refused below as not regular.
    const auto kind = std::filesystem::symlink_status(pathOfUtf8(path), status).type();
    if (kind == std::filesystem::file_type::symlink) {
        refusal = card::reportAbout(card::Report::OutputIsLink, path);
        return nullptr;
    }
    if (kind != std::filesystem::file_type::not_found && kind != std::filesystem::file_type::regular) {
        refusal = card::reportAbout(card::Report::OutputNotRegular, path);
        return nullptr;
    }
    auto hiddenFileGuard = std::make_unique<Interruption>();
    // Guarded before it is made; a file without a name goes with the process in any case.
    card::NewPendingFile made =
        card::PendingFile::createFor(path, [&](const std::string& hidden) { hiddenFileGuard->add(hidden); });
    if (!made.file) {
        refusal = card::reportOnFile(card::Report::OutputNotMade, path, made.errorNumber);
        return nullptr;
    }
    return std::make_unique<OutputFile>(Key(), path, std::move(hiddenFileGuard), std::move(*made.file));
}

OutputFile::OutputFile(Key, std::string path, std::unique_ptr<Interruption> hiddenFileGuard, card::PendingFile file)
    : path_(std::move(path)), hiddenFileGuard_(std::move(hiddenFileGuard)), file_(std::move(file)) {
    hiddenFileGuard_->sayWhatIsLeft([this](int signal) {
        using Left = card::LeftByInterruption;
        return card::interruptionText(signal, named_ ? Left::OutputWhole : Left::OutputNotMade, path_);
    });
}

card::SystemStatus OutputFile::commit() {
    if (const card::SystemStatus durable = file_.makeDurable(); !durable.ok()) return durable;
    // Named whole: a signal finds the name before or after.
    card::SystemStatus naming;
    hiddenFileGuard_->whole([&] {
        naming = file_.putUnderName(card::PendingFile::Naming::Replacing);
        // Set inside whole(), so the constructor's interruption text says OutputWhole only once
        // the rename has succeeded.
        named_ = naming.ok();
        return named_.load();
    });
    return naming;
}

} // namespace cardterm
