// Quillon's window on the offscreen platform, with a scripted card volume: the
// layout table with its Chinese texts, the open dialog, and card writes driven
// from the buttons with every modal window answered by the test.

#include "core/image/ImageHeader.h"
#include "core/window/qt/Application.h"
#include "core/window/qt/WindowLook.h"
#include "tests/support-qt/MainWindowChecks.h"
#include "tests/support-qt/ModalAnswerer.h"
#include "tests/support-qt/PaintRecorder.h"
#include "tests/support-qt/ShownWindow.h"
#include "tests/support/FakeVolume.h"
#include "tests/support/TempDir.h"
#include "writer/QuillonWindowTable.h"
#include "writer/qt/QuillonWindow.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

using cardtest::ModalAnswerer;
using cardtest::clickOk;
using cardtest::SeenModal;

namespace {

// The image file of the blocks, cut short before block `cutAtBlock`.
std::vector<std::uint8_t> imageOf(const std::vector<card::Block>& blocks, std::size_t cutAtBlock = SIZE_MAX) {
    const std::size_t kept = std::min(cutAtBlock, blocks.size());
    std::vector<std::uint8_t> bytes = cardtest::imageFileOf(blocks);
    bytes.resize(bytes.size() - (blocks.size() - kept) * card::kBlockSize);
    return bytes;
}

// What a widget showed each time it was painted: a label's text, a bar's
// position, with its width, the status label's text and how many blocks had
// been read back at that moment.
class PaintedStates : public QObject {
public:
    struct State {
        QString shown;
        int width;
        QString status;
        std::size_t blocksReadBack;
    };
    PaintedStates(QWidget& target, const QLabel& status, const cardtest::FakeVolumeBackend& card)
        : target_(target), status_(status), card_(card) {
        target.installEventFilter(this);
    }
    std::vector<State> states;

    // What was painted while the status label said `status`, repeats left out.
    QStringList shownWhile(const QString& status) const {
        QStringList shown;
        for (const State& state : states) {
            if (state.status == status && (shown.isEmpty() || shown.back() != state.shown)) shown << state.shown;
        }
        return shown;
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            states.push_back({shownBy(target_), target_.width(), status_.text(), card_.blocksReadBack});
        return false;
    }

private:
    static QString shownBy(const QWidget& widget) {
        if (const auto* bar = qobject_cast<const QProgressBar*>(&widget)) return QString::number(bar->value());
        return static_cast<const QLabel&>(widget).text();
    }

    QWidget& target_;
    const QLabel& status_;
    const cardtest::FakeVolumeBackend& card_;
};

// A shown window over a fake card as drive E, with an image file of `blocks`
// blocks (cut short at `cutAtBlock`) ready in a folder of its own.
struct ShownForm : cardtest::ShownWindow<TForm1> {
    explicit ShownForm(std::size_t blocks = 3, std::size_t cutAtBlock = SIZE_MAX)
        : blocks(cardtest::patternBlocks(blocks)) {
        cardtest::writeWholeFile(dir.file("card.Kelpt"), imageOf(this->blocks, cutAtBlock));
    }
    QString imagePath() const { return QString::fromStdString(dir.file("card.Kelpt")); }

    cardtest::TempDir dir;
    std::vector<card::Block> blocks;
};

// Confirms the file with the open-file button. Only one answerer may be alive
// at a time: one with no answers left rejects whatever comes up.
void pickFile(TForm1& form, const QString& path) {
    ModalAnswerer picking;
    picking.chooseFile(path);
    QTest::mouseClick(&form.btPickFile, Qt::LeftButton);
}

} // namespace

class WriterWindowTest : public QObject {
    Q_OBJECT

private slots:
    void windowFollowsTheLayoutTable() {
        cardtest::FakeVolumeBackend backend;
        TForm1 form(backend);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        // Title, place and size, each control's place, parent, text and font
        // (the bar in the panel), the tab order.
        CARDTEST_CHECK(cardtest::verifyWindowFollowsTable(form, quillonWindowTable()));

        // What the table does not hold.
        CARDTEST_CHECK(cardtest::verifyButtonShadowBackground(form, {{500, 70}, {5, 160}}));
        QCOMPARE(form.cbDrive.count(), 22);
        QVERIFY(form.Panel1.autoFillBackground());
        QCOMPARE(form.Panel1.palette().color(QPalette::Window), cardui::silver());
        QCOMPARE(form.Panel1.focusPolicy(), Qt::NoFocus);
        QCOMPARE(form.ProgressBar1.minimum(), 0);
        QCOMPARE(form.ProgressBar1.maximum(), 100);
        QCOMPARE(form.ProgressBar1.value(), 0);
        QVERIFY(!form.ProgressBar1.isTextVisible());
        // Fusion fills the bar in one piece; the Windows style draws it in blocks.
        QCOMPARE(form.ProgressBar1.style()->name(), "fusion");

        QCOMPARE(form.OpenDialog1.acceptMode(), QFileDialog::AcceptOpen);
        QCOMPARE(form.OpenDialog1.fileMode(), QFileDialog::ExistingFile);
        QVERIFY(form.OpenDialog1.testOption(QFileDialog::DontUseNativeDialog));
        QVERIFY(form.OpenDialog1.isSizeGripEnabled());
        QVERIFY(!form.OpenDialog1.isVisible());
        // The plain images first, as always; the packed ones beside them.
        QCOMPARE(form.OpenDialog1.nameFilters(),
                 (QStringList{"MMC镜像文件 (*.Kelpt)", "压缩的MMC镜像文件 (*.Kelpt.zst *.Kelpt.xz *.Kelpt.gz)"}));
        QCOMPARE(form.OpenDialog1.selectedNameFilter(), "MMC镜像文件"); // the details are hidden
    }

    void inputReachesTheControlsAndTheColoursAreDrawn() {
        ShownForm shown;
        TForm1& form = *shown.form;
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.setStatusText("3 block image");
        form.setProgress(40);
        form.setProgressVisible(true);

        CARDTEST_CHECK(cardtest::verifyControlsOwnTheirRectangles(
            form, {&form.btStart, &form.cbDrive, &form.Panel1, &form.ProgressBar1, &form.btPickFile}));
        // Where the drive caption's trailing blanks run under the field, a
        // click and a key go to the field.
        QTest::mouseClick(form.windowHandle(), Qt::LeftButton, {}, {155, 66});
        QTest::keyClick(form.windowHandle(), Qt::Key_K);
        QCOMPARE(form.cbDrive.currentText(), "K");

        // The silver panel round the bar, the drive field's face right of its
        // letter, and the labels' glyphs.
        const QRect panel = form.Panel1.geometry();
        QCOMPARE(cardtest::drawnColour(form, panel.topLeft() + QPoint(4, 4)), cardui::silver().rgb());
        QCOMPARE(cardtest::drawnColour(form, panel.bottomRight() - QPoint(4, 4)), cardui::silver().rgb());
        const QRect field = form.cbDrive.geometry();
        QCOMPARE(cardtest::drawnColour(form, {field.left() + 26, field.center().y()}), cardui::silver().rgb());
        const QColor windowText = QApplication::palette().color(QPalette::WindowText);
        CARDTEST_CHECK(cardtest::verifyTextsDrawnIn(
            form, {&form.Label1, &form.lbFileName, &form.Label2, &form.Label3, &form.Label4}, windowText));

        form.setProgressVisible(false);
        ModalAnswerer modals; // what Enter brings up is cancelled
        CARDTEST_CHECK(
            cardtest::verifyFocusedButtonsTakeEnter(form, {&form.btStart, &form.btPickFile}, form.cbDrive));
    }

    void desktopsFindTheProgramsEntryAndIcon() {
        CARDTEST_CHECK(cardtest::verifyDesktopEntryAndIcon("quillon", CARD_PROGRAM_SOURCE_DIR));
    }

    void screenReadersNameTheControls() {
        ShownForm shown;
        TForm1& form = *shown.form;
        CARDTEST_CHECK(cardtest::verifyLabelledBy(form.cbDrive, form.Label2));
        form.setStatusText("3 block image");
        CARDTEST_CHECK(cardtest::verifyAccessibleText(form.Label3, QString::fromUtf8("\xe7\x8a\xb6\xe6\x80\x81"),
                                                      "3 block image"));
        CARDTEST_CHECK(cardtest::verifyAccessibleText(
            form.ProgressBar1, QString::fromUtf8("\xe5\x86\x99\xe5\x85\xa5\xe8\xbf\x9b\xe5\xba\xa6"), ""));
        CARDTEST_CHECK(cardtest::verifyAccessibleText(
            form.Panel1, QString::fromUtf8("\xe8\xbf\x9b\xe5\xba\xa6\xe9\x9d\xa2\xe6\x9d\xbf"), ""));
    }

    void iconIsAThirtyTwoPixelSixteenColourPicture() {
        cardtest::FakeVolumeBackend backend;
        TForm1 form(backend);
        QCOMPARE(form.windowIcon().availableSizes(), QList<QSize>{QSize(32, 32)});
        const QImage icon(":/quillon.xpm");
        QCOMPARE(icon.size(), QSize(32, 32));
        QVERIFY(icon.hasAlphaChannel());
        QSet<QRgb> colours;
        for (int y = 0; y < icon.height(); ++y)
            for (int x = 0; x < icon.width(); ++x) colours.insert(icon.pixel(x, y));
        QVERIFY(colours.size() <= 16);
        QVERIFY(colours.size() >= 4);
    }

    void startWithoutAFileShowsTheDialogAndACancelIsReported() {
        ShownForm shown;
        TForm1& form = *shown.form;
        bool dialogCentred = false;
        QStringList labelled;
        const QImage drawnBefore = form.lbFileName.grab().toImage();

        ModalAnswerer modals;
        modals.then([&](QWidget& modal) {
            dialogCentred = cardtest::isCentredOnItsScreen(modal);
            auto& dialog = static_cast<QFileDialog&>(modal);
            dialog.setDirectory(QString::fromStdString(shown.dir.path().string()));
            labelled = cardtest::labelAtEachListedFile(dialog, form.lbFileName, {"card.Kelpt"});
            dialog.reject();
        });
        modals.pressOk();
        QTest::mouseClick(&form.btStart, Qt::LeftButton);

        QCOMPARE(modals.seen().size(), std::size_t{2});
        QCOMPARE(modals.seen()[0].objectName, "OpenDialog1");
        QCOMPARE(modals.seen()[0].modality, Qt::ApplicationModal);
        QVERIFY(dialogCentred);
        const SeenModal& box = modals.seen()[1];
        QCOMPARE(box.text, "no image file selected");
        QCOMPARE(box.title, "ERROR");
        QCOMPARE(box.modality, Qt::ApplicationModal);
        QVERIFY(!box.hasParent);
        QCOMPARE(box.buttons, QMessageBox::Ok);
        QCOMPARE(box.textFormat, Qt::PlainText);
        QVERIFY(form.Panel1.isHidden());
        QCOMPARE(form.form().confirmedImagePath(), "");
        // The file selected in the dialog showed; once cancelled, the label
        // names no file again, drawn as before.
        QCOMPARE(labelled, QStringList{shown.imagePath()});
        QCOMPARE(form.lbFileName.text(), QString::fromUtf8("尚未选择文件        "));
        QCOMPARE(form.lbFileName.grab().toImage(), drawnBefore);
        QVERIFY(shown.backend.record.written.empty());
        QCOMPARE(shown.backend.record.closes, shown.backend.record.opens);
    }

    void secondStartWritesTheSameFileWithoutTheDialog() {
        ShownForm shown(250);
        TForm1& form = *shown.form;

        ModalAnswerer modals;
        modals.chooseFile(shown.imagePath());
        modals.pressOk();
        QTest::mouseClick(&form.btStart, Qt::LeftButton);
        modals.pressOk();
        QTest::mouseClick(&form.btStart, Qt::LeftButton);

        QCOMPARE(modals.seen().size(), std::size_t{3});
        QCOMPARE(modals.seen()[0].className, "QFileDialog");
        QCOMPARE(modals.messageTexts(), (QStringList{"done", "done"}));
        QCOMPARE(modals.seen()[1].title, "Quillon");
        QCOMPARE(modals.seen()[2].title, "Quillon");
        QCOMPARE(shown.backend.record.written.size(), std::size_t{500});
        QCOMPARE(form.Label3.text(), "250 block image");
        QCOMPARE(form.Label3.width(), form.Label3.fontMetrics().horizontalAdvance("250 block image"));
        QCOMPARE(form.ProgressBar1.value(), 80);
        QVERIFY(form.Panel1.isHidden());
    }

    void panelIsHiddenAfterEveryEnd_data() {
        QTest::addColumn<int>("blocks");
        QTest::addColumn<int>("cutAtBlock");     // -1: the whole image
        QTest::addColumn<QString>("drive");      // the fake card is E
        QTest::addColumn<int>("failWriteAt");    // -1: every write works
        QTest::addColumn<long>("flushError");
        QTest::addColumn<int>("loseWritesFrom"); // -1: the card keeps every write
        QTest::addColumn<int>("failReadBackAt"); // -1: the card reads back
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QList<bool>>("panelUpAtMessage");
        QTest::addColumn<int>("finalBar");

        const QString shortness = "unexpected shortness of image file at block 230 , good luck";
        QTest::newRow("done") << 250 << -1 << "E" << -1 << 0L << -1 << -1 << QStringList{"done"}
                              << QList<bool>{false} << 80;
        QTest::newRow("short image") << 250 << 230 << "E" << -1 << 0L << -1 << -1 << QStringList{shortness, "done"}
                                     << QList<bool>{true, false} << 80;
        QTest::newRow("write error") << 250 << -1 << "E" << 150 << 0L << -1 << -1
                                     << QStringList{"error 28 writing to MMC card."} << QList<bool>{true} << 40;
        QTest::newRow("failed flush") << 250 << -1 << "E" << -1 << 5L << -1 << -1
                                      << QStringList{"error 5 writing to MMC card."} << QList<bool>{false} << 80;
        // The bar stands at the start of the read back: the first chunk is the last.
        QTest::newRow("card differs") << 250 << -1 << "E" << -1 << 0L << 120 << -1
                                      << QStringList{"card differs from image at block 120"} << QList<bool>{true}
                                      << 0;
        QTest::newRow("read back error") << 250 << -1 << "E" << -1 << 0L << -1 << 7
                                         << QStringList{"error 5 reading MMC card at block 7"} << QList<bool>{true}
                                         << 0;
        QTest::newRow("header failure") << 2 << 0 << "E" << -1 << 0L << -1 << -1
                                        << QStringList{"image header failed (iCheck & iLastBlock)"}
                                        << QList<bool>{false} << 0;
        QTest::newRow("no card") << 250 << -1 << "G" << -1 << 0L << -1 << -1 << QStringList{"MMC drive open error"}
                                 << QList<bool>{false} << 0;
    }
    void panelIsHiddenAfterEveryEnd() {
        QFETCH(int, blocks);
        QFETCH(int, cutAtBlock);
        QFETCH(QString, drive);
        QFETCH(int, failWriteAt);
        QFETCH(long, flushError);
        QFETCH(int, loseWritesFrom);
        QFETCH(int, failReadBackAt);
        QFETCH(QStringList, messages);
        QFETCH(QList<bool>, panelUpAtMessage);
        QFETCH(int, finalBar);

        ShownForm shown(static_cast<std::size_t>(blocks),
                        cutAtBlock < 0 ? SIZE_MAX : static_cast<std::size_t>(cutAtBlock));
        TForm1& form = *shown.form;
        if (QTest::currentDataTag() == QByteArray("header failure")) {
            // A check value off by one, behind a whole count.
            auto bytes = imageOf(shown.blocks);
            bytes[4] ^= 1;
            cardtest::writeWholeFile(shown.dir.file("card.Kelpt"), bytes);
        }
        form.cbDrive.setEditText(drive);
        if (failWriteAt >= 0) shown.backend.script.failWriteAt = static_cast<std::size_t>(failWriteAt);
        shown.backend.script.flushError = flushError;
        if (loseWritesFrom >= 0) shown.backend.script.dropWritesFrom = static_cast<std::size_t>(loseWritesFrom);
        if (failReadBackAt >= 0) shown.backend.script.failReadBackAt = static_cast<std::size_t>(failReadBackAt);

        pickFile(form, shown.imagePath()); // a file chosen before
        QCOMPARE(form.form().confirmedImagePath(), shown.imagePath().toStdString());

        ModalAnswerer modals;
        QList<bool> panelUp;
        for (qsizetype i = 0; i < messages.size(); ++i) {
            modals.then([&](QWidget& box) {
                panelUp << form.Panel1.isVisible();
                clickOk(box);
            });
        }
        QTest::mouseClick(&form.btStart, Qt::LeftButton);

        QCOMPARE(modals.messageTexts(), messages);
        QCOMPARE(panelUp, panelUpAtMessage);
        QVERIFY(form.Panel1.isHidden());
        QCOMPARE(form.ProgressBar1.value(), finalBar);
        QVERIFY(!form.Label3.text().endsWith(", verifying"));
        QCOMPARE(shown.backend.record.closes, shown.backend.record.opens);
    }

    void openDialogFollowsTheSelectionAndKeepsTheConfirmedFileOnCancel() {
        ShownForm shown(2);
        TForm1& form = *shown.form;
        const QString ampersandPath = QString::fromStdString(shown.dir.file("a&b.Kelpt"));
        cardtest::writeWholeFile(ampersandPath.toStdString(), imageOf(cardtest::patternBlocks(1)));

        // First the file, confirmed; then a browse that selects another and cancels.
        pickFile(form, shown.imagePath());
        QCOMPARE(form.lbFileName.text(), shown.imagePath());
        const QImage drawnConfirmed = form.lbFileName.grab().toImage();
        QStringList labelled;
        QString offeredName;
        {
        ModalAnswerer modals;
        modals.then([&](QWidget& modal) {
            auto& dialog = static_cast<QFileDialog&>(modal);
            offeredName = dialog.findChild<QLineEdit*>("fileNameEdit")->text();
            // Both files listed, and sorted.
            labelled = cardtest::labelAtEachListedFile(dialog, form.lbFileName, {"a&b.Kelpt", "card.Kelpt"});
            dialog.reject();
        });
        QTest::mouseClick(&form.btPickFile, Qt::LeftButton);
        QCOMPARE(offeredName, "card.Kelpt");
        QCOMPARE(labelled, (QStringList{ampersandPath, shown.imagePath()}));
        QTest::mouseClick(&form.btPickFile, Qt::LeftButton); // rejected by the answerer: nothing left
        QCOMPARE(modals.seen().size(), std::size_t{2});
        }
        QCOMPARE(form.form().confirmedImagePath(), shown.imagePath().toStdString());
        // The label names the file the start button writes, drawn as it was.
        QCOMPARE(form.lbFileName.text(), shown.imagePath());
        QCOMPARE(form.lbFileName.grab().toImage(), drawnConfirmed);

        // The name with "&" shows as it is, every character taking its width.
        form.OpenDialog1SelectionChange(ampersandPath);
        QCOMPARE(form.lbFileName.text(), ampersandPath);
        QCOMPARE(form.lbFileName.width(), form.lbFileName.fontMetrics().horizontalAdvance(ampersandPath));

        // The start button writes the confirmed file, without a dialog.
        ModalAnswerer writing;
        writing.pressOk();
        QTest::mouseClick(&form.btStart, Qt::LeftButton);
        QCOMPARE(writing.seen().size(), std::size_t{1});
        QCOMPARE(writing.messageTexts(), QStringList{"done"});
        QCOMPARE(shown.backend.record.written, shown.blocks);
    }

    void openDialogTakesOnlyAnExistingFileAndAddsTheExtension() {
        ShownForm shown(1);
        TForm1& form = *shown.form;
        const QString missing = QString::fromStdString(shown.dir.file("missing.Kelpt"));

        {
            ModalAnswerer modals;
            modals.then([&](QWidget& modal) {
                auto& dialog = static_cast<QFileDialog&>(modal);
                dialog.findChild<QLineEdit*>("fileNameEdit")->setText(missing);
                // Confirmed from the dialog's own loop, as its Open button does,
                // so that the refusal comes up as the next modal window.
                QTimer::singleShot(0, &dialog, [&dialog] { static_cast<QDialog&>(dialog).accept(); });
            });
            modals.pressOk();
            modals.cancel();
            QTest::mouseClick(&form.btPickFile, Qt::LeftButton);

            // The refusal, then the same dialog still waiting for a file.
            QCOMPARE(modals.seen().size(), std::size_t{3});
            QCOMPARE(modals.seen()[1].className, "QMessageBox");
            QVERIFY(modals.seen()[1].text.contains("missing.Kelpt"));
            QCOMPARE(modals.seen()[2].objectName, "OpenDialog1");
        }
        QCOMPARE(form.form().confirmedImagePath(), "");

        // A name typed without extension is the image file with the default one.
        pickFile(form, QString::fromStdString(shown.dir.file("card")));
        QCOMPARE(form.form().confirmedImagePath(), shown.imagePath().toStdString());
    }

    void noSecondWriteStartsWhileABoxIsOpen() {
        ShownForm shown(250, 230);
        TForm1& form = *shown.form;
        int opensDuringWarning = -1;
        std::size_t modalsDuringWarning = 0;

        ModalAnswerer modals;
        modals.chooseFile(shown.imagePath());
        modals.then([&](QWidget& box) {
            // Clicks queued before the box came up, delivered by its loop. Any
            // window they brought up would be closed and counted here.
            ModalAnswerer nested;
            form.btStart.click();
            form.btPickFile.click();
            opensDuringWarning = shown.backend.record.opens;
            modalsDuringWarning = nested.seen().size();
            clickOk(box);
        });
        modals.pressOk();
        QTest::mouseClick(&form.btStart, Qt::LeftButton);

        QCOMPARE(opensDuringWarning, 1);
        QCOMPARE(modalsDuringWarning, std::size_t{0});
        QCOMPARE(modals.messageTexts(),
                 (QStringList{"unexpected shortness of image file at block 230 , good luck", "done"}));
        QCOMPARE(modals.seen()[1].title, "surprised");
        QCOMPARE(modals.seen()[1].modality, Qt::ApplicationModal);
        QCOMPARE(shown.backend.record.written.size(), std::size_t{231});
    }

    void theWholeWindowIsRepaintedAfterEachModalWindowOfAWrite() {
        ShownForm shown(250, 230);
        TForm1& form = *shown.form;
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        cardtest::PaintRecorder recorder(form);
        std::vector<std::size_t> closedAt; // paints recorded before each modal window closed

        ModalAnswerer modals;
        modals.then([&](QWidget& modal) {
            modal.findChild<QLineEdit*>("fileNameEdit")->setText(shown.imagePath());
            closedAt.push_back(recorder.regions.size());
            static_cast<QDialog&>(modal).accept();
        });
        for (int box = 0; box < 2; ++box) {
            modals.then([&](QWidget& modal) {
                closedAt.push_back(recorder.regions.size());
                clickOk(modal);
            });
        }
        QTest::mouseClick(&form.btStart, Qt::LeftButton);
        QCOMPARE(modals.messageTexts(),
                 (QStringList{"unexpected shortness of image file at block 230 , good luck", "done"}));

        // After the open dialog, the warning and "done": each time, the whole
        // window (after the dialog, the write's own repaint does it). The
        // panel, when up, paints its own part.
        QCOMPARE(closedAt.size(), std::size_t{3});
        closedAt.push_back(recorder.regions.size());
        const auto wholeWindow = [&form](const QRegion& painted) {
            return (QRegion(form.rect()) - QRegion(form.Panel1.geometry()) - painted).isEmpty();
        };
        for (std::size_t i = 0; i + 1 < closedAt.size(); ++i) {
            const auto from = recorder.regions.begin() + static_cast<std::ptrdiff_t>(closedAt[i]);
            const auto to = recorder.regions.begin() + static_cast<std::ptrdiff_t>(closedAt[i + 1]);
            QVERIFY2(std::count_if(from, to, wholeWindow) >= 1, qPrintable(QString::number(i)));
        }
    }

    void progressRepaintsNeitherTheLabelsNorTheButtons() {
        // Paints outside the panel must not grow with the number of blocks.
        int buttonPaints[2] = {};
        int barPaints[2] = {};
        long frames[2] = {};
        const std::size_t blockCounts[2] = {100, 2000};
        for (int run = 0; run < 2; ++run) {
            ShownForm shown(blockCounts[run]);
            TForm1& form = *shown.form;
            QVERIFY(QTest::qWaitForWindowExposed(&form));
            pickFile(form, shown.imagePath());
            cardtest::paintWhatIsPending(form);

            cardtest::PaintRecorder button(form.btPickFile);
            cardtest::PaintRecorder bar(form.ProgressBar1);
            ModalAnswerer modals;
            modals.pressOk();
            const auto start = std::chrono::steady_clock::now();
            QTest::mouseClick(&form.btStart, Qt::LeftButton);
            const auto elapsed = std::chrono::steady_clock::now() - start;
            QCOMPARE(modals.messageTexts(), QStringList{"done"});
            buttonPaints[run] = button.paints();
            barPaints[run] = bar.paints();
            frames[run] = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() / 16;
        }
        QCOMPARE(buttonPaints[1], buttonPaints[0]);
        // The bar's steps (one per 100 blocks, while writing and again while
        // reading the card back) drawn once per frame of the screen at most:
        // the panel coming up with the bar in it twice, once a frame between.
        QVERIFY2(barPaints[1] >= 2 && barPaints[1] <= frames[1] + 4,
                 qPrintable(QString("%1 paints in %2 frames").arg(barPaints[1]).arg(frames[1])));
    }

    void statusLabelAndBarShowTheReadBackWhileItRuns() {
        ShownForm shown(250);
        // Slower than the screen's frames from one step of the bar to the next.
        shown.backend.script.blockTime = std::chrono::milliseconds(1);
        TForm1& form = *shown.form;
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        pickFile(form, shown.imagePath());
        PaintedStates status(form.Label3, form.Label3, shown.backend);
        PaintedStates bar(form.ProgressBar1, form.Label3, shown.backend);

        ModalAnswerer modals;
        modals.pressOk();
        QTest::mouseClick(&form.btStart, Qt::LeftButton);

        QCOMPARE(modals.messageTexts(), QStringList{"done"});
        // Painted, in full width, before any block is read back; the image text
        // again after them all.
        const auto firstReadBackPaint = std::find_if(status.states.begin(), status.states.end(),
                                                     [](const auto& state) { return state.blocksReadBack > 0; });
        QVERIFY(firstReadBackPaint != status.states.begin() && firstReadBackPaint != status.states.end());
        const auto& beforeReadBack = *(firstReadBackPaint - 1);
        QCOMPARE(beforeReadBack.shown, "250 block image, verifying");
        QCOMPARE(beforeReadBack.width, form.Label3.fontMetrics().horizontalAdvance("250 block image, verifying"));
        QCOMPARE(status.states.back().shown, "250 block image");
        QCOMPARE(status.states.back().blocksReadBack, std::size_t{250});
        // The panel came up with the bar at 0 before the card was read.
        QVERIFY(std::any_of(bar.states.begin(), bar.states.end(), [](const auto& state) {
            return state.status.endsWith(", verifying") && state.shown == "0" && state.blocksReadBack == 0;
        }));
        // The bar runs again from 0, in the write's steps. The read back's
        // steps come a chunk of the card at a time, all at once here: the
        // last of them is what the screen gets.
        QCOMPARE(bar.shownWhile("250 block image"), (QStringList{"0", "40", "80"}));
        QCOMPARE(bar.shownWhile("250 block image, verifying"), (QStringList{"0", "80"}));
        QVERIFY(form.Panel1.isHidden());
    }

    void typedDriveLetterNamesTheCard() {
        ShownForm shown(3);
        TForm1& form = *shown.form;
        shown.backend.script.drive.emplace(1, 'F'); // not = "F": GCC 12 warns wrongly (-Wrestrict)
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QLineEdit& edit = *form.cbDrive.lineEdit();
        form.cbDrive.setFocus();
        edit.selectAll();
        QTest::keyClicks(&edit, "f");
        QCOMPARE(form.cbDrive.currentText(), "F");

        ModalAnswerer modals;
        modals.chooseFile(shown.imagePath());
        modals.pressOk();
        QTest::mouseClick(&form.btStart, Qt::LeftButton);
        QCOMPARE(modals.messageTexts(), QStringList{"done"});
        QCOMPARE(shown.backend.record.written, shown.blocks);
    }
};

// The program's own application object, as its main() sets it up.
int main(int argc, char** argv) {
    cardui::Application app(argc, argv, "quillon");
    app.setAttribute(Qt::AA_Use96Dpi, true);
    WriterWindowTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "WriterWindowTest.moc"
