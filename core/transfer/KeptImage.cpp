/*
 * Builds and fills a KeptImage. create() makes the hidden pending file and, when packing is asked
 * for, a compressing stream over that file's stream. take() appends bytes through the packer or
 * straight to the file, and remembers the first failure. finish() completes the packing, forces
 * the file to disk and renames it into place. The order is create, then take any number of times,
 * then finish once.
 */
#include "core/transfer/KeptImage.h"

#include "core/image/codecs/Compressor.h"

namespace card {

Result<std::unique_ptr<KeptImage>> KeptImage::create(const std::string& path, Compression packing,
                                                    std::optional<int> level,
                                                    const std::function<void(const std::string&)>& beforeHiddenFile) {
    NewPendingFile made = PendingFile::createFor(path, beforeHiddenFile);
    if (!made.file) return reportOnFile(Report::OutputNotMade, path, made.errorNumber);
    auto kept = std::make_unique<KeptImage>(path, std::move(*made.file));
    if (packing != Compression::None) {
        std::unique_ptr<Compressor> compressor = makeCompressor(packing, level);
        if (!compressor) return reportAbout(Report::PackingNotBuilt, compressionName(packing));
        kept->packer_.emplace(kept->file_.stream(), std::move(compressor));
    }
    return kept;
}

void KeptImage::take(std::span<const std::uint8_t> bytes) {
    // After a failure every later byte is dropped, so finish() reports the first error.
    if (failed_ || bytes.empty()) return;
    if (packer_) {
        failed_ = !packer_->write(bytes);
        return;
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_.stream()) == bytes.size()) return;
    failed_ = true;
    writeError_ = lastSystemError();
}

Refusal KeptImage::finish() {
    // A packer failure leaves writeError_ at zero, so the report then carries no system error
    // number.
    if (!failed_ && packer_) failed_ = !packer_->finish();
    if (failed_) return reportOnFile(Report::ImageWriteError, path_, writeError_);
    if (const SystemStatus durable = file_.makeDurable(); !durable.ok()) {
        return reportOnFile(Report::ImageWriteError, path_, durable.errorNumber);
    }
    if (const SystemStatus named = file_.putUnderName(PendingFile::Naming::Replacing); !named.ok()) {
        return reportOnFile(Report::RenameFailed, path_, named.errorNumber);
    }
    return std::nullopt;
}

} // namespace card
