#pragma once
// The look both main windows share: fixed dialog-style frame with only the
// system menu and close box, fixed client size at a fixed place, button-shadow
// background, and the two fonts of the window tables.
//
// Use, in the window's constructor before it is shown (MainWindow does):
//
//   cardui::applyMainWindowLook(*this, tavrinWindowTable());
//
// The background is the palette's Dark role: Qt on Windows fills that role
// from the system's button-shadow colour, and elsewhere it is the
// style's mid-grey shadow of a button. Fonts ask for "MS Sans Serif" first and
// fall back to sans serifs of about its width.

#include "core/window/WindowTable.h"

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

class QWidget;

namespace cardui {

// A font of the window tables; None gives the window font.
QFont fontOf(card::ControlFont font);
// "MS Sans Serif", 11 pixels high, regular.
QFont windowFont();
// The same family, bold, 16 pixels high.
QFont largeBoldFont();
// Red, green and blue 192 each: the drive field and the writer's panel.
QColor silver();

// The table's title; its place for the window's frame; its client size for
// the area inside it.
void applyMainWindowLook(QWidget& window, const card::WindowTable& table);

// The table's place of a control that has a fixed size.
QRect placeOf(const card::Control& control);
QString textOf(const card::Control& control);
// The control's name, its widget's object name.
QString nameOf(const card::Control& control);

// Tab takes the focus through the table's controls in its tab order (those
// that take the focus at all), and from the last back to the first.
void applyTabOrder(QWidget& window, const card::WindowTable& table);
// What a screen reader says for the table's controls whose own text does not
// say what they are (the table's screen-reader names); nothing on screen changes.
void nameForScreenReaders(QWidget& window, const card::WindowTable& table);

} // namespace cardui
