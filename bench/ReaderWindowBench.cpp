// Times the card dump of drive E (as a sysfs tree of the caller's shows it)
// headless and through Tavrin's window, and the window's per-block status
// paint on its own, on whatever Qt platform QT_QPA_PLATFORM names: the time
// taken, the CPU time of this program, and, when CARD_BENCH_X_SERVER_PID
// names the X server, the CPU time the server spent on it. Rounds alternate
// (CARD_BENCH_ROUNDS, 3 if unset); medians are printed.
// bench/reader_window_bench.sh sets up the card and runs it offscreen and
// under Xvfb.
//
//   reader_window_bench SYSFS_ROOT IMAGE_PATH

#include "bench/BenchSupport.h"
#include "core/card/linux/LinuxVolumeBackend.h"
#include "core/text/TextFormat.h"
#include "core/transfer/CardDump.h"
#include "core/window/qt/Application.h"
#include "core/window/qt/FitLabel.h"
#include "reader/qt/TavrinWindow.h"
#include "tests/support-qt/ModalAnswerer.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Seconds of CPU time this process has used.
double programCpuSeconds() {
    timespec used{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) * 1e-9;
}

// Seconds of CPU time (user and system) the process `pid` has used, from
// /proc; 0 without a pid.
double cpuSecondsOf(long pid) {
    if (pid <= 0) return 0;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The fields after the command's name in parentheses; utime and stime are
    // the 14th and 15th of the whole line.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i >= 14) ticks += std::stod(field);
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Time taken, and CPU time of this program and of the X server, in seconds.
struct Cost {
    double wall = 0;
    double program = 0;
    double server = 0;
};

class CostMeter {
public:
    explicit CostMeter(long serverPid) : serverPid_(serverPid) {}
    Cost of(const std::function<void()>& run) const {
        const double program = programCpuSeconds();
        const double server = cpuSecondsOf(serverPid_);
        const double wall = bench::secondsOf(run);
        return {wall, programCpuSeconds() - program, cpuSecondsOf(serverPid_) - server};
    }

private:
    long serverPid_;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

Cost medianOf(const std::vector<Cost>& costs) {
    std::vector<double> wall, program, server;
    for (const Cost& cost : costs) {
        wall.push_back(cost.wall);
        program.push_back(cost.program);
        server.push_back(cost.server);
    }
    return {median(wall), median(program), median(server)};
}

long environmentNumber(const char* name, long otherwise) {
    const char* value = std::getenv(name);
    return value ? std::strtol(value, nullptr, 10) : otherwise;
}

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

// For comparison: the status on a plain fitted label in Label3's place, which
// lays out and paints its whole text each time.
class PlainStatusInForm {
public:
    explicit PlainStatusInForm(TForm1& form) : form_(form), label_(&form) {
        label_.place("plainStatus", form.Label3.pos(), form.Label3.font(), "");
        label_.hide();
    }
    cardui::FitLabel& label() { return label_; }
    // Runs `run` with the plain label shown in Label3's stead.
    void inStead(const std::function<void()>& run) {
        form_.Label3.hide();
        label_.show();
        run();
        label_.hide();
        form_.Label3.show();
        form_.repaint();
    }

private:
    TForm1& form_;
    cardui::FitLabel label_;
};

class StatusThroughPlainLabel : public bench::QuietDumpWindow {
public:
    StatusThroughPlainLabel(std::string path, cardui::FitLabel& label)
        : QuietDumpWindow(std::move(path)), label_(label) {}
    void setStatusText(const std::string& text) override { label_.setFittedText(QString::fromStdString(text)); }
    void repaintNow() override { label_.repaintChanged(); }

private:
    cardui::FitLabel& label_;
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

// Status changes and paints, with nothing else going on.
Cost statusPaints(const CostMeter& meter, TavrinView& window, int count) {
    return meter.of([&] {
        for (int i = 1; i <= count; ++i) {
            window.setStatusText(card::formatText("%d blocks read", i));
            window.repaintNow();
        }
    });
}

// The form's status change, with the whole window painted each time.
class WholeWindowPaints : public StatusThroughForm {
public:
    WholeWindowPaints(TForm1& form) : StatusThroughForm({}, form), form_(form) {}
    void repaintNow() override { form_.repaint(); }

private:
    TForm1& form_;
};

std::string microseconds(double seconds, double count) { return card::formatText("%.2f", seconds * 1e6 / count); }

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

    const CostMeter meter(environmentNumber("CARD_BENCH_X_SERVER_PID", 0));
    const long rounds = std::max(1L, environmentNumber("CARD_BENCH_ROUNDS", 3));
    PlainStatusInForm plain(form);
    constexpr int kStatusPaints = 20000;
    constexpr int kWindowPaints = 2000;
    std::vector<Cost> headless, windowed, windowedPlain, statusAlone, plainAlone, windowAlone;
    std::vector<double> button;
    std::string headlessResult, windowedResult, plainResult, buttonResult;
    // Alternating rounds: the card's blocks are in the page cache after the
    // first read for all of them alike.
    for (long round = 0; round < rounds; ++round) {
        bench::QuietDumpWindow quiet(imagePath);
        headless.push_back(meter.of([&] { card::runCardDump(quiet.form, backend); }));
        headlessResult = quiet.lastMessage();

        StatusThroughForm through(imagePath, form);
        windowed.push_back(meter.of([&] { card::runCardDump(through.form, backend); }));
        windowedResult = through.lastMessage();

        StatusThroughPlainLabel throughPlain(imagePath, plain.label());
        plain.inStead([&] { windowedPlain.push_back(meter.of([&] { card::runCardDump(throughPlain.form, backend); })); });
        plainResult = throughPlain.lastMessage();

        button.push_back(dumpFromStartButton(form, QString::fromStdString(imagePath), buttonResult));

        StatusThroughForm status({}, form);
        statusAlone.push_back(statusPaints(meter, status, kStatusPaints));
        StatusThroughPlainLabel plainStatus({}, plain.label());
        plain.inStead([&] { plainAlone.push_back(statusPaints(meter, plainStatus, kStatusPaints)); });
        WholeWindowPaints whole(form);
        windowAlone.push_back(statusPaints(meter, whole, kWindowPaints));
    }
    // The block count, from the image file's size.
    std::error_code noImage;
    const auto imageBytes = static_cast<long>(std::filesystem::file_size(imagePath, noImage));
    const long blockCount = noImage ? 0 : (imageBytes - 8) / 512;
    const auto blocks = static_cast<double>(std::max(1L, blockCount));

    const Cost quiet = medianOf(headless);
    const Cost through = medianOf(windowed);
    const Cost throughPlain = medianOf(windowedPlain);
    const double fromButton = median(button);
    const auto perBlock = [&](const Cost& run) {
        return "time " + microseconds(run.wall - quiet.wall, blocks) + ", program CPU " +
               microseconds(run.program - quiet.program, blocks) + ", X server CPU " +
               microseconds(run.server - quiet.server, blocks);
    };
    const auto perPaint = [](const std::vector<Cost>& runs, int count) {
        const Cost run = medianOf(runs);
        return "time " + microseconds(run.wall, count) + ", program CPU " + microseconds(run.program, count) +
               ", X server CPU " + microseconds(run.server, count);
    };

    std::printf("platform=%s blocks=%ld rounds=%ld (medians)\n", qPrintable(QGuiApplication::platformName()),
                blockCount, rounds);
    std::printf("status digits drawn from laid-out glyphs: %s\n",
                form.Label3.drawsCountFromLaidOutGlyphs() ? "yes" : "no");
    std::printf("headless dump:                %.3f s (%s)\n", quiet.wall, headlessResult.c_str());
    std::printf("dump, status through window:  %.3f s (%s), ratio to headless %.2f\n", through.wall,
                windowedResult.c_str(), through.wall / quiet.wall);
    std::printf("  the same on a plain label:  %.3f s (%s), ratio to headless %.2f\n", throughPlain.wall,
                plainResult.c_str(), throughPlain.wall / quiet.wall);
    std::printf("dump from the Start button:   %.3f s (%s), ratio to headless %.2f\n", fromButton,
                buttonResult.c_str(), fromButton / quiet.wall);
    std::printf("per-block paint in the dump (window run minus headless run), us:\n");
    std::printf("  status label:  %s\n", perBlock(through).c_str());
    std::printf("  plain label:   %s\n", perBlock(throughPlain).c_str());
    std::printf("status change + paint alone, us:\n");
    std::printf("  status label:  %s\n", perPaint(statusAlone, kStatusPaints).c_str());
    std::printf("  plain label:   %s\n", perPaint(plainAlone, kStatusPaints).c_str());
    std::printf("  whole window:  %s\n", perPaint(windowAlone, kWindowPaints).c_str());
    std::printf("ratio status label / plain label, per-block paint in the dump: time %.2f, program CPU %.2f\n",
                (through.wall - quiet.wall) / (throughPlain.wall - quiet.wall),
                (through.program - quiet.program) / (throughPlain.program - quiet.program));
    const std::string done = "image: done";
    const bool ok = headlessResult == done && windowedResult == done && plainResult == done && buttonResult == done;
    return ok ? 0 : 1;
}
