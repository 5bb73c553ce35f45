// Times one headless card write of an image file onto drive E (as a sysfs tree
// of the caller's shows it) and prints the time. bench/card_write_bench.sh sets
// up the card and the reference run.
//
//   card_write_bench SYSFS_ROOT IMAGE_PATH

#include "BenchSupport.h"
#include "CardWrite.h"
#include "LinuxVolumeBackend.h"

#include <cstdio>

int main(int argc, char** argv) {
    const auto arguments = bench::argumentsOf(argc, argv);
    if (!arguments) return 2;
    card::LinuxVolumeBackend backend({arguments->sysfsRoot, "/dev"});
    bench::QuietWriteWindow window(arguments->imagePath);

    const double seconds = bench::secondsOf([&] { card::runCardWrite(window, backend); });

    std::printf("write_seconds=%.3f result=\"%s\"\n", seconds, window.lastMessage().c_str());
    return window.lastMessage() == "Quillon: done" ? 0 : 1;
}
