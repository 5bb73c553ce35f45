// The Windows backend moving a card a piece at a time: "write" writes an
// image's blocks onto the device, each MiB read from the file into memory
// aligned as requests are and handed over in one call (the flush before
// "done"), "read" reads the device's blocks until it ends, a piece a call as
// the dump's first pass does, into the image file. Prints the time from the
// open to the close of the device, and for the write where it went.
//
//   windows_card_bench DEVICE_PATH IMAGE_PATH write|read

#include "core/card/BlockRequests.h"
#include "core/card/windows/WindowsDeviceHandle.h"
#include "core/image/ImageHeader.h"
#include "core/system/FileSystem.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

namespace {

// A request's worth of blocks, in memory that requests can be made from.
struct alignas(card::kRequestAlignment) Piece {
    std::array<card::Block, card::kRequestBytes / card::kBlockSize> blocks;
};

// Where the write's time went: the device's open, reading the image,
// handing the pieces to the device, the flush, and the device's close.
struct WriteTimes {
    double opening = 0;
    double reading = 0;
    double writing = 0;
    double flushing = 0;
    double closing = 0;
};

using Clock = std::chrono::steady_clock;
double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Blocks moved, or -1 after a failure that has been told.
long long writeImage(card::WindowsDeviceHandle& device, std::FILE* image, WriteTimes& times) {
    if (std::fseek(image, 8, SEEK_SET) != 0) return -1;
    long long blocks = 0;
    const auto piece = std::make_unique<Piece>();
    for (;;) {
        // A part block at the file's end is no block, as the write reads it.
        Clock::time_point start = Clock::now();
        const std::size_t got = std::fread(piece->blocks.data(), card::kBlockSize, piece->blocks.size(), image);
        times.reading += secondsSince(start);
        if (got == 0) break;
        start = Clock::now();
        const card::BlocksWritten written = device.writeBlocks(std::span(piece->blocks).first(got));
        times.writing += secondsSince(start);
        blocks += static_cast<long long>(written.blocks);
        if (!written.stop.ok) {
            std::fprintf(stderr, "error %ld writing block %lld\n", written.stop.errorNumber, blocks);
            return -1;
        }
    }
    const Clock::time_point start = Clock::now();
    const long error = device.flushToMedium();
    times.flushing = secondsSince(start);
    if (error != 0) {
        std::fprintf(stderr, "error %ld flushing\n", error);
        return -1;
    }
    return blocks;
}

// A piece at a time into the image file, as the dump's first pass reads.
long long readCard(card::WindowsDeviceHandle& device, std::FILE* image) {
    long long blocks = 0;
    const auto piece = std::make_unique<Piece>();
    for (;;) {
        const card::BlocksRead read = device.readBlocks(piece->blocks);
        if (std::fwrite(piece->blocks.data(), card::kBlockSize, read.blocks, image) != read.blocks) return -1;
        blocks += static_cast<long long>(read.blocks);
        if (read.stop.status == card::BlockRead::Status::EndOfVolume) return blocks;
        if (read.stop.status == card::BlockRead::Status::Error) {
            std::fprintf(stderr, "error %ld reading block %lld\n", read.stop.errorNumber, blocks);
            return -1;
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    const std::string direction = argc == 4 ? argv[3] : "";
    if (direction != "write" && direction != "read") {
        std::fprintf(stderr, "usage: %s DEVICE_PATH IMAGE_PATH write|read\n", argv[0]);
        return 2;
    }
    const bool writing = direction == "write";
    // Opened as the transfers open their image files, with their buffer.
    const card::FileStream image = card::openStream(argv[2], writing ? "rb" : "wb");
    if (!image) {
        std::fprintf(stderr, "cannot open the image %s\n", argv[2]);
        return 1;
    }
    const Clock::time_point start = Clock::now();
    long long blocks = 0;
    WriteTimes times;
    Clock::time_point closeStart;
    {
        const auto device = card::openRawDevice(argv[1], writing ? card::AccessMode::Write : card::AccessMode::Read).take();
        times.opening = secondsSince(start);
        if (!device) {
            std::fprintf(stderr, "cannot open the device %s\n", argv[1]);
            return 1;
        }
        blocks = writing ? writeImage(*device, image.get(), times) : readCard(*device, image.get());
        if (blocks < 0) return 1;
        closeStart = Clock::now();
    }
    times.closing = secondsSince(closeStart);
    std::printf("direction=%s blocks=%lld seconds=%.3f", direction.c_str(), blocks, secondsSince(start));
    if (writing) {
        std::printf(" opening=%.3f reading=%.3f writing=%.3f flushing=%.3f closing=%.3f", times.opening, times.reading,
                    times.writing, times.flushing, times.closing);
    }
    std::printf("\n");
    return 0;
}
