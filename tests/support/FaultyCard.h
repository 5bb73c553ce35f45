#pragma once
// Files and cards that fail like real ones: a file served by a small FUSE
// server (fault_file_server) that fails reads or writes of chosen blocks with
// EIO, can be slow to take writes, or lies about its size, and a loop device
// over such a file, which is then a card with a bad sector, a slow card with a
// failing block, or a counterfeit card.
// Needs root, loop devices and /dev/fuse; tests skip without them.

#include "tests/support/LoopCard.h"
#include "tests/support/OwnedFd.h"
#include "tests/support/TempDir.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace cardtest {

// Why faulty files cannot be served here, or nothing when they can.
std::optional<std::string> faultyFilesUnavailable();

// Block ranges, as the file's 512-byte blocks from its first byte, offset by
// `byteOffset` (an image file's blocks start behind its header).
struct BlockFault {
    std::uint64_t firstBlock = 0;
    std::uint64_t blocks = 1;
    std::uint64_t byteOffset = 0;
};

// One request that the file holds until the test lets it go: the `nth`
// read, or write, that touches the byte at `byte`. Every request after it
// waits as well, as behind a card that stopped answering.
struct HeldRequest {
    enum class Kind { Read, Write };
    Kind kind = Kind::Read;
    std::uint64_t byte = 0;
    std::uint64_t nth = 1;
};

class FaultyFile {
public:
    struct Options {
        std::vector<std::uint8_t> contents{};
        // The file's size where it is larger than its contents: the rest is
        // a hole, read as zeros (a large card without its bytes in memory).
        std::uint64_t sizeBytes = 0;
        std::optional<BlockFault> failReads{};
        std::optional<BlockFault> failWrites{};
        std::chrono::microseconds writeDelay{0}; // per write request
        // A card that lies about its size: only this many bytes are real,
        // and the byte at offset o is kept at o modulo it.
        std::optional<std::uint64_t> wrapAtBytes{};
        // A card that acknowledges writes from this byte on and loses them.
        std::optional<std::uint64_t> dropWritesFromByte{};
        std::optional<HeldRequest> hold{};
    };
    explicit FaultyFile(Options options);
    ~FaultyFile();
    FaultyFile(const FaultyFile&) = delete;
    FaultyFile& operator=(const FaultyFile&) = delete;

    // The file as programs see it, faults and all.
    std::string path() const { return (mountPoint_ / "card.bin").string(); }
    // What the file holds, read past the server.
    std::vector<std::uint8_t> storedBytes() const { return readWholeFile(backing_); }
    // The file that holds them, for a test to watch the card being written.
    const std::filesystem::path& storedFile() const { return backing_; }
    // The server dies: every request from now on fails, as when a card is pulled.
    void goAway();
    // Waits until the held request has come, for `limit` at most (a bound
    // for a program that never gets there): whether it came.
    bool waitUntilHeld(std::chrono::milliseconds limit = std::chrono::minutes(2));
    // Lets the held request, and every one after it, go on; also when it has
    // not come yet: then it is not held at all.
    void release() { gate_.reset(); }

private:
    void stopServer();

    OwnedFd gate_; // the test's end of the held request's gate

    TempDir dir_;
    std::filesystem::path backing_;
    std::filesystem::path mountPoint_;
    pid_t server_ = -1;
};

// A removable card (a loop device over a faulty file), as drive E of its own
// sysfs tree.
class FaultyCard {
public:
    explicit FaultyCard(FaultyFile::Options options);
    ~FaultyCard();
    FaultyCard(const FaultyCard&) = delete;
    FaultyCard& operator=(const FaultyCard&) = delete;

    std::string devicePath() const { return "/dev/" + name_; }
    card::LinuxDeviceRoots roots() const { return sysfs_->roots(); }
    std::vector<std::uint8_t> storedBytes() const { return file_.storedBytes(); }
    const std::filesystem::path& storedFile() const { return file_.storedFile(); }
    void goAway() { file_.goAway(); }
    bool waitUntilHeld(std::chrono::milliseconds limit = std::chrono::minutes(2)) { return file_.waitUntilHeld(limit); }
    void release() { file_.release(); }

private:
    FaultyFile file_;
    std::string name_;
    std::optional<FakeSysfs> sysfs_;
};

// Random bytes of that many blocks, the same for the same count.
std::vector<std::uint8_t> randomBlocks(std::uint64_t blocks);

} // namespace cardtest
