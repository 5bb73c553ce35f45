// Times one card write through Quillon's real window, started with its start
// button, of an image file onto drive E (as a sysfs tree of the caller's shows
// it), and prints the time. Only the message boxes are left out: their texts
// are kept instead, so that no one has to close them. Run with
// QT_QPA_PLATFORM=offscreen or under an X server; bench/card_write_bench.sh
// does both.
//
//   writer_window_bench SYSFS_ROOT IMAGE_PATH

#include "bench/BenchSupport.h"
#include "core/card/linux/LinuxVolumeBackend.h"
#include "writer/qt/QuillonWindow.h"

#include <QApplication>

#include <cstdio>
#include <string>

namespace {

class BoxlessForm : public TForm1, public bench::LastMessage {
public:
    // `imagePath` as the file the open dialog would have confirmed.
    BoxlessForm(card::VolumeBackend& backend, const QString& imagePath) : TForm1(backend) {
        form().confirmImagePath(imagePath.toStdString());
    }

    void showMessage(const std::string& text, const std::string& caption) override { keep(text, caption); }
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const auto arguments = bench::argumentsOf(argc, argv);
    if (!arguments) return 2;
    card::LinuxVolumeBackend backend({arguments->sysfsRoot, "/dev"});
    BoxlessForm form(backend, QString::fromLocal8Bit(arguments->imagePath));
    form.show();
    QApplication::processEvents();

    const double seconds = bench::secondsOf([&] { form.btStart.click(); });

    std::printf("window_write_seconds=%.3f platform=%s result=\"%s\"\n", seconds,
                qPrintable(QGuiApplication::platformName()), form.lastMessage().c_str());
    return form.lastMessage() == "Quillon: done" ? 0 : 1;
}
