// The Windows backend writing an image onto a volume, block by block as the
// card write does (512-byte writes, the flush before "done"), with the
// written blocks pushed out a stretch at a time or left to the system until
// the flush. Prints the time from the open to the close of the volume.
//
//   windows_write_back_bench VOLUME_PATH IMAGE_PATH stretch|stretch-4MiB|no-stretch

#include "ImageHeader.h"
#include "WindowsDeviceHandle.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s VOLUME_PATH IMAGE_PATH stretch|stretch-4MiB|no-stretch\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[3];
    const std::uint64_t stretch = mode == "stretch"        ? card::kWriteBackStretchBytes
                                  : mode == "stretch-4MiB" ? 4 * card::kWriteBackStretchBytes
                                                           : 0;
    const std::unique_ptr<std::FILE, FileCloser> image(std::fopen(argv[2], "rb"));
    if (!image || std::fseek(image.get(), 8, SEEK_SET) != 0) {
        std::fprintf(stderr, "cannot open the image %s\n", argv[2]);
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    std::uint64_t blocks = 0;
    {
        const auto volume = card::openRawVolume(argv[1], card::AccessMode::Write, stretch);
        if (!volume) {
            std::fprintf(stderr, "cannot open the volume %s\n", argv[1]);
            return 1;
        }
        card::Block block{};
        while (std::fread(block.data(), 1, block.size(), image.get()) == block.size()) {
            const card::BlockWrite written = volume->writeBlock(block);
            if (!written.ok) {
                std::fprintf(stderr, "error %ld writing block %llu\n", written.errorNumber,
                             static_cast<unsigned long long>(blocks));
                return 1;
            }
            ++blocks;
        }
        if (const long error = volume->flushToMedium(); error != 0) {
            std::fprintf(stderr, "error %ld flushing\n", error);
            return 1;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("mode=%s blocks=%llu write_seconds=%.3f\n", mode.c_str(), static_cast<unsigned long long>(blocks),
                seconds);
    return 0;
}
