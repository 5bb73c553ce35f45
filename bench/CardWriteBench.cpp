// Times one headless card write of an image file onto drive E (as a sysfs tree
// of the caller's shows it) and prints the time. bench/card_write_bench.sh sets
// up the card and the reference run.
//
//   card_write_bench SYSFS_ROOT IMAGE_PATH

#include "CardWrite.h"
#include "LinuxVolumeBackend.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace {

class QuietWriteWindow : public card::WriteWindow {
public:
    explicit QuietWriteWindow(std::string path) : path_(std::move(path)) {}
    std::string driveText() override { return "E"; }
    std::string confirmedImagePath() override { return path_; }
    bool showOpenDialog() override { return false; }
    void setStatusText(const std::string& text) override { status_ = text; }
    void setProgress(int position) override { progress_ = position; }
    void setProgressVisible(bool visible) override { panelVisible_ = visible; }
    void repaintNow() override {}
    void showMessage(const std::string& text, const std::string& caption) override {
        lastMessage_ = caption + ": " + text;
    }
    const std::string& lastMessage() const { return lastMessage_; }

private:
    std::string path_;
    std::string status_;
    int progress_ = 0;
    bool panelVisible_ = false;
    std::string lastMessage_;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SYSFS_ROOT IMAGE_PATH\n", argv[0]);
        return 2;
    }
    card::LinuxVolumeBackend backend({argv[1], "/dev"});
    QuietWriteWindow window(argv[2]);

    const auto start = std::chrono::steady_clock::now();
    card::runCardWrite(window, backend);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

    std::printf("write_seconds=%.3f result=\"%s\"\n", elapsed.count(), window.lastMessage().c_str());
    return window.lastMessage() == "Quillon: done" ? 0 : 1;
}
