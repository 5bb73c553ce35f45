// Times the card dump of drive E (as a sysfs tree of the caller's shows it)
// headless and through Tavrin's window, and the window's per-block status
// paint on its own, on whatever Qt platform QT_QPA_PLATFORM names.
// bench/reader_window_bench.sh sets up the card and runs it offscreen and
// under Xvfb.
//
//   reader_window_bench SYSFS_ROOT IMAGE_PATH

#include "Application.h"
#include "BenchSupport.h"
#include "CardDump.h"
#include "LinuxVolumeBackend.h"
#include "ModalAnswerer.h"
#include "TextFormat.h"
#include "Unit1.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

namespace {

using Clock = std::chrono::steady_clock;
using bench::secondsOf;

// The real window's status label and repaint, without its dialogs and boxes,
// so that the difference to the headless run is the per-block paint.
class StatusThroughForm : public bench::QuietDumpWindow {
public:
    StatusThroughForm(std::string path, TForm1& form) : QuietDumpWindow(std::move(path)), form_(form) {}
    void setStatusText(const std::string& text) override { form_.setStatusText(text); }
    void repaintNow() override { form_.repaintNow(); }

private:
    TForm1& form_;
};

// The whole dump from the Start button, save dialog and "done" box answered;
// seconds from the dialog's confirmation to the box. `result` takes the boxes
// as "caption: text".
double dumpFromStartButton(TForm1& form, const QString& imagePath, std::string& result) {
    Clock::time_point confirmed;
    Clock::time_point done;
    cardtest::ModalAnswerer modals;
    modals.then([&](QWidget& dialog) {
        dialog.findChild<QLineEdit*>("fileNameEdit")->setText(imagePath);
        confirmed = Clock::now();
        static_cast<QDialog&>(dialog).accept();
    });
    modals.then([&](QWidget& box) {
        done = Clock::now();
        static_cast<QMessageBox&>(box).button(QMessageBox::Ok)->click();
    });
    QTest::mouseClick(&form.btStart, Qt::LeftButton);
    QStringList boxes;
    for (const cardtest::SeenModal& seen : modals.seen()) {
        if (seen.className == "QMessageBox") boxes << seen.title + ": " + seen.text;
    }
    result = boxes.join("; ").toStdString();
    return std::chrono::duration<double>(done - confirmed).count();
}

// Microseconds per status change and paint, with nothing else going on.
double microsecondsPerPaint(TForm1& form, int count, bool wholeWindow) {
    const double seconds = secondsOf([&] {
        for (int i = 1; i <= count; ++i) {
            form.setStatusText(card::formatText("%d blocks read", i));
            if (wholeWindow) {
                form.repaint();
            } else {
                form.repaintNow();
            }
        }
    });
    return seconds * 1e6 / count;
}

} // namespace

int main(int argc, char** argv) {
    const auto arguments = bench::argumentsOf(argc, argv);
    if (!arguments) return 2;
    // The programs' own application object, unless the script asks for Qt's
    // defaults to compare with.
    std::unique_ptr<QApplication> app = std::getenv("CARD_BENCH_QT_DEFAULT_APP")
                                            ? std::make_unique<QApplication>(argc, argv)
                                            : std::make_unique<cardui::Application>(argc, argv);
    card::LinuxVolumeBackend backend({arguments->sysfsRoot, "/dev"});
    const std::string& imagePath = arguments->imagePath;
    TForm1 form(backend);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) {
        std::fprintf(stderr, "the window was never shown\n");
        return 1;
    }

    constexpr int kRounds = 3;
    double headless = 1e9;
    double windowed = 1e9;
    double button = 1e9;
    std::string headlessResult, windowedResult, buttonResult;
    // Alternating rounds, best of each: the card's blocks are in the page cache
    // after the first read for all of them alike.
    for (int round = 0; round < kRounds; ++round) {
        bench::QuietDumpWindow quiet(imagePath);
        headless = std::min(headless, secondsOf([&] { card::runCardDump(quiet, backend); }));
        headlessResult = quiet.lastMessage();

        StatusThroughForm through(imagePath, form);
        windowed = std::min(windowed, secondsOf([&] { card::runCardDump(through, backend); }));
        windowedResult = through.lastMessage();

        button = std::min(button, dumpFromStartButton(form, QString::fromStdString(imagePath), buttonResult));
    }
    // The block count, from the image file's size.
    std::error_code noImage;
    const auto imageBytes = static_cast<long>(std::filesystem::file_size(imagePath, noImage));
    const long blockCount = noImage ? 0 : (imageBytes - 8) / 512;

    const double paintOnly = microsecondsPerPaint(form, 20000, false);
    const double wholeWindowPaint = microsecondsPerPaint(form, 5000, true);

    std::printf("platform=%s blocks=%ld\n", qPrintable(QGuiApplication::platformName()), blockCount);
    std::printf("status digits drawn from laid-out glyphs: %s\n", form.Label3.drawsCountFromLaidOutGlyphs() ? "yes" : "no");
    std::printf("headless dump:              %.3f s (%s)\n", headless, headlessResult.c_str());
    std::printf("dump, status through window: %.3f s (%s), ratio to headless %.2f\n", windowed,
                windowedResult.c_str(), windowed / headless);
    std::printf("dump from the Start button:  %.3f s (%s), ratio to headless %.2f\n", button, buttonResult.c_str(),
                button / headless);
    std::printf("per-block paint in the dump: %.2f us (window run minus headless run, per block)\n",
                blockCount > 0 ? (windowed - headless) * 1e6 / static_cast<double>(blockCount) : 0.0);
    std::printf("status change + paint alone: %.2f us (status label only), %.2f us (whole window, for comparison)\n",
                paintOnly, wholeWindowPaint);
    const std::string done = "image: done";
    const bool ok = headlessResult == done && windowedResult == done && buttonResult == done;
    return ok ? 0 : 1;
}
