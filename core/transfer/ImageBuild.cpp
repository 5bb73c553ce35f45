#include "core/transfer/ImageBuild.h"

#include "core/image/ImageHeader.h"
#include "core/image/ImageWriter.h"
#include "core/system/SystemStatus.h"
#include "core/transfer/CopyFailure.h"

#include <algorithm>
#include <utility>

namespace card {
namespace {

// What the copy takes at most in one go: small enough that the rest of the
// copy is told every few tenths of a second, large enough that a call costs
// nothing beside the bytes it moves.
constexpr std::int64_t kStretchBlocks = 16 * 2048;

} // namespace

ImageBuild::ImageBuild(std::FILE* rawDump, const std::string& imagePath,
                       const std::function<void(const std::string&)>& hiddenFileComing)
    : rawDump_(rawDump) {
    NewPendingFile created = PendingFile::createFor(imagePath, hiddenFileComing);
    if (!created.file) {
        notCreatedFor_ = created.errorNumber;
        return;
    }
    // The blocks go behind the header's room; the header comes last.
    if (!seekStream(created.file->stream(), kHeaderSize)) {
        notCreatedFor_ = lastSystemError();
        return;
    }
    image_.emplace(std::move(*created.file));
    rawReader_ = reopenForReading(rawDump_);
    if (rawReader_) startCopy(rawReader_.get());
}

void ImageBuild::startCopy(std::FILE* from) {
    thread_ = std::jthread([this, from](std::stop_token stop) { copyAll(stop, from); });
}

void ImageBuild::rawDumpHolds(std::int64_t blocks) {
    {
        const std::lock_guard lock(mutex_);
        held_ = blocks;
    }
    changed_.notify_all();
}

bool ImageBuild::abandon(long errorNumber) {
    if (!image_) return false;
    thread_ = std::jthread(); // the running copy stopped and joined
    image_.reset();
    abandoned_ = true;
    abandonedFor_ = errorNumber;
    return true;
}

std::int64_t ImageBuild::cardEnded(std::int32_t blockCount) {
    blockCount_ = blockCount;
    {
        const std::lock_guard lock(mutex_);
        held_ = blockCount;
        cardEnded_ = true;
    }
    changed_.notify_all();
    // Without a reading of its own, the copy starts now, from the raw
    // dump's start, through the first pass's file.
    if (image_ && !thread_.joinable() && seekStream(rawDump_, 0)) startCopy(rawDump_);
    const std::lock_guard lock(mutex_);
    copiedAtCardEnd_ = copied_;
    return blockCount - copied_;
}

Refusal ImageBuild::finish(const std::function<void(std::int64_t copied)>& copied) {
    if (abandoned_) return reportAtBlock(Report::ImageWriteError, 0, abandonedFor_);
    if (!image_) return reportAtBlock(Report::TemporaryDoesNotOpen, 0, notCreatedFor_);
    if (!thread_.joinable()) return Report::RawDumpDoesNotReopen;
    std::unique_lock lock(mutex_);
    // From what was left when the card ended: the copy may have gone on, or
    // ended, since, and the blocks it took meanwhile are told too.
    for (std::int64_t told = copiedAtCardEnd_;;) {
        changed_.wait(lock, [&] { return copied_ != told || copyEnded_; });
        if (copied_ != told) {
            told = copied_;
            lock.unlock();
            if (copied) copied(told - copiedAtCardEnd_);
            lock.lock();
        }
        if (copyEnded_ && copied_ == told) break;
    }
    const CopyEnd end = end_;
    const long endError = endError_;
    lock.unlock();
    thread_.join();
    rawReader_.reset(); // the raw dump is deleted once the image has its name
    if (Refusal failure = copyFailure(end)) {
        if (end == CopyEnd::OutputFailed) failure->errorNumber = endError;
        return failure;
    }

    // The copy's last bytes may still be in the stream's buffer.
    const auto failed = [](Report report) { return reportAtBlock(report, 0, lastSystemError()); };
    if (std::fflush(image_->stream()) != 0) return failed(Report::ImageWriteError);
    if (!seekStream(image_->stream(), 0)) return failed(Report::HeaderWriteError);
    if (!ImageWriter(image_->stream()).writeHeader(blockCount_)) return failed(Report::HeaderWriteError);
    if (const SystemStatus durable = image_->makeDurable(); !durable.ok()) {
        return reportAtBlock(Report::ImageWriteError, 0, durable.errorNumber);
    }
    return std::nullopt;
}

// On the copy's own thread: the raw dump's blocks, as the first pass tells
// that they are in its file, into the image, until the card's last one.
void ImageBuild::copyAll(std::stop_token stop, std::FILE* from) {
    std::int64_t copied = 0;
    CopyEnd end = CopyEnd::Complete;
    for (;;) {
        std::int64_t until = 0;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, stop, [&] { return held_ > copied || cardEnded_; });
            if (stop.stop_requested() || held_ == copied) break;
            until = std::min(held_, copied + kStretchBlocks);
        }
        end = copyBytes(from, image_->stream(), static_cast<std::uint64_t>(until - copied) * kBlockSize);
        if (end == CopyEnd::OutputFailed) {
            // Read on this thread, whose error number the failed write set.
            const std::lock_guard lock(mutex_);
            endError_ = lastSystemError();
        }
        if (end != CopyEnd::Complete) break;
        // While the card is read the disk has time to spare: the image goes
        // to it as it grows, and the flush at the end finds little to do.
        startWritingOut(image_->stream());
        copied = until;
        {
            const std::lock_guard lock(mutex_);
            copied_ = copied;
        }
        changed_.notify_all();
    }
    {
        const std::lock_guard lock(mutex_);
        copyEnded_ = true;
        end_ = end;
    }
    changed_.notify_all();
}

} // namespace card
