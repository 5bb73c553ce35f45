// Times one headless card dump of drive E (as a sysfs tree of the caller's
// shows it) into an image file, and prints the time and the process's peak
// memory. bench/card_dump_bench.sh sets up the card and the reference run.
//
//   card_dump_bench SYSFS_ROOT IMAGE_PATH

#include "CardDump.h"
#include "LinuxVolumeBackend.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <sys/resource.h>

namespace {

class QuietDumpWindow : public card::DumpWindow {
public:
    explicit QuietDumpWindow(std::string path) : path_(std::move(path)) {}
    std::string driveText() override { return "E"; }
    bool showSaveDialog() override { return true; }
    std::string confirmedImagePath() override { return path_; }
    void setStatusText(const std::string& text) override { status_ = text; }
    void repaintNow() override {}
    void showMessage(const std::string& text, const std::string& caption) override {
        lastMessage_ = caption + ": " + text;
    }
    const std::string& lastMessage() const { return lastMessage_; }

private:
    std::string path_;
    std::string status_;
    std::string lastMessage_;
};

long peakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SYSFS_ROOT IMAGE_PATH\n", argv[0]);
        return 2;
    }
    card::LinuxVolumeBackend backend({argv[1], "/dev"});
    QuietDumpWindow window(argv[2]);

    const auto start = std::chrono::steady_clock::now();
    card::runCardDump(window, backend);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

    std::printf("dump_seconds=%.3f peak_rss_kib=%ld result=\"%s\"\n", elapsed.count(), peakResidentKiB(),
                window.lastMessage().c_str());
    return window.lastMessage() == "image: done" ? 0 : 1;
}
