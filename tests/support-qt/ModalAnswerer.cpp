#include "tests/support-qt/ModalAnswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>

namespace cardtest {
namespace {

SeenModal describe(QWidget& modal) {
    SeenModal seen;
    seen.className = modal.metaObject()->className();
    seen.objectName = modal.objectName();
    seen.title = modal.windowTitle();
    seen.modality = modal.windowModality();
    seen.hasParent = modal.parentWidget() != nullptr;
    if (const auto* box = qobject_cast<QMessageBox*>(&modal)) {
        seen.text = box->text();
        seen.icon = box->icon();
        seen.textFormat = box->textFormat();
        seen.buttons = box->standardButtons();
    }
    return seen;
}

void rejectModal(QWidget& modal) {
    if (auto* dialog = qobject_cast<QDialog*>(&modal)) {
        dialog->reject();
    } else {
        modal.close();
    }
}

} // namespace

ModalAnswerer::ModalAnswerer() {
    timer_.setInterval(2);
    connect(&timer_, &QTimer::timeout, this, &ModalAnswerer::poll);
    timer_.start();
}

void ModalAnswerer::then(Answer answer) { answers_.push_back(std::move(answer)); }

void ModalAnswerer::pressOk() {
    then([](QWidget& modal) {
        auto* box = qobject_cast<QMessageBox*>(&modal);
        if (box && box->button(QMessageBox::Ok)) {
            box->button(QMessageBox::Ok)->click();
        } else {
            rejectModal(modal);
        }
    });
}

void ModalAnswerer::chooseFile(const QString& path) {
    then([path](QWidget& modal) {
        auto* dialog = qobject_cast<QFileDialog*>(&modal);
        auto* nameField = dialog ? dialog->findChild<QLineEdit*>("fileNameEdit") : nullptr;
        if (!nameField) {
            rejectModal(modal);
            return;
        }
        // Set, not typed: typing a path would let the dialog's completer pop
        // up and take keys, depending on how far the folder listing has got.
        nameField->setText(path);
        static_cast<QDialog*>(dialog)->accept(); // QFileDialog::accept(), as the Save button does
    });
}

void ModalAnswerer::cancel() {
    then([](QWidget& modal) { rejectModal(modal); });
}

QStringList ModalAnswerer::messageTexts() const {
    QStringList texts;
    for (const SeenModal& modal : seen_) {
        if (modal.className == "QMessageBox") texts << modal.text;
    }
    return texts;
}

bool ModalAnswerer::waitUntilAllAnswered(int timeoutMs) {
    return QTest::qWaitFor([this] { return answers_.empty() && !current_; }, timeoutMs);
}

void ModalAnswerer::poll() {
    // One showing of a window is answered once; the same dialog object shown
    // again later is a new showing.
    if (current_ && !current_->isVisible()) current_ = nullptr;
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == current_ || !modal->isVisible()) return;
    current_ = modal;

    seen_.push_back(describe(*modal));
    Answer answer = rejectModal;
    if (!answers_.empty()) {
        seen_.back().answered = true;
        answer = std::move(answers_.front());
        answers_.pop_front();
    }
    // Answered from a timer of its own: Qt never runs a timer's slot again
    // while it is still running, and an answer may open a nested modal window
    // that this poll has to find.
    QTimer::singleShot(0, this, [this, target = QPointer<QWidget>(modal), answer = std::move(answer)] {
        if (!target) return;
        answer(*target);
        if (current_ == target && !target->isVisible()) current_ = nullptr;
    });
}

void clickOk(QWidget& box) {
    auto* messageBox = qobject_cast<QMessageBox*>(&box);
    QAbstractButton* ok = messageBox ? messageBox->button(QMessageBox::Ok) : nullptr;
    if (!ok) rejectModal(box); // so that the failure ends the test instead of hanging it
    QVERIFY2(ok, qPrintable(box.metaObject()->className() + QString(" without an OK button")));
    ok->click();
}

} // namespace cardtest
