#pragma once
// The plain image built out of sight while the card is read: a thread of its
// own copies the raw dump's blocks, as the first pass tells that they are in
// its file, into a new file behind room for the header, which is written
// last, once the block count is known. When the card ends, only the rest of
// the copy, the header and the flush are left. The copy goes from file to
// file (inside the kernel where it can), so the memory it holds is a
// stream's buffer or two, whatever the card's size.
//
// Threads: every public call is made on one thread, the dump's. The copy
// runs on a thread of its own, reading the raw dump through a second opening
// of it (or through `rawDump` itself once the card has ended) and writing
// the image's stream, which the dump's thread leaves alone until the copy
// has ended. mutex_ guards what the two share: the blocks held and copied,
// whether the card and the copy have ended, and how the copy ended.
// changed_ wakes the copy when more blocks are held or the card ended, and
// finish() when more are copied or the copy ended.

#include "core/report/Result.h"
#include "core/system/FileSystem.h"
#include "core/system/PendingFile.h"
#include "core/transfer/TransferProgress.h"

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

namespace card {

class ImageBuild {
public:
    // Starts the image for `imagePath` beside the raw dump open in `rawDump`
    // (the first pass's file, which stays its owner's and must stay open
    // until finish() has returned or the build is destroyed). The file that
    // will be the image is made here, on the calling thread, which is also
    // the one `hiddenFileComing` hears its hidden name on, where it has one.
    // What keeps the image from being built is reported by finish(). Where
    // the raw dump cannot be opened a second time, the copy waits for the
    // card's end and then reads the raw dump through `rawDump` itself.
    ImageBuild(std::FILE* rawDump, const std::string& imagePath,
               const std::function<void(const std::string&)>& hiddenFileComing);
    ImageBuild(const ImageBuild&) = delete;
    ImageBuild& operator=(const ImageBuild&) = delete;
    // The copy stops where it stands (its thread is joined); an image not
    // put under its name goes.
    ~ImageBuild() = default;

    // Told by the first pass: the raw dump's file (not a stream's buffer)
    // holds its first `blocks` blocks, which the copy may take from now on.
    // `blocks` only grows from one call to the next.
    void rawDumpHolds(std::int64_t blocks);

    // Stops the copy and lets the image go, its room on the disk freed: the
    // raw dump, this run's only copy of the card, is never cut short for
    // want of the room the image took. finish() then reports a write error,
    // as a disk too small for both files does, with `errorNumber`: the
    // system's reason for the failure that made room necessary (0: none
    // given). False when there was no image to let go.
    bool abandon(long errorNumber);

    // The card has ended: the raw dump holds all its `blockCount` blocks,
    // and the first pass no longer uses `rawDump`, which the copy may read
    // from now on. Returns how many blocks are left to copy. Called once.
    std::int64_t cardEnded(std::int32_t blockCount);

    // Called once, after cardEnded(): waits for the rest of the copy,
    // telling `copied` on the calling thread how many of the blocks that were
    // left are in, then writes the header and forces the image to disk.
    // Nothing when the image is whole on disk, ready for
    // image().putUnderName(); else why not.
    Refusal finish(const std::function<void(std::int64_t copied)>& copied);

    // The file that becomes the image, still the build's; to be called only
    // once finish() has returned nothing.
    PendingFile& image() { return *image_; }

private:
    void startCopy(std::FILE* from);
    void copyAll(std::stop_token stop, std::FILE* from);

    std::FILE* rawDump_;
    std::optional<PendingFile> image_; // nothing when it could not be made, or was let go
    long notCreatedFor_ = 0;           // the system's error number when it could not be made
    FileStream rawReader_;             // the copy's own reading of the raw dump; empty: none
    std::int32_t blockCount_ = 0;
    bool abandoned_ = false;
    long abandonedFor_ = 0; // the error number abandon() was given
    std::int64_t copiedAtCardEnd_ = 0; // what cardEnded() found in the image: the rest is told from there

    // Shared with the copy's thread: mutex_ guards the members below it.
    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::int64_t held_ = 0;   // blocks in the raw dump's file
    bool cardEnded_ = false;  // held_ is the card's whole count
    std::int64_t copied_ = 0; // blocks in the image
    bool copyEnded_ = false;  // the thread has ended: copied_ is all, or end_ says why not
    CopyEnd end_ = CopyEnd::Complete;
    long endError_ = 0; // the system's error number where the image did not take the bytes

    // Last: stopped and joined before anything it uses goes.
    std::jthread thread_;
};

} // namespace card
