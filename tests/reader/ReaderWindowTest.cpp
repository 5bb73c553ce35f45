// Tavrin's window on the offscreen platform, with a scripted card volume: the
// layout table, the drive field under real key events, the save dialog, and
// dumps driven from the start button with every modal window answered by the
// test.

#include "core/window/qt/Application.h"
#include "core/window/qt/WindowLook.h"
#include "reader/TavrinWindowTable.h"
#include "reader/qt/TavrinWindow.h"
#include "tests/support-qt/MainWindowChecks.h"
#include "tests/support-qt/ModalAnswerer.h"
#include "tests/support-qt/PaintRecorder.h"
#include "tests/support-qt/ShownWindow.h"
#include "tests/support/FakeVolume.h"
#include "tests/support/TempDir.h"

#include <QAbstractItemView>
#include <QFileInfo>
#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

using cardtest::ModalAnswerer;
using cardtest::SeenModal;

namespace {

// A shown window over a fake card of `blocks` blocks as drive E.
struct ShownForm : cardtest::ShownWindow<TForm1> {
    explicit ShownForm(std::size_t blocks = 4) : ShownWindow(blocks) {}
};

QString pathIn(const cardtest::TempDir& dir, const char* name) { return QString::fromStdString(dir.file(name)); }

// Tavrin's window, noting the paint events that each of the dump's repaints
// causes in the window and its status label, in the window's coordinates.
class RepaintWatchingForm : public TForm1 {
public:
    using TForm1::TForm1;
    struct Repaint {
        int paints = 0;
        QRegion painted;
    };
    std::vector<Repaint> repaints;

    void repaintNow() override {
        const cardtest::PaintRecorder window(*this);
        const cardtest::PaintRecorder status(Label3);
        TForm1::repaintNow();
        repaints.push_back({window.paints() + status.paints(), window.painted() + status.painted().translated(Label3.pos())});
    }
};

} // namespace

class ReaderWindowTest : public QObject {
    Q_OBJECT

private slots:
    void windowFollowsTheLayoutTable() {
        cardtest::FakeVolumeBackend backend;
        TForm1 form(backend);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        // Title, place and size, each control's place, text and font, the tab order.
        CARDTEST_CHECK(cardtest::verifyWindowFollowsTable(form, tavrinWindowTable()));

        // What the table does not hold.
        QVERIFY(!form.windowIcon().isNull());
        QCOMPARE(form.windowIcon().availableSizes(), QList<QSize>{QSize(32, 32)});
        CARDTEST_CHECK(cardtest::verifyButtonShadowBackground(form, {{600, 100}, {5, 160}}));
        // The save dialog keeps its own background.
        QVERIFY(form.SaveDialog1.palette().color(QPalette::Window).rgb() !=
                QApplication::palette().color(QPalette::Dark).rgb());

        QCOMPARE(form.cbDrive.count(), 22);
        for (int i = 0; i < 22; ++i) QCOMPARE(form.cbDrive.itemText(i), QString(QChar('E' + i)));
        QVERIFY(form.cbDrive.isEditable());
        QCOMPARE(form.cbDrive.palette().color(QPalette::Base), QColor(192, 192, 192));
        QCOMPARE(form.cbDrive.palette().color(QPalette::Button), QColor(192, 192, 192));
        QCOMPARE(form.cbDrive.view()->sizeHintForRow(0), 20);

        QCOMPARE(form.SaveDialog1.acceptMode(), QFileDialog::AcceptSave);
        QVERIFY(form.SaveDialog1.testOption(QFileDialog::DontConfirmOverwrite));
        QVERIFY(form.SaveDialog1.testOption(QFileDialog::DontUseNativeDialog));
        QVERIFY(!form.SaveDialog1.testOption(QFileDialog::ReadOnly));
        QVERIFY(form.SaveDialog1.isSizeGripEnabled());
        QVERIFY(!form.SaveDialog1.isVisible());
    }

    void inputReachesTheControlsAndTheColoursAreDrawn() {
        ShownForm shown;
        TForm1& form = *shown.form;
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.setStatusText("123 blocks read");
        form.repaintNow();

        CARDTEST_CHECK(cardtest::verifyControlsOwnTheirRectangles(form, {&form.btStart, &form.cbDrive}));
        {
            ModalAnswerer modals; // the dumps that Enter starts end at the cancelled dialog
            CARDTEST_CHECK(cardtest::verifyFocusedButtonsTakeEnter(form, {&form.btStart}, form.cbDrive));
        }

        // The drive field's face, right of its letter, and the labels' glyphs.
        const QRect field = form.cbDrive.geometry();
        QCOMPARE(cardtest::drawnColour(form, {field.left() + 26, field.center().y()}), cardui::silver().rgb());
        const QColor windowText = QApplication::palette().color(QPalette::WindowText);
        CARDTEST_CHECK(cardtest::verifyTextsDrawnIn(
            form, {&form.Label1, &form.lbFileName, &form.Label2, &form.Label3, &form.Label4}, windowText));
    }

    void desktopsFindTheProgramsEntryAndIcon() {
        CARDTEST_CHECK(cardtest::verifyDesktopEntryAndIcon("tavrin", CARD_PROGRAM_SOURCE_DIR));
    }

    void screenReadersNameTheControls() {
        ShownForm shown;
        TForm1& form = *shown.form;
        CARDTEST_CHECK(cardtest::verifyLabelledBy(form.cbDrive, form.Label2));
        form.setStatusText("12 blocks read");
        CARDTEST_CHECK(cardtest::verifyAccessibleText(form.Label3, "Status", "12 blocks read"));
    }

    void driveFieldUnderKeyEvents_data() {
        QTest::addColumn<QString>("before"); // "E" with the caret behind it, "" emptied, "E*" all selected
        QTest::addColumn<QString>("action"); // "type:<keys>", "paste:<text>", "backspace", "down", "pick:<item>"
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("runs");
        QTest::newRow("f into an emptied field") << "" << "type:f" << "F" << 1;
        QTest::newRow("f over the selected text") << "E*" << "type:f" << "F" << 1;
        QTest::newRow("E then g") << "E" << "type:g" << "E" << 1;
        QTest::newRow("e then g into an emptied field") << "" << "type:eg" << "E" << 2;
        QTest::newRow("x over the selected text") << "E*" << "type:x" << "X" << 1;
        QTest::newRow("c, not in the list") << "" << "type:c" << "C" << 1;
        QTest::newRow("xyz pasted over the text") << "E*" << "paste:xyz" << "XZ" << 1;
        QTest::newRow("xyz pasted behind E") << "E" << "paste:xyz" << "EYZ" << 1;
        QTest::newRow("deleting the letter") << "E" << "backspace" << "" << 1;
        QTest::newRow("arrow key down") << "E" << "down" << "F" << 1;
        QTest::newRow("picking K from the list") << "E" << "pick:K" << "K" << 1;
    }
    void driveFieldUnderKeyEvents() {
        QFETCH(QString, before);
        QFETCH(QString, action);
        QFETCH(QString, after);
        QFETCH(int, runs);

        ShownForm shown;
        TForm1& form = *shown.form;
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QLineEdit& edit = *form.cbDrive.lineEdit();
        form.cbDrive.setFocus();
        QVERIFY(QTest::qWaitFor([&] { return edit.hasFocus(); }));
        edit.selectAll();
        if (before.isEmpty()) QTest::keyClick(&edit, Qt::Key_Backspace);
        if (before == "E") edit.end(false);
        QCOMPARE(edit.text(), before.isEmpty() ? "" : "E");

        QSignalSpy userChanges(&form.cbDrive, &cardui::DriveField::changedByUser);
        if (action.startsWith("type:")) {
            QTest::keyClicks(&edit, action.mid(5));
        } else if (action.startsWith("paste:")) {
            QGuiApplication::clipboard()->setText(action.mid(6));
            QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
        } else if (action == "backspace") {
            QTest::keyClick(&edit, Qt::Key_Backspace);
        } else if (action == "down") {
            QTest::keyClick(&form.cbDrive, Qt::Key_Down);
        } else if (action.startsWith("pick:")) {
            form.cbDrive.showPopup();
            QAbstractItemView& list = *form.cbDrive.view();
            QVERIFY(QTest::qWaitForWindowExposed(list.window()));
            const QModelIndex item = list.model()->index(form.cbDrive.findText(action.mid(5)), 0);
            list.scrollTo(item);
            QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualRect(item).center());
        }

        QCOMPARE(form.cbDrive.currentText(), after);
        QCOMPARE(QString::fromStdString(form.driveText()), after);
        QCOMPARE(userChanges.count(), runs);
        if (form.cbDrive.findText(after) >= 0) QCOMPARE(form.cbDrive.itemText(form.cbDrive.currentIndex()), after);
        QCOMPARE(form.cbDrive.count(), 22); // nothing typed becomes an item
    }

    void saveDialogSelectionShowsInTheFileNameLabelCharacterForCharacter() {
        cardtest::TempDir dir;
        cardtest::writeWholeFile(dir.file("a.Kelpt"), {1});
        cardtest::writeWholeFile(dir.file("b&c.Kelpt"), {2});
        ShownForm shown;
        TForm1& form = *shown.form;
        QStringList labelled;
        bool dialogCentred = false;
        int widthAtSelection = 0;
        const QImage drawnBefore = form.lbFileName.grab().toImage();

        ModalAnswerer modals;
        modals.then([&](QWidget& modal) {
            auto& dialog = static_cast<QFileDialog&>(modal);
            dialogCentred = cardtest::isCentredOnItsScreen(dialog);
            dialog.setDirectory(QString::fromStdString(dir.path().string()));
            labelled = cardtest::labelAtEachListedFile(dialog, form.lbFileName, {"a.Kelpt", "b&c.Kelpt"});
            widthAtSelection = form.lbFileName.width();
            dialog.reject();
        });
        modals.pressOk();
        QTest::mouseClick(&form.btStart, Qt::LeftButton);

        QCOMPARE(labelled, (QStringList{pathIn(dir, "a.Kelpt"), pathIn(dir, "b&c.Kelpt")}));
        QCOMPARE(widthAtSelection, form.lbFileName.fontMetrics().horizontalAdvance(pathIn(dir, "b&c.Kelpt")));
        QCOMPARE(modals.seen().size(), std::size_t{2});
        const SeenModal& dialog = modals.seen()[0];
        QCOMPARE(dialog.objectName, "SaveDialog1");
        QCOMPARE(dialog.modality, Qt::ApplicationModal);
        QVERIFY(dialogCentred);
        // The cancelled dialog confirmed nothing: the label names no file
        // again, drawn as before the dialog, not the file selected last.
        QCOMPARE(modals.seen()[1].text, "no image file selected");
        QCOMPARE(modals.seen()[1].title, "ERROR");
        QCOMPARE(form.lbFileName.text(), "no file selected");
        QCOMPARE(form.lbFileName.grab().toImage(), drawnBefore);
        QCOMPARE(form.form().confirmedImagePath(), "");
        QCOMPARE(shown.backend.record.closes, shown.backend.record.opens);
    }

    void dumpFromTheStartButtonEmptiesTheStatusLabelAndKeepsTheNameForNextTime() {
        cardtest::TempDir dir;
        cardtest::FakeVolumeBackend backend;
        backend.script.blocks = cardtest::patternBlocks(5);
        // Slower than the screen's frames: every count is drawn.
        backend.script.blockTime = std::chrono::milliseconds(20);
        RepaintWatchingForm form(backend);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        cardtest::PaintRecorder recorder(form);
        QString statusAtDone;
        std::vector<QRegion> paintsDuringDump;

        ModalAnswerer modals;
        modals.then([&](QWidget& modal) {
            // Typed without extension.
            modal.findChild<QLineEdit*>("fileNameEdit")->setText(pathIn(dir, "card"));
            recorder.regions.clear();
            static_cast<QDialog&>(modal).accept();
        });
        modals.then([&](QWidget& box) {
            statusAtDone = form.Label3.text();
            paintsDuringDump = recorder.regions;
            recorder.regions.clear();
            cardtest::clickOk(box);
        });
        QTest::mouseClick(&form.btStart, Qt::LeftButton);
        const std::vector<QRegion> paintsAfterDone = recorder.regions;

        QCOMPARE(modals.messageTexts(), QStringList{"done"});
        QCOMPARE(modals.seen().back().title, "image");
        QCOMPARE(modals.seen().back().modality, Qt::ApplicationModal);
        QCOMPARE(form.form().confirmedImagePath(), dir.file("card.Kelpt"));
        QCOMPARE(cardtest::readWholeFile(dir.file("card.Kelpt")), cardtest::imageFileOf(backend.script.blocks));
        QCOMPARE(statusAtDone, "5 blocks read");
        QCOMPARE(form.Label3.text(), "");
        QCOMPARE(form.Label3.width(), form.Label3.fontMetrics().horizontalAdvance(' '));
        QCOMPARE(form.Label3.accessibleDescription(), ""); // at once, though the last count was just told
        // The whole window once the dialog has gone, then nothing of it but
        // the status label; and the whole window again once the "done" box
        // has gone. Before it, the dialog's own loop may still have painted
        // what was waiting: the start button let go.
        const QRegion wholeWindow(form.rect());
        const auto whole = std::find(paintsDuringDump.begin(), paintsDuringDump.end(), wholeWindow);
        QVERIFY(whole != paintsDuringDump.end());
        for (auto waiting = paintsDuringDump.begin(); waiting != whole; ++waiting)
            QVERIFY(form.btStart.geometry().contains(waiting->boundingRect()));
        const QRect statusBand(216, 56, 665 - 216, form.Label3.height());
        for (auto painted = whole + 1; painted != paintsDuringDump.end(); ++painted)
            QVERIFY2(statusBand.contains(painted->boundingRect()), "the dump painted beyond the status label");
        // Each block's repaint: one synchronous paint, over the status label.
        QCOMPARE(form.repaints.size(), std::size_t{5});
        for (const RepaintWatchingForm::Repaint& repaint : form.repaints) {
            QCOMPARE(repaint.paints, 1);
            QVERIFY2(statusBand.contains(repaint.painted.boundingRect()), "a block's repaint painted beyond the status label");
        }
        // The whole window after the box, but for a status label that paints
        // all of itself.
        QVERIFY(!paintsAfterDone.empty());
        QVERIFY(statusBand.contains((wholeWindow - paintsAfterDone.front()).boundingRect()));

        // The next start offers the name confirmed last.
        QString offeredName;
        QString offeredFolder;
        modals.clearSeen();
        modals.then([&](QWidget& modal) {
            auto& dialog = static_cast<QFileDialog&>(modal);
            offeredName = dialog.findChild<QLineEdit*>("fileNameEdit")->text();
            offeredFolder = dialog.directory().absolutePath();
            dialog.reject();
        });
        modals.pressOk();
        QTest::mouseClick(&form.btStart, Qt::LeftButton);
        QCOMPARE(offeredName, "card.Kelpt");
        QCOMPARE(offeredFolder, QString::fromStdString(dir.path().string()));
        QCOMPARE(modals.messageTexts(), QStringList{"no image file selected"});
        QCOMPARE(form.form().confirmedImagePath(), dir.file("card.Kelpt"));
    }

    void statusLabelKeepsTheLastCountAfterAFailedRead() {
        cardtest::TempDir dir;
        ShownForm shown(6);
        shown.backend.script.failReadAt = 3;
        TForm1& form = *shown.form;

        ModalAnswerer modals;
        modals.chooseFile(pathIn(dir, "card.Kelpt"));
        modals.pressOk();
        QTest::mouseClick(&form.btStart, Qt::LeftButton);

        QCOMPARE(modals.messageTexts(), QStringList{"error 5 reading MMC card at block 3"});
        QCOMPARE(modals.seen().back().title, "MMC ERROR");
        QCOMPARE(form.Label3.text(), "3 blocks read");
        QCOMPARE(form.Label3.width(), form.Label3.fontMetrics().horizontalAdvance("3 blocks read"));
        // A screen reader hears the count the dump stopped at, not an earlier one.
        QCOMPARE(form.Label3.accessibleDescription(), "3 blocks read");
        QCOMPARE(shown.backend.record.closes, shown.backend.record.opens);
    }

    void aCardThatDoesNotOpenIsReportedBeforeAnyDialog() {
        ShownForm shown;
        TForm1& form = *shown.form;
        form.cbDrive.setEditText("Q");

        ModalAnswerer modals;
        modals.pressOk();
        QTest::mouseClick(&form.btStart, Qt::LeftButton);

        QCOMPARE(modals.seen().size(), std::size_t{1});
        QCOMPARE(modals.messageTexts(), QStringList{"MMC drive open error"});
        QCOMPARE(form.Label3.text(), "");
    }

    void noInputReachesTheWindowAndNoSecondDumpStartsWhileABoxIsOpen() {
        cardtest::TempDir dir;
        ShownForm shown(3);
        TForm1& form = *shown.form;
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QSignalSpy presses(&form.btStart, &QPushButton::pressed);
        int pressesDuringBox = -1;

        ModalAnswerer modals;
        modals.chooseFile(pathIn(dir, "card.Kelpt"));
        modals.then([&](QWidget& box) {
            // Through the window system, the click is refused by the modal box ...
            QTest::mouseClick(form.windowHandle(), Qt::LeftButton, {}, form.btStart.geometry().center());
            QTest::keyClick(form.windowHandle(), Qt::Key_Space);
            pressesDuringBox = static_cast<int>(presses.count());
            // ... and a click that gets through all the same starts nothing.
            form.btStart.click();
            cardtest::clickOk(box);
        });
        QTest::mouseClick(&form.btStart, Qt::LeftButton);

        QCOMPARE(pressesDuringBox, 1); // the press that started the dump
        QCOMPARE(modals.seen().size(), std::size_t{2}); // one save dialog, one "done"
        QCOMPARE(modals.messageTexts(), QStringList{"done"});
        QCOMPARE(shown.backend.record.opens, 1);
        QCOMPARE(cardtest::readWholeFile(dir.file("card.Kelpt")), cardtest::imageFileOf(shown.backend.script.blocks));

        // Once the dump has ended, the button starts the next one.
        modals.clearSeen();
        modals.cancel();
        modals.pressOk();
        QTest::mouseClick(&form.btStart, Qt::LeftButton);
        QCOMPARE(modals.messageTexts(), QStringList{"no image file selected"});
        QCOMPARE(shown.backend.record.opens, 2);
    }

    void closingTheIdleWindowEndsTheMessageLoopWithExitCodeZero() {
        ShownForm shown;
        QVERIFY(QTest::qWaitForWindowExposed(shown.form.get()));
        QTimer::singleShot(0, shown.form.get(), &QWidget::close);
        QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(99); });
        QCOMPARE(QApplication::exec(), 0);
    }
};

// The program's own application object, as its main() sets it up.
int main(int argc, char** argv) {
    cardui::Application app(argc, argv, "tavrin");
    app.setAttribute(Qt::AA_Use96Dpi, true);
    ReaderWindowTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "ReaderWindowTest.moc"
