#pragma once
// The writer's bar `ProgressBar1` inside its panel, from its table row: range
// 0 to 100, position 0, no text, filled continuously (Fusion's bar) whatever
// style the rest of the window has.
//
//   cardui::ProgressBar ProgressBar1{&Panel1, quillonWindowTable().control("ProgressBar1")};
//   ProgressBar1.setValueUndrawn(40); // kept, not painted
//   ProgressBar1.drawChanged();       // painted at once, when it shows differently

#include "core/window/WindowTable.h"

#include <QProgressBar>
#include <QStyle>

#include <memory>

namespace cardui {

namespace detail {
// A widget does not own the style it is given: held by a base that comes
// before the bar, the style is made before the bar and outlives it.
struct OwnStyle {
    OwnStyle();
    std::unique_ptr<QStyle> barStyle;
};
} // namespace detail

class ProgressBar : private detail::OwnStyle, public QProgressBar {
public:
    ProgressBar(QWidget* panel, const card::Control& row);

    // Takes the position without painting it, where setValue() would paint
    // at once: a fast card's steps come faster than the screen's frames.
    void setValueUndrawn(int value);
    // Paints at once what setValueUndrawn() changed since the bar was last painted.
    void drawChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool undrawn_ = false;
};

} // namespace cardui
