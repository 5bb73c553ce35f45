#pragma once
// The application object of both programs, with the standard display of an
// exception that escapes an event handler (the message loop then goes on) or
// the start-up (the program then ends): a message box with the stop icon and
// one OK button, captioned with the application title taken from the program
// file's name, whose text is the exception's message with the full-stop rule
// (core/text/ExceptionText.h). Anything thrown that is not a std::exception is shown
// as an exception with an empty message.
//
// Qt lets no exception pass through its own code (a slot that throws into the
// signal machinery is undefined behaviour), so the windows connect their event
// handlers with connectHandler(), which shows an escaping exception right at
// the handler. Application::notify() catches whatever still reaches it from
// an object's own event handling.
//
// Use in main() and in the window:
//
//   int main(int argc, char** argv) {
//       cardui::Application app(argc, argv, "tavrin");
//       return cardui::runGuarded([&] {
//           TForm1 form(...);
//           form.show();
//           return app.exec();
//       });
//   }
//
//   cardui::connectHandler(&btStart, &QPushButton::clicked, this, &TForm1::btStartClick);

#include <QApplication>
#include <QString>

#include <functional>
#include <string>

namespace cardui {

class Application : public QApplication {
    Q_OBJECT
public:
    // `programName` names the program's desktop file (without ".desktop") and
    // its icon among the resources (":/NAME.xpm"); a program's window library
    // links that resource in. Empty: neither is set.
    Application(int& argc, char** argv, const QString& programName = {});
    bool notify(QObject* receiver, QEvent* event) override;
};

// The standard display for an exception with this message (UTF-8).
void showEscapedException(const std::string& message);

// Runs the start-up; whatever escapes it is shown by the standard display and
// gives exit code 1.
int runGuarded(const std::function<int()>& startUp);

// Runs an event handler; whatever escapes it is shown by the standard display.
void runHandler(const std::function<void()>& handler);

// Connects a signal to a window's event handler through runHandler(). The
// handler takes the signal's arguments, or none.
template <typename Sender, typename Signal, typename Window, typename... Args>
QMetaObject::Connection connectHandler(const Sender* sender, Signal signal, Window* window,
                                       void (Window::*handler)(Args...)) {
    return QObject::connect(sender, signal, window, [window, handler](Args... args) {
        runHandler([&] { (window->*handler)(args...); });
    });
}

} // namespace cardui
