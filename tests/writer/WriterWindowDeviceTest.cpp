// Whole card writes through Quillon's window from its buttons, onto real loop
// devices shown to the backend as removable drive E. Needs root; skips with the
// reason elsewhere, and fails instead when device tests are required.

#include "core/card/linux/LinuxVolumeBackend.h"
#include "core/image/ImageHeader.h"
#include "tests/support-qt/ModalAnswerer.h"
#include "tests/support-qt/QtDeviceTest.h"
#include "tests/support/FakeVolume.h"
#include "tests/support/LoopCard.h"
#include "tests/support/PackedBytes.h"
#include "tests/support/TempDir.h"
#include "writer/qt/QuillonWindow.h"

#include <QTest>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

class WriterWindowDeviceTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (!cardtest::loopDevicesOrSkip()) return;
    }

    void writesTheWholeImageOntoTheCardFromTheStartButton() {
        // The card is exactly as many blocks as the image, so the whole-contents comparison at the
        // end covers every byte of the card.
        cardtest::LoopCard card({.blocks = 3446});
        const cardtest::FakeSysfs sysfs = cardtest::sysfsWithCardAsE(card);
        card::LinuxVolumeBackend backend(sysfs.roots());
        cardtest::TempDir dir;
        const auto blocks = cardtest::patternBlocks(3446, 901);
        cardtest::writeWholeFile(dir.file("card.Kelpt"), cardtest::imageFileOf(blocks));
        TForm1 form(backend);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // This starts true, so the check below fails if the box callback never ran and never
        // recorded the panel's state.
        bool panelUpAtDone = true;

        cardtest::ModalAnswerer modals;
        modals.chooseFile(QString::fromStdString(dir.file("card.Kelpt")));
        // This answer runs when the message box comes up after the write. It records whether the
        // progress panel was still shown at that moment, then dismisses the box.
        modals.then([&](QWidget& box) {
            panelUpAtDone = form.Panel1.isVisible();
            cardtest::clickOk(box);
        });
        QTest::mouseClick(&form.btStart, Qt::LeftButton);

        QCOMPARE(modals.messageTexts(), QStringList{"done"});
        QCOMPARE(modals.seen().back().title, "Quillon");
        QCOMPARE(form.Label3.text(), "3446 block image 128k Eprom");
        // The value is truncated rather than rounded: 3400 * 100 / 3446 is about 98.7, giving 98.
        QCOMPARE(form.ProgressBar1.value(), 98); // block 3400 of 3446
        QVERIFY(!panelUpAtDone);
        QVERIFY(form.Panel1.isHidden());
        // This passes only if the card holds exactly the image's blocks and nothing else, since
        // card and image have the same block count.
        QVERIFY(card.contents() == cardtest::bytesOfBlocks(blocks));
    }

    // A packed image chosen in the dialog is written as the plain one would
    // be; the same image with a byte flipped, first refused by zstd itself,
    // is an image read error in a box, never "done", and the card's first
    // MiB, which a write gives the card last, stays blank.
    void writesAPackedImageChosenInTheDialogAndRefusesADamagedOne() {
        cardtest::LoopCard card({.blocks = 6000});
        const cardtest::FakeSysfs sysfs = cardtest::sysfsWithCardAsE(card);
        card::LinuxVolumeBackend backend(sysfs.roots());
        cardtest::TempDir dir;
        const auto blocks = cardtest::patternBlocks(5000, 77);
        const std::vector<std::uint8_t> packed = cardtest::packedBy("zstd -q -c", cardtest::imageFileOf(blocks));
        cardtest::writeWholeFile(dir.file("card.Kelpt.zst"), packed);
        std::vector<std::uint8_t> damaged = packed;
        // This flips one bit in the middle of the compressed stream, leaving the file's size
        // unchanged.
        damaged[damaged.size() / 2] ^= 0x10;
        cardtest::writeWholeFile(dir.file("damaged.Kelpt.zst"), damaged);
        // This confirms that zstd itself rejects the damaged file, so the refusal below comes from
        // the data and not from the window.
        QVERIFY2(std::system(("zstd -q -t '" + dir.file("damaged.Kelpt.zst") + "' 2>/dev/null").c_str()) != 0,
                 "zstd takes the damaged image");
        TForm1 form(backend);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        {
            cardtest::ModalAnswerer modals;
            modals.chooseFile(QString::fromStdString(dir.file("card.Kelpt.zst")));
            modals.pressOk();
            QTest::mouseClick(&form.btStart, Qt::LeftButton);
            QCOMPARE(modals.messageTexts(), QStringList{"done"});
            QCOMPARE(form.Label3.text(), "5000 block image");
            const std::vector<std::uint8_t> written = card.contents();
            const std::vector<std::uint8_t> expected = cardtest::bytesOfBlocks(blocks);
            QVERIFY(std::equal(expected.begin(), expected.end(), written.begin()));
        }
        cardtest::ModalAnswerer modals;
        modals.chooseFile(QString::fromStdString(dir.file("damaged.Kelpt.zst")));
        modals.pressOk();
        // The file is picked through its own button first. Start then reuses the confirmed file
        // without opening a dialog, so only the error box is answered.
        QTest::mouseClick(&form.btPickFile, Qt::LeftButton);
        QTest::mouseClick(&form.btStart, Qt::LeftButton);
        const QStringList texts = modals.messageTexts();
        QCOMPARE(texts.size(), 1);
        // Only the prefix is fixed, because the block where decompression fails depends on where
        // the flipped bit lands.
        QVERIFY2(texts[0].startsWith("error 5 reading image file at block "), qPrintable(texts[0]));
        QCOMPARE(modals.seen().back().title, "ERROR");
        const std::vector<std::uint8_t> after = card.contents();
        // 2048 blocks of 512 bytes make the first MiB of the card.
        QVERIFY2(std::all_of(after.begin(), after.begin() + 2048 * 512, [](std::uint8_t b) { return b == 0; }),
                 "the card's first MiB is not blank");
        QVERIFY(form.Panel1.isHidden());
    }

    void writeProtectedCardIsRefusedBeforeAnyDialog() {
        // This card is opened read-only, so opening it for writing fails before any image is
        // chosen.
        cardtest::LoopCard card({.blocks = 16, .readOnly = true});
        const std::vector<std::uint8_t> before = card.contents();
        const cardtest::FakeSysfs sysfs = cardtest::sysfsWithCardAsE(card);
        card::LinuxVolumeBackend backend(sysfs.roots());
        TForm1 form(backend);
        form.show();

        cardtest::ModalAnswerer modals;
        modals.pressOk();
        QTest::mouseClick(&form.btStart, Qt::LeftButton);

        // Exactly one modal window shows that the file dialog never opened: the drive was refused
        // first.
        QCOMPARE(modals.seen().size(), std::size_t{1});
        QCOMPARE(modals.messageTexts(), QStringList{"MMC drive open error"});
        QCOMPARE(modals.seen().back().title, "ERROR");
        QVERIFY(form.Panel1.isHidden());
        QVERIFY(card.contents() == before);
    }
};

// This macro supplies the test program's main(), which runs every private slot in declaration
// order.
QTEST_MAIN(WriterWindowDeviceTest)
#include "WriterWindowDeviceTest.moc"
