// A whole dump through Tavrin's window from the start button, on a real loop
// device shown to the backend as removable drive E. Needs root; skips with the
// reason elsewhere, and fails instead when device tests are required.

#include "core/card/linux/LinuxVolumeBackend.h"
#include "reader/qt/TavrinWindow.h"
#include "tests/support-qt/ModalAnswerer.h"
#include "tests/support-qt/QtDeviceTest.h"
#include "tests/support/LoopCard.h"
#include "tests/support/TempDir.h"

#include <QLineEdit>
#include <QTest>

#include <filesystem>

class ReaderWindowDeviceTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (!cardtest::loopDevicesOrSkip()) return;
    }

    void dumpsTheWholeCardFromTheStartButton() {
        cardtest::LoopCard card({.blocks = 3446});
        const cardtest::FakeSysfs sysfs = cardtest::sysfsWithCardAsE(card);
        card::LinuxVolumeBackend backend(sysfs.roots());
        cardtest::TempDir dir;
        const QString imagePath = QString::fromStdString(dir.file("card.Kelpt"));
        // The window works on the backend over the loop device, so the start button reads that
        // real card.
        TForm1 form(backend);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QString statusAtDone;

        // Modals are answered in the order they open: first the save dialog with imagePath, then
        // the "done" box.
        cardtest::ModalAnswerer modals;
        modals.chooseFile(imagePath);
        modals.then([&](QWidget& box) {
            // Read while the box is still open, because once it closes the status label is
            // emptied, as the check at the end shows.
            statusAtDone = form.Label3.text();
            cardtest::clickOk(box);
        });
        // All modals are answered inside this click, so the dump has finished by the time it
        // returns.
        QTest::mouseClick(&form.btStart, Qt::LeftButton);

        QCOMPARE(modals.messageTexts(), QStringList{"done"});
        QCOMPARE(modals.seen().back().title, "image");
        std::vector<std::uint8_t> expected{0x76, 0x0D, 0x00, 0x00, 0xA4, 0x08, 0x00, 0x00};
        const std::vector<std::uint8_t> cardBytes = cardtest::readWholeFile(card.backingFile());
        expected.insert(expected.end(), cardBytes.begin(), cardBytes.end());
        QVERIFY(cardtest::readWholeFile(dir.file("card.Kelpt")) == expected);
        // No file with the "_t" suffix may remain beside the image once the dump is done.
        QVERIFY(!std::filesystem::exists(dir.file("card.Kelpt_t")));
        QCOMPARE(statusAtDone, "3446 blocks read");
        QCOMPARE(form.Label3.text(), "");
    }

    void aDriveLetterWithNoCardIsReportedBeforeAnyDialog() {
        cardtest::LoopCard card({.blocks = 16});
        const cardtest::FakeSysfs sysfs = cardtest::sysfsWithCardAsE(card);
        card::LinuxVolumeBackend backend(sysfs.roots());
        TForm1 form(backend);
        form.show();
        form.cbDrive.setFocus();
        // Selecting everything first makes the typed letter replace "E" instead of being added
        // after it; the check below shows it upper-cased to "F".
        form.cbDrive.lineEdit()->selectAll();
        QTest::keyClicks(form.cbDrive.lineEdit(), "f"); // F: no second removable disk

        cardtest::ModalAnswerer modals;
        // Only one OK is queued, since the open error must appear before any save dialog.
        modals.pressOk();
        QTest::mouseClick(&form.btStart, Qt::LeftButton);

        QCOMPARE(form.cbDrive.currentText(), "F");
        QCOMPARE(modals.seen().size(), std::size_t{1});
        QCOMPARE(modals.messageTexts(), QStringList{"MMC drive open error"});
        QCOMPARE(modals.seen().front().title, "ERROR");
    }
};

QTEST_MAIN(ReaderWindowDeviceTest)
#include "ReaderWindowDeviceTest.moc"
