#pragma once
// A one-line label that takes the width of its text whenever the text changes
// (an empty label is one blank wide) and shows the text character for
// character: plain text, never rich text, and no "&" taken as a mnemonic; in
// the window-text colour whatever the background. It takes no mouse events, so
// a control it runs over still takes every click inside its own rectangle.
//
// Use as a value member of the window:
//
//   cardui::FitLabel Label3{this, tavrinWindowTable().control("Label3")};
//   Label3.setFittedText("12 blocks read");
//   Label3.repaintChanged(); // progress shown at once, without an event loop
//
// repaintChanged() repaints, synchronously, only the area that the text
// changes since the last repaint touched: the label and, when it shrank, the
// part of the window it no longer covers.

#include "core/window/WindowTable.h"

#include <QFont>
#include <QLabel>
#include <QPoint>
#include <QRegion>
#include <QString>

namespace cardui {

class FitLabel : public QLabel {
    Q_OBJECT
public:
    explicit FitLabel(QWidget* parent = nullptr);
    // Placed from its row of the window's table.
    FitLabel(QWidget* parent, const card::Control& row);

    // Names the label, gives it its font and place, and fits it to its text.
    void place(const char* name, QPoint at, const QFont& font, const QString& text);
    // The same from the window's table.
    void place(const card::Control& control);
    virtual void setFittedText(const QString& text);
    void repaintChanged();

protected:
    void changeEvent(QEvent* event) override;
    // `area`, in the label's coordinates, is to be repainted by the next
    // repaintChanged().
    void markChanged(const QRect& area);

private:
    void fitToText();

    QRegion changed_;
};

} // namespace cardui
