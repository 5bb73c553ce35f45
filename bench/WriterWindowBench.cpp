// Times one card write through Quillon's real window, started with its start
// button, of an image file onto drive E (as a sysfs tree of the caller's shows
// it), and prints the time. Only the message boxes are left out: their texts
// are kept instead, so that no one has to close them. Run with
// QT_QPA_PLATFORM=offscreen or under an X server; bench/card_write_bench.sh
// does both.
//
//   writer_window_bench SYSFS_ROOT IMAGE_PATH

#include "LinuxVolumeBackend.h"
#include "Unit1.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

class BoxlessForm : public TForm1 {
public:
    BoxlessForm(card::VolumeBackend& backend, const QString& imagePath) : TForm1(backend), imagePath_(imagePath) {}

    // The file the open dialog would have confirmed.
    bool showOpenDialog() override { return false; }
    std::string confirmedImagePath() override { return imagePath_.toStdString(); }

    void showMessage(const std::string& text, const std::string& caption) override {
        lastMessage_ = caption + ": " + text;
    }
    const std::string& lastMessage() const { return lastMessage_; }

private:
    QString imagePath_;
    std::string lastMessage_;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SYSFS_ROOT IMAGE_PATH\n", argv[0]);
        return 2;
    }
    card::LinuxVolumeBackend backend({argv[1], "/dev"});
    BoxlessForm form(backend, QString::fromLocal8Bit(argv[2]));
    form.show();
    QApplication::processEvents();

    const auto start = std::chrono::steady_clock::now();
    form.btStart.click();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

    std::printf("window_write_seconds=%.3f platform=%s result=\"%s\"\n", elapsed.count(),
                qPrintable(QGuiApplication::platformName()), form.lastMessage().c_str());
    return form.lastMessage() == "Quillon: done" ? 0 : 1;
}
