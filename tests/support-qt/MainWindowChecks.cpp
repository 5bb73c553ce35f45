/*
 * Checks a Qt main window against a card::WindowTable and against window-wide expectations: the
 * frame, each control's kind, place, text and font, the top-level children and the tab order, plus
 * background pixels, mouse hit areas, Return and Enter handling, drawn text colour, accessibility,
 * the desktop entry and icon, centring, and a file dialog's list driving a label.
 * verifyWindowFollowsTable checks the frame, then each table row through
 * verifyControlFollowsTable, then the declared names and the tab order. The checks report through
 * QtTest macros, which return only from the function they sit in, so callers test
 * QTest::currentTestFailed or wrap the call in CARDTEST_CHECK. The pixel checks grab the window,
 * so it must be shown and laid out.
 */
#include "tests/support-qt/MainWindowChecks.h"

#include "core/window/qt/WindowLook.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QPushButton>
#include <QAccessible>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <QSignalSpy>
#include <QWidget>

#include <algorithm>
#include <cstdlib>

namespace cardtest {

namespace {

// The size is passed explicitly, so the view need not end in a null character.
QString qtString(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// "description|pattern|" as the file dialog shows it: "description (pattern)".
QStringList shownFilters(std::string_view barSeparated) {
    // For "Images|*.a;*.b|" the split gives "Images", "*.a;*.b" and "", and the loop yields
    // "Images (*.a *.b)". The empty part after the last bar, or a lone leftover description, never
    // becomes a filter.
    const QStringList parts = qtString(barSeparated).split(u'|');
    QStringList filters;
    // A filter's patterns, ";" between them in the table, as Qt takes them: blank-separated.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        filters << parts[i] + " (" + QString(parts[i + 1]).replace(u';', u' ') + ")";
    }
    return filters;
}

void verifyControlFollowsTable(const QWidget& window, const card::Control& control) {
    const QString name = qtString(control.name);
    const auto* widget = window.findChild<const QWidget*>(name);
    QVERIFY2(widget, qPrintable("no control " + name));
    // A control placed directly on the window reports an empty parent name, matching a table row
    // whose parent is empty.
    const QString parentName = widget->parentWidget() == &window ? QString() : widget->parentWidget()->objectName();
    QCOMPARE(parentName, qtString(control.parent));
    const QRect place(control.place.left, control.place.top, control.place.width, control.place.height);
    // Only LargeBold selects the large bold font; every other ControlFont value expects the window
    // font.
    const QFont font = control.font == card::ControlFont::LargeBold ? cardui::largeBoldFont() : cardui::windowFont();
    switch (control.kind) {
    case card::ControlKind::PushButton: {
        const auto* button = qobject_cast<const QPushButton*>(widget);
        QVERIFY(button);
        QCOMPARE(button->geometry(), place);
        QCOMPARE(button->text(), qtString(control.text));
        QCOMPARE(button->font(), font);
        break;
    }
    case card::ControlKind::Label: {
        const auto* label = qobject_cast<const QLabel*>(widget);
        QVERIFY(label);
        // Labels are checked by position alone, because their width follows from their text,
        // checked below, not from the table.
        QCOMPARE(label->pos(), place.topLeft());
        QCOMPARE(label->text(), qtString(control.text));
        QCOMPARE(label->font(), font);
        QCOMPARE(label->palette().color(label->foregroundRole()), QApplication::palette().color(QPalette::WindowText));
        // The trailing blanks are part of the texts and widen the labels.
        QCOMPARE(label->width(), QFontMetrics(font).horizontalAdvance(label->text().isEmpty() ? " " : label->text()));
        // geometry().right() is left + width − 1, so a label ending exactly at the window's edge
        // still passes.
        QVERIFY(label->geometry().right() < window.width());
        break;
    }
    case card::ControlKind::DriveField: {
        const auto* field = qobject_cast<const QComboBox*>(widget);
        QVERIFY(field);
        QCOMPARE(field->geometry(), place);
        QCOMPARE(field->currentText(), qtString(control.text));
        QCOMPARE(field->font(), font);
        break;
    }
    case card::ControlKind::Panel: {
        const auto* panel = qobject_cast<const QLabel*>(widget);
        QVERIFY(panel);
        QCOMPARE(panel->geometry(), place);
        QCOMPARE(panel->text(), qtString(control.text));
        // A panel must exist with its place and text but stay hidden.
        QVERIFY(!panel->isVisible());
        break;
    }
    // Any widget class passes here; only the geometry is compared.
    case card::ControlKind::ProgressBar:
        QCOMPARE(widget->geometry(), place);
        break;
    case card::ControlKind::FileDialog: {
        const auto* dialog = qobject_cast<const QFileDialog*>(widget);
        QVERIFY(dialog);
        // Every file dialog row expects this default suffix, while filters are compared only when
        // the row's text is non-empty.
        QCOMPARE(dialog->defaultSuffix(), "Kelpt");
        if (!control.text.empty()) QCOMPARE(dialog->nameFilters(), shownFilters(control.text));
        break;
    }
    }
}

// The expected order keeps only the table's tab-order names that exist and can take focus. Focus
// must already sit on the first of them, since the walk starts from the current focus widget. With
// three focusable controls A, B, C there are four visits, and A, B, C, A is expected, so Tab must
// wrap round.
void verifyTabOrder(QWidget& window, const card::WindowTable& table) {
    QStringList focusable;
    for (const std::string_view name : table.tabOrder()) {
        const auto* widget = window.findChild<const QWidget*>(qtString(name));
        if (widget && widget->focusPolicy() != Qt::NoFocus) focusable << widget->objectName();
    }
    QVERIFY(!focusable.isEmpty());
    QStringList visited;
    for (qsizetype step = 0; step <= focusable.size(); ++step) {
        const QWidget* focused = QApplication::focusWidget();
        QVERIFY(focused);
        // A combo box's editor takes the focus on its behalf.
        while (focused->objectName().isEmpty() && focused->parentWidget()) focused = focused->parentWidget();
        visited << focused->objectName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(visited, focusable + QStringList{focusable.front()});
}

} // namespace

void verifyWindowFollowsTable(QWidget& window, const card::WindowTable& table) {
    CARDTEST_CHECK(verifyMainWindowFrame(
        window, {qtString(table.title), {table.left, table.top}, {table.clientWidth, table.clientHeight}}));
    QStringList declared;
    // Only rows with an empty parent are collected, in table order, for comparison with the
    // window's direct children.
    for (const card::Control& control : table.controls) {
        if (control.parent.empty()) declared << qtString(control.name);
        verifyControlFollowsTable(window, control);
        // The first failing row ends the check, and this log line names that row, which the failed
        // QCOMPARE inside does not.
        if (QTest::currentTestFailed()) {
            qInfo("   In the table's row of %s", qPrintable(qtString(control.name)));
            return;
        }
    }
    // Both lists are ordered: the table's row order and the order children() gives, so the two
    // must agree.
    QCOMPARE(declaredControlNames(window), declared);
    CARDTEST_CHECK(verifyTabOrder(window, table));
}

void verifyMainWindowFrame(const QWidget& window, const MainWindowFrame& frame) {
    QCOMPARE(window.windowTitle(), frame.title);
    const Qt::WindowFlags flags = window.windowFlags();
    // Masking keeps only the window type, so hint flags do not disturb the comparison with
    // Qt::Dialog.
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Dialog);
    QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QCOMPARE(window.pos(), frame.topLeft);
    // Size, minimum and maximum all equal the client size, so the window cannot be resized.
    QCOMPARE(window.size(), frame.clientSize);
    QCOMPARE(window.minimumSize(), frame.clientSize);
    QCOMPARE(window.maximumSize(), frame.clientSize);

    QCOMPARE(window.font(), cardui::windowFont());
    // Beyond matching cardui::windowFont, the font's family, pixel size and weight are pinned
    // here.
    QCOMPARE(window.font().family(), "MS Sans Serif");
    QCOMPARE(window.font().pixelSize(), 11);
    QVERIFY(!window.font().bold());
    QCOMPARE(window.palette().color(window.foregroundRole()), QApplication::palette().color(QPalette::WindowText));
}

void verifyButtonShadowBackground(QWidget& window, std::initializer_list<QPoint> uncovered) {
    QCOMPARE(window.backgroundRole(), QPalette::Dark);
    // Each listed point, in window coordinates, must show exactly the palette's Dark colour in a
    // grab.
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

void verifyControlsOwnTheirRectangles(const QWidget& window, std::initializer_list<const QWidget*> controls) {
    for (const QWidget* control : controls) {
        QVERIFY2(control->isVisible(), qPrintable(control->objectName() + " is not shown"));
        // The control's rectangle is shifted by its parent's offset within the window, so nested
        // controls are tested where they are drawn.
        const QRect area = control->geometry().translated(control->parentWidget()->mapTo(&window, QPoint()));
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const QWidget* found = window.childAt(x, y);
                // Every pixel must reach the control or one of its descendants. The first pixel
                // that reaches anything else fails, naming the widget hit, or "the window" when
                // childAt finds none.
                if (found != control && !control->isAncestorOf(found)) {
                    const QString failure = QString("at (%1,%2) inside %3 mouse events reach %4")
                                                .arg(x)
                                                .arg(y)
                                                .arg(control->objectName(),
                                                     found ? found->objectName() + " (" +
                                                                 found->metaObject()->className() + ")"
                                                           : "the window");
                    QFAIL(qPrintable(failure));
                }
            }
        }
    }
}

void verifyFocusedButtonsTakeEnter(QWidget& window, std::initializer_list<QWidget*> buttons, QWidget& elsewhere) {
    const auto pressesOf = [&window](QWidget* button, Qt::Key key) {
        // The spy exists before the key is sent, so it counts only the clicks that key causes.
        QSignalSpy clicks(button, SIGNAL(clicked(bool)));
        // Keypad Enter is sent with KeypadModifier, as the keypad key arrives.
        const Qt::KeyboardModifiers modifiers = key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
        QTest::keyClick(window.windowHandle(), key, modifiers);
        return clicks.count();
    };
    for (QWidget* button : buttons) {
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            // A press may have shown a dialog, which took the activation along.
            window.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&window));
            button->setFocus();
            QVERIFY(QTest::qWaitFor([button] { return button->hasFocus(); }));
            QVERIFY2(pressesOf(button, key) == 1,
                     qPrintable(button->objectName() + (key == Qt::Key_Enter ? " ignores Enter" : " ignores Return")));
        }
    }
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // The second pass puts focus elsewhere, which may be a container whose child takes it. Then
    // neither key may click any listed button.
    elsewhere.setFocus();
    QVERIFY(QTest::qWaitFor([&elsewhere] { return elsewhere.hasFocus() || elsewhere.isAncestorOf(QApplication::focusWidget()); }));
    for (QWidget* button : buttons) {
        QSignalSpy clicks(button, SIGNAL(clicked(bool)));
        QTest::keyClick(window.windowHandle(), Qt::Key_Return);
        QTest::keyClick(window.windowHandle(), Qt::Key_Enter, Qt::KeypadModifier);
        QVERIFY2(clicks.isEmpty(), qPrintable(button->objectName() + " is a default button"));
    }
}

QRgb drawnColour(QWidget& window, QPoint point) { return window.grab().toImage().pixel(point); }

void verifyTextsDrawnIn(QWidget& window, std::initializer_list<const QWidget*> labels, QColor colour) {
    const QImage shot = window.grab().toImage();
    for (const QWidget* label : labels) {
        const QRect area = label->geometry().translated(label->parentWidget()->mapTo(&window, QPoint()));
        // The darkest pixel by qGray stands for the text, so the text must be darker than its
        // background. The search starts from white.
        QRgb darkest = qRgb(255, 255, 255);
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                if (qGray(shot.pixel(x, y)) < qGray(darkest)) darkest = shot.pixel(x, y);
            }
        }
        // Channels may differ by at most 2: a darkest pixel of (1,0,3) checked against black gives
        // off = 3 and fails.
        const int off = std::max({std::abs(qRed(darkest) - colour.red()), std::abs(qGreen(darkest) - colour.green()),
                                  std::abs(qBlue(darkest) - colour.blue())});
        QVERIFY2(off <= 2, qPrintable(label->objectName() + " is drawn in " + QColor(darkest).name()));
    }
}

void verifyLabelledBy(QWidget& control, QWidget& label) {
    QAccessibleInterface* controlInterface = QAccessible::queryAccessibleInterface(&control);
    QAccessibleInterface* labelInterface = QAccessible::queryAccessibleInterface(&label);
    QVERIFY(controlInterface && labelInterface);
    QStringList labels;
    // The check passes as soon as the label's interface is among the Label relations. Otherwise it
    // fails, quoting the names of the labels found, which is "" when none are found.
    for (const auto& [other, relation] : controlInterface->relations(QAccessible::Label)) {
        if (other == labelInterface) return;
        labels << other->text(QAccessible::Name);
    }
    QFAIL(qPrintable(control.objectName() + " is labelled by \"" + labels.join("\", \"") + '"'));
}

void verifyDesktopEntryAndIcon(const QString& name, const QString& sourceDir) {
    QCOMPARE(QGuiApplication::desktopFileName(), name);
    const QString desktopFile = sourceDir + "/" + name + ".desktop";
    QVERIFY2(QFileInfo::exists(desktopFile), qPrintable(desktopFile));
    // Both images are converted to ARGB32 so that only pixels, not storage formats, are compared.
    const QImage shown = QApplication::windowIcon().pixmap(32, 32).toImage();
    QCOMPARE(shown.convertToFormat(QImage::Format_ARGB32),
             QImage(":/" + name + ".xpm").convertToFormat(QImage::Format_ARGB32));
}

void verifyAccessibleText(QWidget& widget, const QString& name, const QString& description) {
    QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(&widget);
    QVERIFY(shown);
    QCOMPARE(shown->text(QAccessible::Name), name);
    QCOMPARE(shown->text(QAccessible::Description), description);
}

bool isCentredOnItsScreen(const QWidget& window) {
    const QRect screenArea = window.screen()->availableGeometry();
    // The frame geometry, title bar included, must be centred on the available area within 2
    // pixels, Manhattan distance.
    return (window.frameGeometry().center() - screenArea.center()).manhattanLength() <= 2;
}

QStringList labelAtEachListedFile(QFileDialog& dialog, const QLabel& label, const QStringList& names) {
    // The list is found by object name. When it is missing, qFail records the failure and an empty
    // list is returned, because a function that returns a value cannot use QVERIFY.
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
    // Waits until the list's rows under its root equal the names, in order. A mismatch at timeout
    // fails with both lists.
    if (!QTest::qWaitFor([&] { return listed() == names; })) {
        const QString failure =
            "the dialog lists \"" + listed().join("\", \"") + "\", not \"" + names.join("\", \"") + '"';
        QTest::qFail(qPrintable(failure), __FILE__, __LINE__);
        return {};
    }
    QStringList labelled;
    list->setFocus();
    // Home makes the first file current, then each Down the next. The label is read after every
    // key, giving one text per name, so the label must update as the current file changes.
    QTest::keyClick(list, Qt::Key_Home);
    labelled << label.text();
    for (qsizetype next = 1; next < names.size(); ++next) {
        QTest::keyClick(list, Qt::Key_Down);
        labelled << label.text();
    }
    return labelled;
}

} // namespace cardtest
