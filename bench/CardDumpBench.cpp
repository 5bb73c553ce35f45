// Times one headless card dump of drive E (as a sysfs tree of the caller's
// shows it) into an image file, and prints the time and the process's peak
// memory. bench/card_dump_bench.sh sets up the card and the reference run.
//
//   card_dump_bench SYSFS_ROOT IMAGE_PATH

#include "bench/BenchSupport.h"
#include "core/card/linux/LinuxVolumeBackend.h"
#include "core/transfer/CardDump.h"

#include <cstdio>

int main(int argc, char** argv) {
    const auto arguments = bench::argumentsOf(argc, argv);
    if (!arguments) return 2;
    card::LinuxVolumeBackend backend({arguments->sysfsRoot, "/dev"});
    bench::QuietDumpWindow window(arguments->imagePath);

    const double seconds = bench::secondsOf([&] { card::runCardDump(window.form, backend); });

    std::printf("dump_seconds=%.3f peak_rss_kib=%ld result=\"%s\"\n", seconds, bench::peakResidentKiB(),
                window.lastMessage().c_str());
    return window.lastMessage() == "image: done" ? 0 : 1;
}
