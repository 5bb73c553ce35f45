#include "MainWindowChecks.h"

#include "WindowLook.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QFileDialog>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

namespace cardtest {

void verifyMainWindowFrame(const QWidget& window, const MainWindowFrame& frame) {
    QCOMPARE(window.windowTitle(), frame.title);
    const Qt::WindowFlags flags = window.windowFlags();
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Dialog);
    QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QCOMPARE(window.pos(), frame.topLeft);
    QCOMPARE(window.size(), frame.clientSize);
    QCOMPARE(window.minimumSize(), frame.clientSize);
    QCOMPARE(window.maximumSize(), frame.clientSize);

    QCOMPARE(window.font(), cardui::windowFont());
    QCOMPARE(window.font().family(), "MS Sans Serif");
    QCOMPARE(window.font().pixelSize(), 11);
    QVERIFY(!window.font().bold());
    QCOMPARE(window.palette().color(window.foregroundRole()), QApplication::palette().color(QPalette::WindowText));
}

void verifyButtonShadowBackground(QWidget& window, std::initializer_list<QPoint> uncovered) {
    QCOMPARE(window.backgroundRole(), QPalette::Dark);
    const QRgb buttonShadow = QApplication::palette().color(QPalette::Dark).rgb();
    const QImage shot = window.grab().toImage();
    for (const QPoint& point : uncovered) {
        QCOMPARE(shot.pixelColor(point).rgb(), buttonShadow);
    }
}

QStringList declaredControlNames(const QWidget& window) {
    QStringList declared;
    for (const QObject* child : window.children()) {
        if (child->isWidgetType() && !child->objectName().isEmpty()) declared << child->objectName();
    }
    return declared;
}

namespace {

void verifyLabelRow(const LabelRow& row, int clientWidth) {
    QCOMPARE(row.label.objectName(), row.name);
    QCOMPARE(row.label.pos(), row.at);
    QCOMPARE(row.label.text(), row.text);
    QCOMPARE(row.label.font(), row.font);
    QCOMPARE(row.label.palette().color(row.label.foregroundRole()),
             QApplication::palette().color(QPalette::WindowText));
    QCOMPARE(row.label.width(), QFontMetrics(row.font).horizontalAdvance(row.text.isEmpty() ? " " : row.text));
    QVERIFY(row.label.geometry().right() < clientWidth);
}

} // namespace

void verifyLabelRows(std::span<const LabelRow> rows, int clientWidth) {
    for (const LabelRow& row : rows) {
        verifyLabelRow(row, clientWidth);
        if (QTest::currentTestFailed()) {
            qInfo("   In the row of %s", row.name);
            return;
        }
    }
}

bool isCentredOnItsScreen(const QWidget& window) {
    const QRect screenArea = window.screen()->availableGeometry();
    return (window.frameGeometry().center() - screenArea.center()).manhattanLength() <= 2;
}

QStringList labelAtEachListedFile(QFileDialog& dialog, const QLabel& label, const QStringList& names) {
    auto* list = dialog.findChild<QListView*>("listView");
    if (!list) {
        QTest::qFail("the dialog has no file list", __FILE__, __LINE__);
        return {};
    }
    const auto listed = [list] {
        QStringList shown;
        const QAbstractItemModel& model = *list->model();
        for (int row = 0; row < model.rowCount(list->rootIndex()); ++row)
            shown << model.index(row, 0, list->rootIndex()).data().toString();
        return shown;
    };
    if (!QTest::qWaitFor([&] { return listed() == names; })) {
        const QString failure =
            "the dialog lists \"" + listed().join("\", \"") + "\", not \"" + names.join("\", \"") + '"';
        QTest::qFail(qPrintable(failure), __FILE__, __LINE__);
        return {};
    }
    QStringList labelled;
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Home);
    labelled << label.text();
    for (qsizetype next = 1; next < names.size(); ++next) {
        QTest::keyClick(list, Qt::Key_Down);
        labelled << label.text();
    }
    return labelled;
}

} // namespace cardtest
