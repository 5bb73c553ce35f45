#include "core/window/qt/Application.h"

#include "core/text/ExceptionText.h"
#include "core/window/qt/MessageBox.h"

#include <QCoreApplication>
#include <QIcon>

#include <exception>

namespace cardui {
namespace {

// Shows whatever is being handled; call only from inside a catch block.
void showCurrentException() {
    try {
        throw;
    } catch (const std::exception& exception) {
        showEscapedException(exception.what());
    } catch (...) {
        showEscapedException({});
    }
}

// The reader repaints its status label after every block it reads. Over X11,
// Qt flushes paints through shared memory and waits for the X server to be
// done with it each time; for a label's few pixels that round trip costs
// about three times the whole paint sent over the connection (measured:
// bench/reader_window_bench.sh). Must be settled before the platform starts;
// a value the user set stands.
int& withPlainImageFlushes(int& argc) {
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");
    return argc;
}

} // namespace

Application::Application(int& argc, char** argv, const QString& programName)
    : QApplication(withPlainImageFlushes(argc), argv) {
    if (programName.isEmpty()) return;
    // Desktops that take no icon from the window itself (Wayland, some task
    // bars) find the program's entry by this name, and its icon there.
    setDesktopFileName(programName);
    setWindowIcon(QIcon(":/" + programName + ".xpm"));
}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        showCurrentException();
        return false;
    }
}

void showEscapedException(const std::string& message) {
    const std::string title =
        card::applicationTitleFromProgramPath(QCoreApplication::applicationFilePath().toStdString());
    showStopMessageBox(card::exceptionMessageText(message), title);
}

void runHandler(const std::function<void()>& handler) {
    try {
        handler();
    } catch (...) {
        showCurrentException();
    }
}

int runGuarded(const std::function<int()>& startUp) {
    try {
        return startUp();
    } catch (...) {
        showCurrentException();
        return 1;
    }
}

} // namespace cardui
