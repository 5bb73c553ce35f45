#pragma once
// How a transfer ended, or a warning on its way, as a value: which report,
// at which block, with the system's error number where there is one. One place
// (ReportMessages.h) turns it into what the windows and the terminal show.

#include "core/report/OpenFailure.h"

#include <cstdint>
#include <optional>
#include <string>

namespace card {

enum class Report {
    // The ends that leave what the user asked for.
    ImageDone, // the dump's image file is whole under its name
    CardDone,  // the card holds the image (written, or found so by the verify)

    // Opening the card.
    DriveOpenError,
    GeometryFailed,
    NotRemovable,

    // The image file.
    NoImageFile,
    ImageDoesNotOpen,
    HeaderLastBlockFailed,
    HeaderCheckFailed,
    HeaderMismatch,
    ImageLargerThanCard,
    ImageReadError,
    ImageNeedsMoreMemory, // a packed image whose decoding asks more memory than a decoder may take
    ImageEndedEarly, // a warning: the write goes on with the block filled up with zeros
    ShortImageStartNotWritten, // a write that fails after that warning: the image's first MiB not written
    ShortImageComparedInPart, // a verify that fails after that warning, the card matching the image as far as it went
    CompressedImageNotDecoded, // a build without the compression libraries
    RawImageNotUnpacked,       // a raw image (--raw) that is an archive or packed as the program does not unpack; looksLike says how
    ChecksumMismatch,          // the image's bytes are not those its .sha256 file names
    ChecksumFileUnusable,      // a .sha256 file beside the image that names no digest for it
    ChecksumFileUnreadable,    // something named as the image's .sha256 file that cannot be read
    ChecksumFileNotWritten,    // the dump's image is whole, its .sha256 file could not be made

    // The dump's files.
    CardTooLarge,
    ImageWriteError,
    RenameFailed,
    TemporaryDoesNotOpen,
    RawDumpDoesNotReopen,
    HeaderWriteError,
    RawDumpEnded,

    // The card.
    CardReadError,
    CardWriteError,
    CardDiffers,

    // The terminal's conversions between images and raw images, and the
    // files they make.
    RawImageDoesNotOpen,
    RawImageNotWholeBlocks, // count: the raw image's bytes
    RawImageTooLarge,       // count: the raw image's blocks
    ImageLacksBlocks,       // count: the blocks missing; countInAll: those the header announces
    PackingNotBuilt,        // subject: the packing asked for ("zstd"), which a build without the libraries lacks
    OutputIsLink,           // subject: the output's path, as the other output reports
    OutputNotRegular,
    OutputNotMade,
    OutputNotWritten,
    OutputNotCopied,
    // The terminal's write onto several cards.
    CardNamedTwice, // subject: a DRIVE argument that names a card an earlier one named
    // The terminal's dump: a packing option the image's name contradicts.
    PackingContradictsName, // subject: the image's path; packingAsked, packingNamed: by the option and by the name
    // A write's probe: a card that holds less than it claims, refused before
    // its first image block. count: the bytes it holds; countInAll: those it claims.
    CardHoldsLess,
    // The terminal's copy of one card onto others.
    SourceIsTarget,       // subject: a DRIVE argument that names the source card
    SourceSizeUnknown,    // the source card tells no size
    CopyLargerThanSource, // count: the blocks asked for (--blocks); countInAll: the source card's
    SourceReadError,      // block, errorNumber: where the source card failed
    CopyImageNotWhole,    // subject: the image file (--image) not made, the source not read to its end
};

// What a file refused as an image looks like, where its first bytes tell: a
// raw card image (no header), or an archive or packing the program does not
// unpack.
enum class ImageLook { RawCardImage, Bzip2, Lz4, Zip, SevenZip, Tar };

struct TransferReport {
    Report report = Report::ImageDone;
    // The block the report names; for ImageEndedEarly the block cut short.
    std::int64_t block = 0;
    // The system's error number where the report has one, else 0.
    long errorNumber = 0;
    // NotRemovable: the drive text as given.
    std::string driveText;
    // DriveOpenError: why the device did not open; a file's report (subject:
    // its path): why the file is no file to open.
    std::optional<OpenFailure> openFailure;
    // ImageNeedsMoreMemory: the bytes of memory the image asks for.
    std::uint64_t memoryNeeded = 0;
    // What a conversion's report counts, and names (a path, a packing);
    // ImageLargerThanCard: the image's blocks and the card's. A report with
    // an error number and a subject is about that file: the file's path.
    std::uint64_t count = 0;
    std::uint64_t countInAll = 0;
    std::string subject;
    // An image refused by its header, or a raw image refused: what the file
    // looks like, where it can be told (subject: the image's path).
    std::optional<ImageLook> looksLike;
    // ChecksumMismatch: the digest the .sha256 file names and the one found
    // over the image's bytes, in lower-case hexadecimal; empty where not known.
    std::string digestNamed;
    std::string digestFound;
    // PackingContradictsName: the tools' names ("zstd", "xz", "gzip").
    std::string packingAsked;
    std::string packingNamed;

    bool isDone() const { return report == Report::ImageDone || report == Report::CardDone; }

    friend bool operator==(const TransferReport&, const TransferReport&) = default;
};

inline TransferReport reportAtBlock(Report report, std::int64_t block, long errorNumber = 0) {
    TransferReport made;
    made.report = report;
    made.block = block;
    made.errorNumber = errorNumber;
    return made;
}
inline TransferReport reportOf(Report report) { return reportAtBlock(report, 0); }
inline TransferReport reportAbout(Report report, std::string subject) {
    TransferReport made = reportOf(report);
    made.subject = std::move(subject);
    return made;
}
// A report about the file at `path`, with the system's error number where it
// gave one (the reason line names the file, then the system's text).
inline TransferReport reportOnFile(Report report, std::string path, long errorNumber = 0) {
    TransferReport made = reportAbout(report, std::move(path));
    made.errorNumber = errorNumber;
    return made;
}
// An image of `imageBlocks` blocks that a card of `cardBlocks` cannot hold.
inline TransferReport imageLargerThanCard(std::uint64_t imageBlocks, std::uint64_t cardBlocks) {
    TransferReport made = reportOf(Report::ImageLargerThanCard);
    made.count = imageBlocks;
    made.countInAll = cardBlocks;
    return made;
}
inline TransferReport reportCounting(Report report, std::uint64_t count, std::uint64_t countInAll = 0) {
    TransferReport made = reportOf(report);
    made.count = count;
    made.countInAll = countInAll;
    return made;
}

} // namespace card
