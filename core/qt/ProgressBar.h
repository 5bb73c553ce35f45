#pragma once
// The writer's bar `ProgressBar1` inside its panel, from its table row: range
// 0 to 100, position 0, no text, filled continuously (Fusion's bar) whatever
// style the rest of the window has.
//
//   cardui::ProgressBar ProgressBar1{&Panel1, quillonWindowTable().control("ProgressBar1")};
//   ProgressBar1.setValue(40); // repaints itself, at once, when it shows differently

#include "WindowTable.h"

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
};

} // namespace cardui
