// The window pieces both programs share: the drive rule, the message box, the
// display of escaped exceptions, and labels that fit their text.

#include "core/text/ExceptionText.h"
#include "core/window/qt/Application.h"
#include "core/window/qt/DriveField.h"
#include "core/window/qt/FitLabel.h"
#include "core/window/qt/MessageBox.h"
#include "core/window/qt/StatusLabel.h"
#include "core/window/qt/WindowLook.h"
#include "tests/support-qt/ModalAnswerer.h"
#include "tests/support-qt/PaintRecorder.h"

#include <QAbstractItemView>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTextDocumentFragment>
#include <QTest>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

using cardtest::ModalAnswerer;
using cardtest::SeenModal;

namespace {

// A window whose click handler throws a different thing each time.
class HandlerWindow : public QWidget {
public:
    HandlerWindow() { cardui::connectHandler(&button, &QPushButton::clicked, this, &HandlerWindow::buttonClick); }
    QPushButton button{"throw", this};
    int clicks = 0;

    void buttonClick() {
        ++clicks;
        if (clicks == 1) throw std::runtime_error("card gone");
        if (clicks == 2) throw 42;
        throw std::runtime_error("no card!");
    }
};

// Throws from its own event handling for the first user event only.
class ThrowingObject : public QObject {
public:
    int handled = 0;

protected:
    bool event(QEvent* event) override {
        if (event->type() < QEvent::User) return QObject::event(event);
        ++handled;
        if (event->type() == QEvent::User) throw std::runtime_error("event lost");
        return true;
    }
};

// What lies behind a status label: the label fills its own background only
// where the window shows one flat colour there.
enum Behind { FlatWindowColour, PlainWindow, Stripes, ControlBeneath, PanelWithoutBackground };

QString programTitle() {
    return QString::fromStdString(
        card::applicationTitleFromProgramPath(QCoreApplication::applicationFilePath().toStdString()));
}

} // namespace

class SharedWindowPiecesTest : public QObject {
    Q_OBJECT

private slots:
    // The rule itself is the core's table (DriveRuleTest); here only what
    // Qt's own upper-casing brings to it.
    void driveRule_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("ruled");
        QTest::newRow("lower-case letter") << "f" << "F";
        QTest::newRow("sharp s grows to two letters") << QString::fromUtf8("\xc3\x9fx") << "SX";
        // A letter outside the basic plane is one character, not two halves.
        QTest::newRow("surrogate pair first") << QString::fromUcs4(U"\U00010428x") << QString::fromUcs4(U"\U00010400");
        QTest::newRow("surrogate pair second") << QString::fromUcs4(U"e\U00010428x")
                                               << QString::fromUcs4(U"EX");
    }
    void driveRule() {
        QFETCH(QString, text);
        QFETCH(QString, ruled);
        QCOMPARE(cardui::driveRule(text), ruled);
    }

    void messageBoxIsAnApplicationModalPlainTextBoxWithOneOkButton() {
        QPushButton elsewhere("elsewhere");
        elsewhere.show();
        QVERIFY(QTest::qWaitForWindowExposed(&elsewhere));
        QSignalSpy clicks(&elsewhere, &QPushButton::clicked);

        ModalAnswerer modals;
        modals.then([&](QWidget& box) {
            // Input through the window system to another window is refused
            // while the box is open.
            QTest::mouseClick(elsewhere.windowHandle(), Qt::LeftButton, {}, elsewhere.rect().center());
            static_cast<QMessageBox&>(box).button(QMessageBox::Ok)->click();
        });
        cardui::showMessageBox("<b>C:\\a&b</b>", "ERROR");

        QCOMPARE(modals.seen().size(), std::size_t{1});
        const SeenModal& box = modals.seen().front();
        QCOMPARE(box.className, "QMessageBox");
        QCOMPARE(box.title, "ERROR");
        QCOMPARE(box.text, "<b>C:\\a&b</b>");
        QCOMPARE(box.textFormat, Qt::PlainText);
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(box.icon, QMessageBox::NoIcon);
        QCOMPARE(box.modality, Qt::ApplicationModal);
        QVERIFY(!box.hasParent);
        QCOMPARE(clicks.count(), 0);
        // ... and reaches it again once the box is closed.
        QTest::mouseClick(elsewhere.windowHandle(), Qt::LeftButton, {}, elsewhere.rect().center());
        QCOMPARE(clicks.count(), 1);
    }

    void anExceptionEscapingAHandlerIsShownAndTheLoopGoesOn() {
        HandlerWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        ModalAnswerer modals;
        for (int i = 0; i < 3; ++i) modals.pressOk();
        for (int i = 0; i < 3; ++i) QTest::mouseClick(&window.button, Qt::LeftButton);

        QCOMPARE(window.clicks, 3);
        QCOMPARE(modals.messageTexts(), (QStringList{"card gone.", "", "no card!"}));
        for (const SeenModal& box : modals.seen()) {
            QCOMPARE(box.icon, QMessageBox::Critical);
            QCOMPARE(box.title, programTitle());
            QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
            QCOMPARE(box.textFormat, Qt::PlainText);
            QCOMPARE(box.modality, Qt::ApplicationModal);
        }
        // The rule applied to this test program's own file name.
        QCOMPARE(programTitle(), "shared_window_pieces_test");
    }

    void anExceptionEscapingAnObjectsEventHandlingIsShownByTheApplication() {
        ThrowingObject object;
        ModalAnswerer modals;
        modals.pressOk();
        QCoreApplication::postEvent(&object, new QEvent(QEvent::User));
        QCoreApplication::postEvent(&object, new QEvent(QEvent::Type(QEvent::User + 1)));
        QTRY_COMPARE(object.handled, 2);
        QTRY_COMPARE(modals.messageTexts(), QStringList{"event lost."});
        QCOMPARE(modals.seen().front().icon, QMessageBox::Critical);
    }

    void anExceptionEscapingTheStartUpIsShownAndEndsTheProgram() {
        ModalAnswerer modals;
        modals.pressOk();
        modals.pressOk();
        QCOMPARE(cardui::runGuarded([]() -> int { throw std::length_error("bad layout"); }), 1);
        QCOMPARE(cardui::runGuarded([]() -> int { throw "a bare string"; }), 1);
        QCOMPARE(cardui::runGuarded([] { return 0; }), 0);
        QCOMPARE(modals.messageTexts(), (QStringList{"bad layout.", ""}));
    }

    void fitLabelShowsItsTextCharacterForCharacterAndTakesItsWidth() {
        QWidget window;
        cardui::FitLabel label(&window);
        label.setFittedText("/tmp/a&b.Kelpt");
        const QFontMetrics metrics = label.fontMetrics();
        // Taken as a mnemonic, the "&" would not be drawn and not be measured.
        QCOMPARE(label.width(), metrics.horizontalAdvance("/tmp/a&b.Kelpt"));
        QVERIFY(label.width() > metrics.horizontalAdvance("/tmp/ab.Kelpt"));
        QCOMPARE(label.textFormat(), Qt::PlainText);
        QCOMPARE(label.buddy(), nullptr);
        label.setFittedText("<i>x</i>");
        QCOMPARE(label.width(), metrics.horizontalAdvance("<i>x</i>"));

        label.setFittedText("");
        QCOMPARE(label.width(), metrics.horizontalAdvance(' '));
        QCOMPARE(label.height(), metrics.height());

        // A font set after the text still fits.
        QFont big = label.font();
        big.setPixelSize(30);
        label.setFittedText("W");
        label.setFont(big);
        QCOMPARE(label.width(), QFontMetrics(big).horizontalAdvance("W"));
    }

    void fitLabelRepaintsOnlyWhatItsTextChangesTouched() {
        QWidget window;
        window.resize(600, 100);
        cardui::FitLabel label(&window);
        label.move(50, 20);
        label.setFittedText("1234 blocks read");
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        cardtest::paintWhatIsPending(window);

        cardtest::PaintRecorder recorder(window);
        const QRect longer = label.geometry();
        label.setFittedText("9 blocks read");
        const QRect shorter = label.geometry();
        QVERIFY(shorter.width() < longer.width());
        label.repaintChanged();
        // Painted at once, without an event loop, and only the old and new area.
        QCOMPARE(recorder.paints(), 1);
        QCOMPARE(recorder.painted(), QRegion(longer) + QRegion(shorter));

        label.repaintChanged();
        label.setFittedText("9 blocks read");
        label.repaintChanged();
        QCOMPARE(recorder.paints(), 1); // nothing changed, nothing painted
    }
    // Which disk each letter names: in grey behind the letter in the open list,
    // as the item's and the field's tooltip, and to screen readers; asked
    // afresh when the list opens, since cards come and go.
    void driveFieldDescribesTheDiskEachLetterNames() {
        std::vector<std::string> disks{"loop3, 1.8 MB", "", "sdd, no medium, Generic SD/MMC"};
        int asked = 0;
        cardui::DriveField field;
        field.setDriveDescriber([&] {
            ++asked;
            return disks;
        });
        field.show();
        QVERIFY(QTest::qWaitForWindowExposed(&field));
        QCOMPARE(QTextDocumentFragment::fromHtml(field.toolTip()).toPlainText(), QString("loop3, 1.8 MB"));
        QCOMPARE(field.accessibleDescription(), QString("loop3, 1.8 MB"));

        field.setEditText("F"); // names no disk
        QCOMPARE(field.toolTip(), QString());
        field.setEditText("G");
        QCOMPARE(field.accessibleDescription(), QString("sdd, no medium, Generic SD/MMC"));

        disks[1] = "sdc, 7.9 GB, Generic STORAGE DEVICE, \"CARD\""; // a card goes into the reader
        const int askedBefore = asked;
        field.showPopup();
        QVERIFY(asked > askedBefore);
        QAbstractItemView& list = *field.view();
        QVERIFY(QTest::qWaitForWindowExposed(list.window()));
        QCOMPARE(field.currentText(), QString("G")); // the text is no description
        QCOMPARE(field.itemText(1), QString("F"));
        QCOMPARE(QTextDocumentFragment::fromHtml(field.itemData(1, Qt::ToolTipRole).toString()).toPlainText(),
                 QString("sdc, 7.9 GB, Generic STORAGE DEVICE, \"CARD\""));
        QVERIFY(!field.itemData(3, Qt::ToolTipRole).isValid());
        QVERIFY(list.width() > field.width());

        // Grey text right of the letters in the rows of F and G (E, the
        // current item, is highlighted), none in the row of H.
        const QImage shown = list.viewport()->grab().toImage();
        const auto greyPixelsRightOfLetter = [&](int row) {
            const QRect rect = list.visualRect(field.model()->index(row, 0));
            int grey = 0;
            for (int y = rect.top(); y <= rect.bottom(); ++y) {
                for (int x = rect.left() + 30; x < std::min(rect.right(), shown.width()); ++x)
                    grey += shown.pixelColor(x, y) == QColor(128, 128, 128) ? 1 : 0;
            }
            return grey;
        };
        QVERIFY(greyPixelsRightOfLetter(1) > 20);
        QVERIFY(greyPixelsRightOfLetter(2) > 20);
        QCOMPARE(greyPixelsRightOfLetter(3), 0);
        QCOMPARE(list.visualRect(field.model()->index(0, 0)).height(), 20);
        field.hidePopup();

        // A label is the card's to choose: tags in it are shown, not obeyed.
        disks[2] = "sdd, 7.9 GB, \"<b>BIG</b><img src=x>\"";
        field.setEditText("E");
        field.setEditText("G");
        QCOMPARE(QTextDocumentFragment::fromHtml(field.toolTip()).toPlainText(), QString::fromStdString(disks[2]));
    }

    void statusLabelShowsWhatAFitLabelShowsThroughEveryChange_data() {
        QTest::addColumn<int>("behind");
        QTest::addColumn<bool>("ownBackground");
        QTest::newRow("a flat window colour") << int(FlatWindowColour) << true;
        QTest::newRow("a window that fills no background of its own") << int(PlainWindow) << true;
        QTest::newRow("stripes") << int(Stripes) << false;
        QTest::newRow("a control beneath the label") << int(ControlBeneath) << false;
        QTest::newRow("a panel that fills no background, on stripes") << int(PanelWithoutBackground) << false;
    }

    // What the screen shows, not a fresh rendering: each label is only ever
    // painted by its own repaintChanged(). Both rows have the same things
    // behind them, the status label's row at y 5, the reference's at y 40.
    void statusLabelShowsWhatAFitLabelShowsThroughEveryChange() {
        QFETCH(int, behind);
        QFETCH(bool, ownBackground);
        QWidget window;
        window.resize(600, 80);
        if (behind != PlainWindow) {
            window.setBackgroundRole(QPalette::Dark);
            window.setAutoFillBackground(true);
        }
        if (behind == Stripes || behind == PanelWithoutBackground) {
            // Upright stripes, so that both rows show the same colours. (A
            // gradient's colours depend by a unit on the area filled at once.)
            QImage stripes(6, 1, QImage::Format_RGB32);
            for (int x = 0; x < 6; ++x) stripes.setPixelColor(x, 0, x < 3 ? Qt::darkBlue : Qt::yellow);
            QPalette palette = window.palette();
            palette.setBrush(QPalette::Dark, QBrush(stripes));
            window.setPalette(palette);
        }
        // Beneath the labels, as they are made first; out of the way unless
        // the row asks for them.
        QWidget beneathStatus(&window);
        QWidget beneathReference(&window);
        for (QWidget* beneath : {&beneathStatus, &beneathReference}) {
            beneath->setAutoFillBackground(true);
            beneath->setBackgroundRole(QPalette::Highlight);
        }
        if (behind == ControlBeneath) {
            beneathStatus.setGeometry(40, 0, 30, 30);
            beneathReference.setGeometry(40, 35, 30, 30);
        } else {
            beneathStatus.resize(0, 0);
            beneathReference.resize(0, 0);
        }
        const bool inPanels = behind == PanelWithoutBackground;
        QWidget statusPanel(&window);
        QWidget referencePanel(&window);
        if (inPanels) {
            statusPanel.setGeometry(0, 0, 600, 35);
            referencePanel.setGeometry(0, 35, 600, 35);
        } else {
            statusPanel.resize(0, 0);
            referencePanel.resize(0, 0);
        }
        cardui::StatusLabel status(inPanels ? &statusPanel : &window);
        cardui::FitLabel reference(inPanels ? &referencePanel : &window);
        status.place("status", {10, 5}, cardui::largeBoldFont(), "");
        reference.place("reference", inPanels ? QPoint(10, 5) : QPoint(10, 40), cardui::largeBoldFont(), "");
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        cardtest::paintWhatIsPending(window);

        QStringList texts = {"1 blocks read", "2 blocks read", "9 blocks read", "10 blocks read", "11 blocks read",
                             "19 blocks read", "20 blocks read", "99 blocks read"};
        // A count in every digit, and a carry through them.
        for (int count = 100; count <= 131; ++count) texts << QString("%1 blocks read").arg(count);
        for (int count = 1996; count <= 2003; ++count) texts << QString("%1 blocks read").arg(count);
        texts << "4294967295 blocks read" << "4294967296 blocks read" << "7 blocks read" << "done" << "8 blocks"
              << "3 block image" << "12" << "0 blocks read" << "1 blocks read" << "";
        const int rowHeight = status.height();
        for (const QString& text : texts) {
            status.setFittedText(text);
            reference.setFittedText(text);
            status.repaintChanged();
            reference.repaintChanged();
            const QImage screen = window.screen()->grabWindow(window.winId()).toImage();
            QVERIFY2(screen.copy(0, 5, 600, rowHeight) == screen.copy(0, 40, 600, rowHeight), qPrintable(text));
        }
        // Counts did not all go the way of a whole new layout.
        status.setFittedText("41 blocks read");
        QVERIFY(status.drawsCountFromLaidOutGlyphs());
        QCOMPARE(status.testAttribute(Qt::WA_OpaquePaintEvent), ownBackground);
    }

    void statusLabelRepaintsOnlyTheDigitsThatChanged() {
        QWidget window;
        window.resize(600, 60);
        cardui::StatusLabel status(&window);
        status.place("status", {50, 20}, cardui::largeBoldFont(), "1234 blocks read");
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        cardtest::paintWhatIsPending(window);
        status.setFittedText("1235 blocks read");
        status.repaintChanged();
        QVERIFY(status.drawsCountFromLaidOutGlyphs());

        const int digit = status.fontMetrics().horizontalAdvance('0');
        cardtest::PaintRecorder windowPaints(window);
        cardtest::PaintRecorder labelPaints(status);
        struct Step {
            const char* text;
            int first; // the changed digits, counted from 0
            int last;
        };
        for (const Step step : {Step{"1236 blocks read", 3, 3}, Step{"1299 blocks read", 2, 3},
                                Step{"1300 blocks read", 1, 3}, Step{"9300 blocks read", 0, 0}}) {
            windowPaints.regions.clear();
            labelPaints.regions.clear();
            status.setFittedText(step.text);
            status.repaintChanged();
            // The label paints its own background: nothing of the window.
            QCOMPARE(windowPaints.paints(), 0);
            QCOMPARE(labelPaints.paints(), 1);
            // The changed digits' cells, with a few pixels of ink either side.
            const QRect painted = labelPaints.painted().boundingRect().translated(status.pos());
            const int cellsLeft = status.x() + step.first * digit;
            const int cellsRight = status.x() + (step.last + 1) * digit - 1;
            const QString where = QString("%1 painted %2 to %3").arg(step.text).arg(painted.left()).arg(painted.right());
            QVERIFY2(painted.left() <= cellsLeft && painted.left() >= cellsLeft - 4, qPrintable(where));
            QVERIFY2(painted.right() >= cellsRight && painted.right() <= cellsRight + 4, qPrintable(where));
        }
    }
};

int main(int argc, char** argv) {
    cardui::Application app(argc, argv);
    SharedWindowPiecesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "SharedWindowPiecesTest.moc"
