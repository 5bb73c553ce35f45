// cardimage copy SOURCE DRIVE...: one card copied onto others at once,
// without an image file. The source card is opened for reading only and read
// once, a piece at a time, as an image's bytes (CardImageSource); its pieces
// go through the several-card write's fan-out onto every target card, each
// written in the write's order and read back against the digests of what it
// was given. Every refusal comes before the one question, and before
// anything is written.

#include "terminal/Commands.h"

#include "core/card/CardVolume.h"
#include "core/image/ImageFanOut.h"
#include "core/image/ImageReader.h"
#include "core/text/ShownText.h"
#include "core/transfer/CardImageSource.h"
#include "core/transfer/KeptImage.h"
#include "terminal/ExitStatus.h"
#include "terminal/InterruptibleWrite.h"
#include "terminal/PackingByName.h"
#include "terminal/PackingRefusal.h"
#include "terminal/ReportLines.h"
#include "terminal/SeveralCardsWrite.h"
#include "terminal/TerminalText.h"
#include "terminal/WriteChecks.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cardterm {
namespace {

std::string prefixOf(const std::string& argument) { return argument + ": "; }

// One card's way into the copied card's bytes: its reader of the fan-out.
class CopySupply final : public card::ImageSupply {
public:
    explicit CopySupply(std::unique_ptr<card::ImageSource> reader) : reader_(std::move(reader)) {}
    // Every reader starts with the header the source gives: path, digest and
    // form are an image file's, which this is not.
    card::Result<card::ImageReader> open(const std::string&, bool, card::ImageForm) override {
        if (!reader_) return card::reportOf(card::Report::ImageDoesNotOpen); // a card's image is opened once
        return card::ImageReader::overUnpacked({std::move(reader_), card::Compression::None});
    }
    // No .sha256 names a card's bytes: never asked.
    std::optional<std::string> digestOfBytesRead() override { return std::nullopt; }

private:
    std::unique_ptr<card::ImageSource> reader_;
};

// The source card read once for every target (and for the image kept, where
// one is): its bytes through the fan-out.
class CopiedCard final : public CardsImage {
public:
    CopiedCard(TerminalDisks& disks, HeldDisk source, card::CardVolume opened, std::int32_t blockCount,
               card::KeptImage* kept, std::size_t cards)
        : disks_(disks), source_(std::move(source)), blockCount_(blockCount) {
        auto bytes = std::make_unique<card::CardImageSource>(std::move(opened), blockCount, kept);
        reading_ = bytes.get();
        fanOut_ = std::make_unique<card::ImageFanOut>(std::move(bytes), cards, [this] { return reopen(); });
    }

    std::unique_ptr<card::ImageSupply> supplyFor(std::size_t index) override {
        return std::make_unique<CopySupply>(fanOut_->reader(index));
    }
    // Once every card has ended: whether the source was read to its last block.
    bool readWhole() const { return reading_->readWhole(); }

private:
    // A target found different goes back to the source's first byte to name
    // the first block that differs, once the pieces there are gone: the
    // source card is opened again, read only, for that card alone. It is
    // never read twice on the way of a copy that goes right.
    std::unique_ptr<card::ImageSource> reopen() {
        const std::lock_guard lock(reopening_);
        HeldDiskBackend backend(disks_, source_);
        card::CardVolume again = card::CardVolume::open(backend, source_.driveText, card::AccessMode::Read);
        if (again.refusal()) return nullptr;
        return std::make_unique<card::CardImageSource>(std::move(again), blockCount_);
    }

    TerminalDisks& disks_;
    HeldDisk source_;
    std::int32_t blockCount_;
    std::mutex reopening_; // the cards' threads may look back at once
    const card::CardImageSource* reading_ = nullptr; // owned by the fan-out
    std::unique_ptr<card::ImageFanOut> fanOut_;
};

// The source's disk, or nothing after the report that it names no card.
std::optional<HeldDisk> holdSource(TerminalDisks& disks, const std::string& argument) {
    std::optional<HeldDisk> disk = disks.holdDisk(argument);
    if (disk && !disk->driveLine.empty()) return disk;
    const card::TransferReport why = disk ? card::reportOf(card::Report::DriveOpenError) : disks.whyNoCard(argument);
    printReport(why, stderr, prefixOf(argument));
    return std::nullopt;
}

// How many blocks are copied: the whole source card, or its first N
// (--blocks); nothing after the report of why the source cannot give them.
// The size is the open card's own, as the system tells it for the device,
// else the one the disk's listing told.
std::optional<std::int32_t> blocksCopied(const Invocation& invocation, const HeldDisk& source,
                                         card::CardVolume& opened) {
    const std::string prefix = prefixOf(invocation.source);
    std::optional<std::uint64_t> sourceBlocks = opened.sizeInBlocks();
    if (!sourceBlocks && source.sizeBytes) sourceBlocks = *source.sizeBytes / card::kBlockSize;
    if (!sourceBlocks) {
        printReport(card::reportOf(card::Report::SourceSizeUnknown), stderr, prefix);
        return std::nullopt;
    }
    const std::uint64_t wanted = invocation.blocks ? static_cast<std::uint64_t>(*invocation.blocks) : *sourceBlocks;
    if (wanted > *sourceBlocks) {
        printReport(card::reportCounting(card::Report::CopyLargerThanSource, wanted, *sourceBlocks), stderr, prefix);
        return std::nullopt;
    }
    if (wanted > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        printReport(card::reportOf(card::Report::CardTooLarge), stderr, prefix);
        return std::nullopt;
    }
    return static_cast<std::int32_t>(wanted);
}

// Whether every target is another card than the source and can hold what is
// copied (a card of unknown size is written all the same, as a write does);
// false after a report for each that is not.
bool targetsTakeTheCopy(const std::vector<NamedCard>& cards, const HeldDisk& source, std::int32_t blockCount) {
    bool everyOne = true;
    std::vector<DiskForImage> others;
    for (const NamedCard& card : cards) {
        if (sameDisk(card.disk, source)) {
            printReport(card::reportAbout(card::Report::SourceIsTarget, card.argument));
            everyOne = false;
            continue;
        }
        others.push_back({prefixOf(card.argument), card.disk.sizeBytes});
    }
    return everyDiskHolds(static_cast<std::uint64_t>(blockCount), others) && everyOne;
}

// The image kept beside the copy (--image FILE), packed as its name ends;
// nothing when none is asked for; false after the report of why it cannot be.
bool makeKeptImage(const Invocation& invocation, Interruption& interruption,
                   std::unique_ptr<card::KeptImage>& kept) {
    if (invocation.image.empty()) return true;
    const card::Result<card::Compression> packing = packingOfImageMade(invocation);
    if (!packing.ok()) {
        printReport(packing.report());
        return false;
    }
    Invocation packed = invocation;
    packed.packing = packing.value();
    if (const card::Refusal refusal = packingRefusal(packed)) {
        printReport(*refusal);
        return false;
    }
    card::Result<std::unique_ptr<card::KeptImage>> made = card::KeptImage::create(
        invocation.image, packed.packing, packed.packLevel, [&](const std::string& hidden) { interruption.add(hidden); });
    if (!made.ok()) {
        printReport(made.report());
        return false;
    }
    kept = std::move(made.value());
    return true;
}

// The kept image put under its name once the source was read whole: "FILE:
// done" on standard output, or why not on standard error; whether it is there.
bool finishKeptImage(card::KeptImage& kept, const std::string& path, bool sourceReadWhole) {
    const card::Refusal refusal =
        sourceReadWhole ? kept.finish() : card::reportAbout(card::Report::CopyImageNotWhole, path);
    if (refusal) {
        printReport(*refusal);
        return false;
    }
    printText(stdout, "%s: done\n", card::withControlsShown(path).c_str());
    std::fflush(stdout);
    return true;
}

} // namespace

int runCopy(TerminalDisks& disks, const Invocation& invocation) {
    Interruption interruption;
    sayCardsUnchanged(interruption);
    const std::optional<HeldDisk> source = holdSource(disks, invocation.source);
    std::optional<std::vector<NamedCard>> cards = holdEveryCard(disks, invocation.drives);
    if (!source || !cards) return kExitFailed;
    // Read only, and before the question: a source that does not open is
    // refused with nothing written.
    HeldDiskBackend sourceBackend(disks, *source);
    card::CardVolume opened = card::CardVolume::open(sourceBackend, source->driveText, card::AccessMode::Read);
    if (opened.refusal()) {
        printReport(*opened.refusal(), stderr, prefixOf(invocation.source));
        return kExitFailed;
    }
    const std::optional<std::int32_t> blockCount = blocksCopied(invocation, *source, opened);
    if (!blockCount || !targetsTakeTheCopy(*cards, *source, *blockCount)) return kExitFailed;
    std::unique_ptr<card::KeptImage> kept;
    if (!makeKeptImage(invocation, interruption, kept)) return kExitFailed;
    if (!mayOverwriteAll(invocation.source, invocation.yes, *cards)) return kExitFailed;

    CopiedCard copied(disks, *source, std::move(opened), *blockCount, kept.get(), cards->size());
    const ImageForCards image{invocation.source, true, !invocation.noProbe, copied};
    return runFromOneReading(disks, invocation, std::move(*cards), image, interruption, [&] {
        return !kept || finishKeptImage(*kept, invocation.image, copied.readWhole());
    });
}

} // namespace cardterm
