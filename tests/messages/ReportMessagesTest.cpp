// What each report says, word for word, in the windows' boxes and on the
// terminal, and the system's reason the terminal adds below it.

#include "core/messages/InterruptionMessages.h"
#include "core/messages/ReportMessages.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using card::Report;
using card::TransferReport;

// One row of the table: the report built, and the text and caption that messageOf must return for
// it. The name serves only as the test's suffix and in failure output.
struct Shown {
    const char* name;
    TransferReport report;
    std::string text;
    std::string caption;
};
// Lets gtest print a failing row by its name rather than as the struct's raw bytes.
void PrintTo(const Shown& row, std::ostream* out) { *out << row.name; }

// The drive text goes into the message as given, after ">": "f " comes out as ">f ", with its
// space kept.
TransferReport notRemovableAt(const std::string& drive) {
    TransferReport report = card::reportOf(Report::NotRemovable);
    report.driveText = drive;
    return report;
}

class ReportMessagesTest : public ::testing::TestWithParam<Shown> {};

TEST_P(ReportMessagesTest, SaysWhatTheProgramsAlwaysSaid) {
    const Shown& row = GetParam();
    // Text and caption are compared as one MessageText, so a row fails if either one differs.
    EXPECT_EQ(card::messageOf(row.report), (card::MessageText{row.text, row.caption}));
}

// Each instantiation is named by its row's name through the lambda at the end. gtest needs these
// names to be unique and made only of letters, digits and underscores, which every name here is.
INSTANTIATE_TEST_SUITE_P(
    EveryReport, ReportMessagesTest,
    ::testing::Values(
        Shown{"ImageDone", card::reportOf(Report::ImageDone), "done", "image"},
        Shown{"CardDone", card::reportOf(Report::CardDone), "done", "Quillon"},
        Shown{"DriveOpenError", card::reportOf(Report::DriveOpenError), "MMC drive open error", "ERROR"},
        Shown{"GeometryFailed", card::reportOf(Report::GeometryFailed), "IOCTL_DISK_GET_DRIVE_GEOMETRY failed", "ERROR"},
        Shown{"NotRemovable", notRemovableAt("f "), "your system does not recognize a removable media at >f ", "ERROR"},
        Shown{"NoImageFile", card::reportOf(Report::NoImageFile), "no image file selected", "ERROR"},
        Shown{"ImageDoesNotOpen", card::reportOf(Report::ImageDoesNotOpen), "image file does not open", "ERROR"},
        Shown{"HeaderLastBlock", card::reportOf(Report::HeaderLastBlockFailed), "image header failed (iLastBlock)",
              "ERROR"},
        Shown{"HeaderCheck", card::reportOf(Report::HeaderCheckFailed), "image header failed (iCheck)", "ERROR"},
        Shown{"HeaderMismatch", card::reportOf(Report::HeaderMismatch), "image header failed (iCheck & iLastBlock)",
              "ERROR"},
        Shown{"ImageLargerThanCard", card::reportOf(Report::ImageLargerThanCard), "image larger than MMC card",
              "ERROR"},
        // The sizes go on the terminal's reason line only.
        Shown{"ImageLargerThanCardSized", card::imageLargerThanCard(20000, 16384), "image larger than MMC card",
              "ERROR"},
        Shown{"ImageDoesNotOpenNamed", card::reportOnFile(Report::ImageDoesNotOpen, "/m/card.Kelpt", 2),
              "image file does not open", "ERROR"},
        Shown{"ImageReadError", card::reportAtBlock(Report::ImageReadError, 77, 5),
              "error 5 reading image file at block 77", "ERROR"},
        Shown{"ImageEndedEarly", card::reportAtBlock(Report::ImageEndedEarly, 230),
              "unexpected shortness of image file at block 230 , good luck", "surprised"},
        Shown{"ShortImageStartNotWritten", card::reportOf(Report::ShortImageStartNotWritten),
              "image file ended early, so its first MiB was not written to the card", "ERROR"},
        Shown{"ShortImageComparedInPart", card::reportOf(Report::ShortImageComparedInPart),
              "image file ended early, so the card matches it only as far as it goes", "ERROR"},
        Shown{"ImageNeedsMoreMemory",
              [] {
                  TransferReport report = card::reportOf(Report::ImageNeedsMoreMemory);
                  // 2^32 + 1 bytes is 4,096 MiB and one byte, which the text gives as 4097 MiB: a
                  // part of a MiB counts as a whole one. The 2112 MiB allowed is not set in this
                  // row.
                  report.memoryNeeded = (std::uint64_t{1} << 32) + 1; // a byte more than 4 GiB: rounded up
                  return report;
              }(),
              "compressed image needs 4097 MiB of memory to unpack, more than the 2112 MiB allowed", "ERROR"},
        Shown{"CompressedImageNotDecoded", card::reportOf(Report::CompressedImageNotDecoded),
              "compressed image files cannot be read by this build", "ERROR"},
        Shown{"ChecksumMismatch", card::reportOf(Report::ChecksumMismatch),
              "image file does not match its .sha256 checksum", "ERROR"},
        Shown{"ChecksumFileUnusable", card::reportOf(Report::ChecksumFileUnusable),
              "the .sha256 file beside the image holds no checksum for it", "ERROR"},
        Shown{"ChecksumFileUnreadable", card::reportOf(Report::ChecksumFileUnreadable),
              "the .sha256 file beside the image cannot be read", "ERROR"},
        Shown{"ChecksumFileNotWritten", card::reportOf(Report::ChecksumFileNotWritten),
              "the .sha256 file beside the image cannot be written", "ERROR"},
        Shown{"CardTooLarge", card::reportOf(Report::CardTooLarge), "MMC card too large for an image file", "ERROR"},
        Shown{"ImageWriteError", card::reportOf(Report::ImageWriteError), "write error", "ERROR"},
        Shown{"RenameFailed", card::reportOf(Report::RenameFailed), "rename failed", "ERROR"},
        Shown{"TemporaryDoesNotOpen", card::reportOf(Report::TemporaryDoesNotOpen), "image file tmp does not open",
              "ERROR"},
        Shown{"RawDumpDoesNotReopen", card::reportOf(Report::RawDumpDoesNotReopen), "primary image file does not open",
              "ERROR"},
        Shown{"HeaderWriteError", card::reportOf(Report::HeaderWriteError), "error writing 1", "ERROR"},
        Shown{"RawDumpEnded", card::reportOf(Report::RawDumpEnded), "unexpected end of input", "ERROR"},
        Shown{"CardReadError", card::reportAtBlock(Report::CardReadError, 4096, 123),
              "error 123 reading MMC card at block 4096", "MMC ERROR"},
        Shown{"CardWriteError", card::reportAtBlock(Report::CardWriteError, 12, 30), "error 30 writing to MMC card.",
              "MMC ERROR"},
        Shown{"CardDiffers", card::reportAtBlock(Report::CardDiffers, 2500), "card differs from image at block 2500",
              "MMC ERROR"},
        // cardimage's conversions and the files they make.
        Shown{"RawImageDoesNotOpen", card::reportOf(Report::RawImageDoesNotOpen), "raw image does not open", "ERROR"},
        Shown{"RawImageNotWholeBlocks", card::reportCounting(Report::RawImageNotWholeBlocks, 5000000000),
              "raw image is not a whole number of 512-byte blocks (5000000000 bytes)", "ERROR"},
        Shown{"RawImageTooLarge", card::reportCounting(Report::RawImageTooLarge, 2147483648),
              "raw image has 2147483648 blocks, more than an image header can count (2147483647)", "ERROR"},
        Shown{"ImageLacksBlocks", card::reportCounting(Report::ImageLacksBlocks, 3, 4294967296),
              "image lacks 3 of its 4294967296 blocks", "ERROR"},
        Shown{"ImageLacksBlocksNamed",
              [] {
                  TransferReport report = card::reportCounting(Report::ImageLacksBlocks, 2000, 8000);
                  // With a subject, the file is named, as in "image file /m/card.Kelpt lacks". The
                  // row above has no subject and says only "image lacks".
                  report.subject = "/m/card.Kelpt";
                  return report;
              }(),
              "image file /m/card.Kelpt lacks 2000 of its 8000 blocks", "ERROR"},
        Shown{"PackingNotBuilt", card::reportAbout(Report::PackingNotBuilt, "xz"),
              "this build cannot pack images with xz", "ERROR"},
        Shown{"OutputIsLink", card::reportAbout(Report::OutputIsLink, "/m/out.Kelpt"), "/m/out.Kelpt is a link",
              "ERROR"},
        Shown{"OutputNotRegular", card::reportAbout(Report::OutputNotRegular, "/dev/sdb"),
              "/dev/sdb is not a regular file", "ERROR"},
        Shown{"OutputNotMade", card::reportAbout(Report::OutputNotMade, "out.raw"),
              "no file can be made beside out.raw", "ERROR"},
        Shown{"OutputNotWritten", card::reportAbout(Report::OutputNotWritten, "out.raw"), "cannot write out.raw",
              "ERROR"},
        Shown{"OutputNotCopied", card::reportAbout(Report::OutputNotCopied, "out.raw"), "cannot copy into out.raw",
              "ERROR"},
        Shown{"CardNamedTwice", card::reportAbout(Report::CardNamedTwice, "/dev/sdc"),
              "/dev/sdc names a card already named", "ERROR"},
        // The write's probe, and the copy of one card onto others.
        Shown{"CardHoldsLess", card::reportCounting(Report::CardHoldsLess, 8'000'000'000, 64'000'000'000),
              "the card claims 64.0 GB but holds about 8.0 GB", "MMC ERROR"},
        Shown{"SourceIsTarget", card::reportAbout(Report::SourceIsTarget, "F"), "F names the source card", "ERROR"},
        Shown{"SourceSizeUnknown", card::reportOf(Report::SourceSizeUnknown), "the source card's size is not known",
              "ERROR"},
        Shown{"CopyLargerThanSource", card::reportCounting(Report::CopyLargerThanSource, 4097, 4096),
              "--blocks 4097 is more than the source card's 4096 blocks", "ERROR"},
        Shown{"SourceReadError", card::reportAtBlock(Report::SourceReadError, 8192, 5),
              "error 5 reading the source card at block 8192", "MMC ERROR"},
        Shown{"CopyImageNotWhole", card::reportAbout(Report::CopyImageNotWhole, "master.Kelpt"),
              "image file master.Kelpt not made: the source card was not read to its end", "ERROR"},
        Shown{"RawImageNotUnpacked", card::reportOf(Report::RawImageNotUnpacked),
              "raw image is an archive or packed in a way cardimage does not unpack", "ERROR"},
        Shown{"PackingContradictsName",
              [] {
                  TransferReport report = card::reportAbout(Report::PackingContradictsName, "x.Kelpt.zst");
                  // The asked packing fills in "--xz ... with xz". The named packing fills in
                  // "named for zstd" and the advice "give --zstd".
                  report.packingAsked = "xz";
                  report.packingNamed = "zstd";
                  return report;
              }(),
              "x.Kelpt.zst is named for zstd, but --xz packs it with xz: give --zstd, or no packing option", "ERROR"}),
    [](const auto& info) { return std::string(info.param.name); });

// Builds a DriveOpenError at block 0 with the given failure kind. The subject fills in what the
// reason names: the path, the letter, the mount points or the service's words. An empty subject
// leaves the general wording, as the StillInUse and DesktopRefused pairs show.
TransferReport openFailure(card::OpenFailure failure, long errorNumber = 0, std::string subject = "") {
    // Building on reportAtBlock keeps the error number in the report, and the PathDoesNotOpen and
    // SystemRefused rows then show it as the system's text.
    TransferReport report = card::reportAtBlock(Report::DriveOpenError, 0, errorNumber);
    report.openFailure = failure;
    report.subject = std::move(subject);
    return report;
}

// Builds a HeaderMismatch whose reason tells what the file looks like instead. An empty subject is
// told as "the image file", as the second Tar row shows.
TransferReport lookingLike(card::ImageLook look, std::string subject) {
    TransferReport report = card::reportAbout(Report::HeaderMismatch, std::move(subject));
    report.looksLike = look;
    return report;
}

// Builds an ImageDoesNotOpen for a path that is no file to open: either a folder or a file that is
// not regular.
TransferReport fileNotOpened(card::OpenFailure failure, std::string path) {
    TransferReport report = card::reportAbout(Report::ImageDoesNotOpen, std::move(path));
    report.openFailure = failure;
    return report;
}

// systemReasonOf gives the line the terminal adds below the message. It gives nothing where a
// report has no line to add, as for CardDiffers and NoImageFile.
TEST(SystemReason, TellsWhyACardDidNotOpenAndWhatTheSystemSaid) {
    struct Row {
        TransferReport report;
        std::optional<std::string> reason;
    };
    // The sizes in bytes are blocks times 512, in decimal units. 20000 blocks are 10,240,000
    // bytes, or 10.2 MB, and 16384 are 8,388,608, or 8.4 MB. 3447 and 3446 blocks both round to
    // 1.8 MB, so only the block counts tell them apart. 4194305 blocks, or 2,147,484,160 bytes,
    // give 2.1 GB. The rows under !_WIN32 expect the C library's own wording for ENOENT, EACCES,
    // ENOSPC and EIO.
    const std::vector<Row> rows{
        {openFailure(card::OpenFailure::WriteProtected), "the card is write-protected"},
        {openFailure(card::OpenFailure::NoSuchCard), "the drive names no removable disk now"},
        {openFailure(card::OpenFailure::OtherDisk), "the drive now leads to another disk than the one named"},
        {openFailure(card::OpenFailure::StillInUse), "a file system on the card could not be unmounted or locked"},
        {openFailure(card::OpenFailure::StillInUse, 0, "/media/u/CARD, /media/u/CARD2"),
         "a file system on the card could not be unmounted: still mounted at /media/u/CARD, /media/u/CARD2"},
        {openFailure(card::OpenFailure::DesktopRefused), "the desktop's disk service refused"},
        {openFailure(card::OpenFailure::DesktopRefused, 0, "Not authorized to perform operation"),
         "the desktop's disk service refused: Not authorized to perform operation"},
        {openFailure(card::OpenFailure::DesktopServiceMissing),
         "the desktop's disk service (UDisks2) is not running: install and start udisks2, or run cardimage as root"},
        {openFailure(card::OpenFailure::PasswordPromptCancelled), "the password prompt was cancelled"},
        // An image file that is no file to open, named as given.
        {fileNotOpened(card::OpenFailure::FileIsFolder, "/tmp"), "/tmp is a folder, not a file"},
        {fileNotOpened(card::OpenFailure::FileNotRegular, "/dev/null"), "/dev/null is not a regular file"},
        // A card too small: the image's size and the card's, in blocks and
        // in bytes as the drive list shows a card's size.
        {card::imageLargerThanCard(20000, 16384),
         "the image holds 20000 blocks (10.2 MB), the card 16384 blocks (8.4 MB)"},
        {card::imageLargerThanCard(3447, 3446), "the image holds 3447 blocks (1.8 MB), the card 3446 blocks (1.8 MB)"},
        {card::imageLargerThanCard(4194305, 4194304),
         "the image holds 4194305 blocks (2.1 GB), the card 4194304 blocks (2.1 GB)"},
        // The DRIVE argument of cardimage that names no card, as given.
        {openFailure(card::OpenFailure::LetterNamesNoDisk, 0, "Q"),
         "Q is the letter of no removable disk now (cardimage list shows the cards' letters)"},
        {openFailure(card::OpenFailure::RegularFile, 0, "card.Kelpt"),
         "card.Kelpt is a file, not a card: are the image and the drive named the other way round?"},
        {openFailure(card::OpenFailure::Folder, 0, "/tmp"), "/tmp is a folder, not a card"},
        {openFailure(card::OpenFailure::NotADisk, 0, "/dev/null"), "/dev/null is no disk"},
        {openFailure(card::OpenFailure::Partition, 0, "/dev/sdb1"), "/dev/sdb1 is a partition: name the whole card"},
        {openFailure(card::OpenFailure::FixedDisk, 0, "/dev/sda"), "/dev/sda is a fixed disk, not a card"},
#ifndef _WIN32
        {openFailure(card::OpenFailure::PathDoesNotOpen, ENOENT, "/dev/sdz"),
         "/dev/sdz cannot be looked at: No such file or directory"},
        {openFailure(card::OpenFailure::SystemRefused, ENOENT), "the system did not open the device: No such file or directory"},
        {card::reportAtBlock(Report::CardReadError, 9, EIO), "Input/output error"},
        // A file the system refused, or failed to write, is named before its reason.
        {card::reportOnFile(Report::ImageDoesNotOpen, "nosuch.Kelpt", ENOENT),
         "nosuch.Kelpt: No such file or directory"},
        {card::reportOnFile(Report::RawImageDoesNotOpen, "/root/r.raw", EACCES), "/root/r.raw: Permission denied"},
        {card::reportOnFile(Report::ImageWriteError, "/m/card.Kelpt", ENOSPC),
         "/m/card.Kelpt: No space left on device"},
#endif
        {card::reportOf(Report::CardDiffers), std::nullopt},
        // What a file refused as an image looks like, and the way on.
        {lookingLike(card::ImageLook::RawCardImage, "card.img"),
         "card.img has no image header and looks like a raw card image: give --raw to take it as one, or make an "
         "image of it with cardimage from-raw"},
        {lookingLike(card::ImageLook::Bzip2, "card.img.bz2"),
         "card.img.bz2 is packed with bzip2, which cardimage does not unpack: unpack it first (bunzip2)"},
        {lookingLike(card::ImageLook::Lz4, "card.img.lz4"),
         "card.img.lz4 is packed with lz4, which cardimage does not unpack: unpack it first (unlz4)"},
        {lookingLike(card::ImageLook::Zip, "card.zip"),
         "card.zip is a zip archive, which cardimage does not unpack: unpack it first (unzip)"},
        {lookingLike(card::ImageLook::SevenZip, "card.7z"),
         "card.7z is a 7z archive, which cardimage does not unpack: unpack it first (7z x)"},
        {lookingLike(card::ImageLook::Tar, "card.tar"),
         "card.tar is a tar archive, which cardimage does not unpack: unpack it first (tar -xf)"},
        {lookingLike(card::ImageLook::Tar, ""),
         "the image file is a tar archive, which cardimage does not unpack: unpack it first (tar -xf)"},
        {[] {
             TransferReport report = card::reportOf(Report::ChecksumMismatch);
             // Two distinct 64-character digests show that the reason names the .sha256 file's
             // digest first and the computed one second.
             report.digestNamed = std::string(64, 'a');
             report.digestFound = std::string(64, 'b');
             return report;
         }(),
         "the .sha256 file names " + std::string(64, 'a') + ", the image's bytes give " + std::string(64, 'b')},
        {card::reportOf(Report::NoImageFile), std::nullopt},
    };
    // The reason is compared whole, and a row expecting nothing must get nothing.
    for (const Row& row : rows) {
        // Rows have no names, so each is traced by its report's message text.
        SCOPED_TRACE(card::messageOf(row.report).text);
        EXPECT_EQ(card::systemReasonOf(row.report), row.reason);
    }
}

// Where the terminal can say what to do: on Windows a card refused for want
// of an administrator's rights; nothing for any other refusal.
TEST(Advice, TellsTheUserWhatACardNeeds) {
    struct Row {
        const char* name;
        TransferReport report;
        std::optional<std::string> advice;
    };
    // The rows differ by platform. On Windows, the same ERROR_ACCESS_DENIED gives advice for a
    // SystemRefused failure but none for StillInUse, so the advice depends on the failure kind and
    // the code together. On Linux, an EACCES refusal gets no advice, and a card error gets none on
    // either platform.
    const std::vector<Row> rows{
#ifdef _WIN32
        {"raw access denied", openFailure(card::OpenFailure::SystemRefused, ERROR_ACCESS_DENIED),
         "the card needs a console run as administrator"},
        {"no such device", openFailure(card::OpenFailure::SystemRefused, ERROR_FILE_NOT_FOUND), std::nullopt},
        {"a volume on the card in use", openFailure(card::OpenFailure::StillInUse, ERROR_ACCESS_DENIED), std::nullopt},
#else
        // Linux asks the desktop's disk service rather than an administrator.
        {"raw access denied", openFailure(card::OpenFailure::SystemRefused, EACCES), std::nullopt},
#endif
        {"a card error", card::reportAtBlock(Report::CardWriteError, 3, 5), std::nullopt},
    };
    // Each failure names its row, since several rows expect the same nothing.
    for (const Row& row : rows) EXPECT_EQ(card::adviceOf(row.report), row.advice) << row.name;
}

// The line after a signal ended a transfer: by what, and what it left, with
// the image's name inert.
TEST(InterruptionText, SaysWhatEndedTheTransferAndWhatIsLeft) {
    using Left = card::LeftByInterruption;
    // Signal numbers 1, 2 and 15 are SIGHUP, SIGINT and SIGTERM, as the texts name them. image is
    // the file name the text puts in; it is left empty for the outcomes about cards, which name no
    // file.
    struct Row {
        int signal;
        Left left;
        const char* image;
        const char* text;
    };
    // The escape byte in "c\x1b.Kelpt" comes out as the four characters \x1b. DumpRawDumpLeft
    // names a second file: the image's name with "_t" after it.
    const Row rows[] = {
        {2, Left::CardUnchanged, "", "interrupted by Ctrl-C (SIGINT): nothing on the card changed"},
        {15, Left::CardStartBlank, "",
         "interrupted by a termination (SIGTERM): the card's start is blank; write the image again"},
        {1, Left::CardHoldsImage, "",
         "interrupted by a closed terminal (SIGHUP) as the write ended: the card holds the image, read back"},
        {2, Left::CardsNotAllDone, "",
         "interrupted by Ctrl-C (SIGINT): each card not done is blank at its start, or as it was; write the image "
         "again onto it"},
        {2, Left::CardsHoldImage, "",
         "interrupted by Ctrl-C (SIGINT) as the write ended: every card holds the image, read back"},
        {2, Left::DumpNothingMade, "c.Kelpt", "interrupted by Ctrl-C (SIGINT) before the card was read: no file was made"},
        {2, Left::DumpPartRemoved, "c\x1b.Kelpt",
         "interrupted by Ctrl-C (SIGINT) while the card was read: no image was made, and the part read was removed "
         "(c\\x1b.Kelpt)"},
        {15, Left::DumpRawDumpLeft, "c.Kelpt",
         "interrupted by a termination (SIGTERM) while the image was built: c.Kelpt was not made; c.Kelpt_t holds the "
         "card's whole raw dump, without a header"},
        {1, Left::DumpImageWhole, "c.Kelpt",
         "interrupted by a closed terminal (SIGHUP) as the dump ended: c.Kelpt is whole"},
        {2, Left::OutputNotMade, "c.raw",
         "interrupted by Ctrl-C (SIGINT): c.raw was not made; what was under its name before is still there"},
        {15, Left::OutputWhole, "c.raw", "interrupted by a termination (SIGTERM) as the conversion ended: c.raw is whole"},
    };
    for (const Row& row : rows) EXPECT_EQ(card::interruptionText(row.signal, row.left, row.image), row.text);
}

#ifdef _WIN32
// The system's own words, in the system's language, on one line.
TEST(SystemReason, IsTheSystemsTextOfItsErrorCode) {
    // ERROR_FILE_NOT_FOUND is code 2. The text must be non-empty, on one line without CR or LF,
    // and other than "error 2", which shows the system's words were found rather than the bare
    // number.
    const std::string text = card::systemErrorText(ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    EXPECT_NE(text, "error 2");
}
#endif

} // namespace
