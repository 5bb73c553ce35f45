#pragma once
// What a device's block calls came to, as values: how many blocks moved and
// what stopped them. Failures carry the platform's error number (errno on
// Linux, a Windows error code on Windows), which the report then words.

#include <cstddef>

namespace card {

// One block read. Block: the block arrived whole. EndOfVolume: the volume
// ended before it. Error: the read failed, errorNumber tells why.
struct BlockRead {
    enum class Status { Block, EndOfVolume, Error };
    Status status = Status::Error;
    long errorNumber = 0; // the platform's error number when status is Error, 0 otherwise
};

// What a read of several blocks came to: how many whole blocks arrived, in
// order from the first, and what stopped it short of all of them (Block when
// nothing did).
struct BlocksRead {
    std::size_t blocks = 0;
    BlockRead stop{BlockRead::Status::Block, 0};
};

// One block, or one piece of bytes, written: ok, or the platform's error number.
struct BlockWrite {
    bool ok = false;
    long errorNumber = 0; // the platform's error number when !ok, 0 otherwise
};

// What a write of several blocks came to: how many were taken, in order from
// the first, before the block whose write failed, and that failure (ok when
// every block was taken).
struct BlocksWritten {
    std::size_t blocks = 0;
    BlockWrite stop{true, 0};
};

} // namespace card
