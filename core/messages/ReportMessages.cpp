/*
 * Turns a TransferReport into words in three independent views: messageOf gives the text and
 * caption of the message box, systemReasonOf the optional reason line, and adviceOf the optional
 * advice line. Each reads only the report's fields and shares no state, so the callers may ask for
 * them in any order. messageOf switches on report.report alone. systemReasonOf tests the fields in
 * a fixed order, so an open failure outranks a size comparison, an image's look, a checksum pair
 * and a bare error number. The helpers in the anonymous namespace turn open failures, refused
 * image looks and block counts into phrases.
 */
#include "core/messages/ReportMessages.h"

#include "core/card/DiskDescription.h"
#include "core/image/ImageCompression.h"
#include "core/image/ImageHeader.h"
#include "core/messages/ProbeMessages.h"
#include "core/text/TextFormat.h"

#include <cstdint>
#include <limits>

namespace card {
namespace {

// "ERROR" is the caption for file and program errors, and "MMC ERROR" the one for failures of the
// card itself.
MessageText error(std::string text) { return {std::move(text), kCaptionError}; }
MessageText mmcError(std::string text) { return {std::move(text), kCaptionMmcError}; }

// Narrows the report's block to int for the %d in the format strings below.
int blockNumber(const TransferReport& report) { return static_cast<int>(report.block); }

// Rounds up to whole MiB. For example, 67108865 bytes gives (67108865 + 1048575) / 1048576 = 65,
// so a need just over 64 MiB reads as 65.
unsigned long long mebibytesUp(std::uint64_t bytes) {
    constexpr std::uint64_t kMebibyte = 1024 * 1024;
    return static_cast<unsigned long long>((bytes + kMebibyte - 1) / kMebibyte);
}

// `subject`: the drive as given, where the failure names it.
std::string openFailureText(OpenFailure failure, const std::string& subject) {
    switch (failure) {
    case OpenFailure::NoSuchCard: return "the drive names no removable disk now";
    case OpenFailure::WriteProtected: return "the card is write-protected";
    case OpenFailure::OtherDisk: return "the drive now leads to another disk than the one named";
    case OpenFailure::StillInUse:
        // For StillInUse the subject is the mount point that stayed, not the drive.
        if (!subject.empty()) return "a file system on the card could not be unmounted: still mounted at " + subject;
        return "a file system on the card could not be unmounted or locked";
    case OpenFailure::SystemRefused: return "the system did not open the device";
    case OpenFailure::DesktopRefused:
        // DesktopRefused adds the service's words after a colon only when the report carried some.
        return "the desktop's disk service refused" + (subject.empty() ? std::string() : ": " + subject);
    case OpenFailure::DesktopServiceMissing:
        return "the desktop's disk service (UDisks2) is not running: install and start udisks2, or run cardimage as "
               "root";
    case OpenFailure::PasswordPromptCancelled: return "the password prompt was cancelled";
    case OpenFailure::LetterNamesNoDisk:
        return subject + " is the letter of no removable disk now (cardimage list shows the cards' letters)";
    case OpenFailure::PathDoesNotOpen: return subject + " cannot be looked at";
    case OpenFailure::RegularFile:
        return subject + " is a file, not a card: are the image and the drive named the other way round?";
    case OpenFailure::Folder: return subject + " is a folder, not a card";
    case OpenFailure::NotADisk: return subject + " is no disk";
    case OpenFailure::Partition: return subject + " is a partition: name the whole card";
    case OpenFailure::FixedDisk: return subject + " is a fixed disk, not a card";
    case OpenFailure::FileIsFolder: return subject + " is a folder, not a file";
    case OpenFailure::FileNotRegular: return subject + " is not a regular file";
    }
    // Reached only for a value outside the enumerators.
    return "the device did not open";
}

// What a file refused as an image looks like, and the way on; `subject`: the
// file as given.
std::string lookText(ImageLook look, const std::string& subject) {
    // Falls back to "the image file" when the report came without a name.
    const std::string file = subject.empty() ? "the image file" : subject;
    // Every packed form shares one sentence, varying only in what packed it and the command that
    // undoes it. Bzip2 on "a.kelpt" gives "a.kelpt is packed with bzip2, which cardimage does not
    // unpack: unpack it first (bunzip2)".
    const auto notUnpacked = [&](const char* packing, const char* unpacking) {
        return file + " " + packing + ", which cardimage does not unpack: unpack it first (" + unpacking + ")";
    };
    switch (look) {
    case ImageLook::RawCardImage:
        return file + " has no image header and looks like a raw card image: give --raw to take it as one, or "
                      "make an image of it with cardimage from-raw";
    case ImageLook::Bzip2: return notUnpacked("is packed with bzip2", "bunzip2");
    case ImageLook::Lz4: return notUnpacked("is packed with lz4", "unlz4");
    case ImageLook::Zip: return notUnpacked("is a zip archive", "unzip");
    case ImageLook::SevenZip: return notUnpacked("is a 7z archive", "7z x");
    case ImageLook::Tar: return notUnpacked("is a tar archive", "tar -xf");
    }
    // Reached only for a value outside the enumerators.
    return file + " is no image";
}

// A count of blocks with its size in bytes, as the drive list shows sizes.
std::string blocksAndSize(std::uint64_t blocks) {
    // The size shown is the blocks times kBlockSize, formatted the way the drive list formats
    // sizes.
    return formatText("%llu blocks (", static_cast<unsigned long long>(blocks)) +
           formatDecimalSize(blocks * kBlockSize) + ")";
}

// Both sizes, where the report was given them.
std::optional<std::string> sizesText(const TransferReport& report) {
    // Both counts at zero mean the report carried no sizes, so there is no line rather than two "0
    // blocks".
    if (report.count == 0 && report.countInAll == 0) return std::nullopt;
    return "the image holds " + blocksAndSize(report.count) + ", the card " + blocksAndSize(report.countInAll);
}

} // namespace

// Each case reads only the fields that case fills: block and errorNumber for read errors, count
// and countInAll for sizes, subject for names.
MessageText messageOf(const TransferReport& report) {
    switch (report.report) {
    case Report::ImageDone: return {kTextDone, "image"};
    // Both done reports say "done"; only the caption tells the image from the card.
    case Report::CardDone: return {kTextDone, "Quillon"};

    case Report::DriveOpenError: return error("MMC drive open error");
    case Report::GeometryFailed: return error("IOCTL_DISK_GET_DRIVE_GEOMETRY failed");
    case Report::NotRemovable: return error("your system does not recognize a removable media at >" + report.driveText);

    case Report::NoImageFile: return error("no image file selected");
    case Report::ImageDoesNotOpen: return error("image file does not open");
    case Report::HeaderLastBlockFailed: return error("image header failed (iLastBlock)");
    case Report::HeaderCheckFailed: return error("image header failed (iCheck)");
    case Report::HeaderMismatch: return error("image header failed (iCheck & iLastBlock)");
    case Report::ImageLargerThanCard: return error("image larger than MMC card");
    case Report::ImageReadError:
        return error(formatText("error %ld reading image file at block %d", report.errorNumber, blockNumber(report)));
    case Report::ImageNeedsMoreMemory:
        // Both the need and the allowance kLargestDecoderMemory are rounded up to whole MiB before
        // they are printed.
        return error(formatText("compressed image needs %llu MiB of memory to unpack, more than the %llu MiB allowed",
                                mebibytesUp(report.memoryNeeded), mebibytesUp(kLargestDecoderMemory)));
    case Report::ImageEndedEarly:
        // This one short-image report has the caption "surprised", not an error caption.
        return {formatText("unexpected shortness of image file at block %d , good luck", blockNumber(report)),
                "surprised"};
    case Report::ShortImageStartNotWritten:
        return error("image file ended early, so its first MiB was not written to the card");
    case Report::ShortImageComparedInPart:
        return error("image file ended early, so the card matches it only as far as it goes");
    case Report::CompressedImageNotDecoded: return error("compressed image files cannot be read by this build");
    case Report::RawImageNotUnpacked: return error("raw image is an archive or packed in a way cardimage does not unpack");
    case Report::ChecksumMismatch: return error("image file does not match its .sha256 checksum");
    case Report::ChecksumFileUnusable: return error("the .sha256 file beside the image holds no checksum for it");
    case Report::ChecksumFileUnreadable: return error("the .sha256 file beside the image cannot be read");
    case Report::ChecksumFileNotWritten: return error("the .sha256 file beside the image cannot be written");

    case Report::CardTooLarge: return error("MMC card too large for an image file");
    case Report::ImageWriteError: return error("write error");
    case Report::RenameFailed: return error("rename failed");
    case Report::TemporaryDoesNotOpen: return error("image file tmp does not open");
    case Report::RawDumpDoesNotReopen: return error("primary image file does not open");
    case Report::HeaderWriteError: return error("error writing 1");
    case Report::RawDumpEnded: return error("unexpected end of input");

    case Report::CardReadError:
        return mmcError(formatText("error %ld reading MMC card at block %d", report.errorNumber, blockNumber(report)));
    case Report::CardWriteError: return mmcError(formatText("error %ld writing to MMC card.", report.errorNumber));
    case Report::CardDiffers: return mmcError(formatText("card differs from image at block %d", blockNumber(report)));

    case Report::RawImageDoesNotOpen: return error("raw image does not open");
    case Report::RawImageNotWholeBlocks:
        // Here count holds the raw image's length in bytes, not in blocks.
        return error(formatText("raw image is not a whole number of %zu-byte blocks (%llu bytes)", kBlockSize,
                                static_cast<unsigned long long>(report.count)));
    case Report::RawImageTooLarge:
        // The limit printed is the largest std::int32_t, 2147483647.
        return error(formatText("raw image has %llu blocks, more than an image header can count (%d)",
                                static_cast<unsigned long long>(report.count),
                                std::numeric_limits<std::int32_t>::max()));
    // count is the number of missing blocks and countInAll the image's whole count. With subject
    // "a.kelpt", 10 and 100 give "image file a.kelpt lacks 10 of its 100 blocks".
    case Report::ImageLacksBlocks: {
        // Named where the write refuses it before any card is touched.
        const std::string image = report.subject.empty() ? "image" : "image file " + report.subject;
        return error(image + formatText(" lacks %llu of its %llu blocks", static_cast<unsigned long long>(report.count),
                                        static_cast<unsigned long long>(report.countInAll)));
    }
    case Report::PackingNotBuilt: return error("this build cannot pack images with " + report.subject);
    case Report::OutputIsLink: return error(report.subject + " is a link");
    case Report::OutputNotRegular: return error(report.subject + " is not a regular file");
    case Report::OutputNotMade: return error("no file can be made beside " + report.subject);
    case Report::OutputNotWritten: return error("cannot write " + report.subject);
    case Report::OutputNotCopied: return error("cannot copy into " + report.subject);
    case Report::CardNamedTwice: return error(report.subject + " names a card already named");
    case Report::CardHoldsLess: {
        // Borrows the probe's verdict wording, with countInAll as the claimed size and count as
        // the real one. probeVerdictText always answers HoldsLess, so value_or("") never supplies
        // the text.
        ProbeOutcome outcome;
        outcome.verdict = ProbeOutcome::Verdict::HoldsLess;
        outcome.claimedBytes = report.countInAll;
        outcome.realBytes = report.count;
        return mmcError(probeVerdictText(outcome).value_or(""));
    }
    case Report::SourceIsTarget: return error(report.subject + " names the source card");
    case Report::SourceSizeUnknown: return error("the source card's size is not known");
    case Report::CopyLargerThanSource:
        // count is the number given to --blocks and countInAll the source card's block count.
        return error(formatText("--blocks %llu is more than the source card's %llu blocks",
                                static_cast<unsigned long long>(report.count),
                                static_cast<unsigned long long>(report.countInAll)));
    case Report::SourceReadError:
        return mmcError(formatText("error %ld reading the source card at block %d", report.errorNumber,
                                   blockNumber(report)));
    case Report::CopyImageNotWhole:
        return error("image file " + report.subject + " not made: the source card was not read to its end");
    case Report::PackingContradictsName:
        // Names both packings. With the file named for xz and --zstd given, this reads "... is
        // named for xz, but --zstd packs it with zstd: give --xz, or no packing option".
        return error(report.subject + " is named for " + report.packingNamed + ", but --" + report.packingAsked +
                     " packs it with " + report.packingAsked + ": give --" + report.packingNamed + ", or no packing option");
    }
    // Reached only for a value outside the enumerators.
    return error("unknown report");
}

std::optional<std::string> systemReasonOf(const TransferReport& report) {
    // An open failure comes first, whatever else the report holds. Its subject is passed on for
    // the cases that name the drive or path.
    if (report.openFailure) {
        std::string reason = openFailureText(*report.openFailure, report.subject);
        // The system's text is added only when the system gave an error number.
        if (report.errorNumber != 0) reason += ": " + systemErrorText(report.errorNumber);
        return reason;
    }
    // Only this report gets the two sizes here; the other reports that fill count and countInAll
    // already print them in messageOf.
    if (report.report == Report::ImageLargerThanCard) return sizesText(report);
    if (report.looksLike) return lookText(*report.looksLike, report.subject);
    // A non-empty digestNamed marks a checksum mismatch, and both digests are printed as they
    // came.
    if (!report.digestNamed.empty()) {
        return "the .sha256 file names " + report.digestNamed + ", the image's bytes give " + report.digestFound;
    }
    // With no error number and none of the fields above, the report has no reason line.
    if (report.errorNumber == 0) return std::nullopt;
    // A file's report names the file the system refused.
    if (!report.subject.empty()) return report.subject + ": " + systemErrorText(report.errorNumber);
    return systemErrorText(report.errorNumber);
}

std::optional<std::string> adviceOf(const TransferReport& report) {
    // Comparing the optional with an enumerator is false when no open failure was set. So only a
    // SystemRefused opening whose error number satisfies needsAdministrator gets advice.
    if (report.openFailure == OpenFailure::SystemRefused && needsAdministrator(report.errorNumber))
        return "the card needs a console run as administrator";
    return std::nullopt;
}

} // namespace card
