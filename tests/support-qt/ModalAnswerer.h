#pragma once
// Answers the modal dialogs and message boxes that code under test opens, one
// after another, without blocking the test: each answer runs inside the modal
// window's own loop as soon as the window is up. What every modal window looked
// like when it came up is recorded, so the test compares the whole sequence.
// A modal window with no answer left is recorded and rejected, so an
// unexpected box fails the test instead of hanging it. Keep one answerer alive
// at a time: each one answers every modal window it sees.
//
//   cardtest::ModalAnswerer modals;
//   modals.saveAs(dir.file("card.Kelpt"));   // the save dialog
//   modals.pressOk();                        // then the "done" box
//   QTest::mouseClick(&form.btStart, Qt::LeftButton);
//   QCOMPARE(modals.messageTexts(), QStringList{"done"});

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <functional>
#include <vector>

namespace cardtest {

struct SeenModal {
    QString className;  // "QMessageBox", "QFileDialog", ...
    QString objectName;
    QString title;
    QString text;       // a message box's text
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    Qt::TextFormat textFormat = Qt::AutoText;
    QMessageBox::StandardButtons buttons;
    Qt::WindowModality modality = Qt::NonModal;
    bool hasParent = false;
    bool answered = false; // false: none was left, the window was rejected
};

class ModalAnswerer : public QObject {
    Q_OBJECT
public:
    using Answer = std::function<void(QWidget& modal)>;

    ModalAnswerer();

    // Queues an answer for the next modal window that comes up.
    void then(Answer answer);
    // Presses a message box's OK button.
    void pressOk();
    // Confirms a file dialog with this path (full path, or a name in the
    // dialog's folder), entered into its file name field.
    void chooseFile(const QString& path);
    // Cancels a dialog.
    void cancel();

    const std::vector<SeenModal>& seen() const { return seen_; }
    // Starts a new record, for the next round of answers.
    void clearSeen() { seen_.clear(); }
    QStringList messageTexts() const; // message boxes only, in order
    std::size_t answersLeft() const { return answers_.size(); }
    // Waits (running the event loop) until every answer has been used.
    bool waitUntilAllAnswered(int timeoutMs = 5000);

private:
    void poll();

    QTimer timer_;
    QPointer<QWidget> current_;
    std::deque<Answer> answers_;
    std::vector<SeenModal> seen_;
};

// Clicks a message box's OK button, from within an answer that looks at the
// window first. A modal window without one fails the test and is rejected.
void clickOk(QWidget& box);

} // namespace cardtest
