#pragma once
// Checks of what both programs' main windows share: the fixed dialog-style
// frame with the window font, the button-shadow background, the controls in
// declaration order, labels that fit their text, and the file dialog whose
// selection the file name label follows.
//
// The verify functions record their failures as the calling test function's
// own. Call them through CARDTEST_CHECK, which then leaves the test function
// as QCOMPARE would, and names the call:
//
//   CARDTEST_CHECK(cardtest::verifyMainWindowFrame(form, {"Tavrin V 0.9", {213, 162}, {665, 168}}));

#include "core/window/WindowTable.h"

#include <QColor>
#include <QFont>
#include <QRect>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTest>

#include <initializer_list>

class QFileDialog;
class QLabel;
class QWidget;

#define CARDTEST_CHECK(call)                                                       \
    do {                                                                           \
        call;                                                                      \
        if (QTest::currentTestFailed()) {                                          \
            qInfo("   Checked by: %s at [%s(%d)]", #call, __FILE__, __LINE__);     \
            return;                                                                \
        }                                                                          \
    } while (false)

namespace cardtest {

struct MainWindowFrame {
    QString title;
    QPoint topLeft;
    QSize clientSize;
};

// Title; a dialog frame with only the system menu and its close box; placed at
// `topLeft` with one fixed client size; the window font ("MS Sans Serif",
// 11 pixels, regular) in the window-text colour.
void verifyMainWindowFrame(const QWidget& window, const MainWindowFrame& frame);

// The background is the system's button-shadow colour at each of `uncovered`,
// points of the client area that no control covers.
void verifyButtonShadowBackground(QWidget& window, std::initializer_list<QPoint> uncovered);

// The names of the window's named child widgets, in the order the window
// declares them.
QStringList declaredControlNames(const QWidget& window);

// The window as its toolkit-free table says: title, place and client size;
// every control of the table under its name, in its parent, in the declared
// order, at its place (and size, but for labels), with its text and font;
// each label in the window-text colour, as wide as its text exactly (one
// blank for an empty text, trailing blanks counted), ending inside the window;
// the panel hidden; each file dialog with the table's filter and the default
// extension; and Tab taking the focus through the table's tab order and back
// to the first. The window is shown and has the focus on its first control.
void verifyWindowFollowsTable(QWidget& window, const card::WindowTable& table);

// Each control, shown, owns every point of its rectangle: the widget that
// mouse events find there is the control or a part of it, never a label
// running over it.
void verifyControlsOwnTheirRectangles(const QWidget& window, std::initializer_list<const QWidget*> controls);

// Return and keypad Enter, sent through the window system, press each button
// while it has the focus, and press no button while `elsewhere` has it. A
// press runs the button's handler: keep a ModalAnswerer alive for what it
// brings up.
void verifyFocusedButtonsTakeEnter(QWidget& window, std::initializer_list<QWidget*> buttons, QWidget& elsewhere);

// The colour drawn at `point` of the window (window coordinates), from a grab
// of the whole window as it is now.
QRgb drawnColour(QWidget& window, QPoint point);

// The glyphs of each label are drawn in `colour`: the darkest colour drawn
// inside the label, to a step or two of smoothing (a small font's strokes
// may nowhere cover a whole pixel).
void verifyTextsDrawnIn(QWidget& window, std::initializer_list<const QWidget*> labels, QColor colour);

// A screen reader finds `label` as what labels `control`.
void verifyLabelledBy(QWidget& control, QWidget& label);

// Desktops find the program: the application's desktop file name is `name`,
// a desktop file of that name lies in `sourceDir` (the one that is
// installed), and the application icon is the program's own drawing.
void verifyDesktopEntryAndIcon(const QString& name, const QString& sourceDir);

// A screen reader names `widget` so, and describes it so.
void verifyAccessibleText(QWidget& widget, const QString& name, const QString& description);

// Whether the window is centred on its screen's available area, to a pixel or two.
bool isCentredOnItsScreen(const QWidget& window);

// For an image file dialog that is up: waits until its file list shows exactly
// `names`, in this order, then moves the selection through them with the
// keyboard, first to last, and returns the text `label` showed at each.
QStringList labelAtEachListedFile(QFileDialog& dialog, const QLabel& label, const QStringList& names);

} // namespace cardtest
