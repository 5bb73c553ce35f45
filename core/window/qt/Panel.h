#pragma once
// The writer's panel `Panel1`, from its table row: silver, with a raised
// frame and its caption centred (covered by the bar it holds), hidden at
// start. It takes no focus.
//
//   cardui::Panel Panel1{this, quillonWindowTable().control("Panel1")};
//   cardui::ProgressBar ProgressBar1{&Panel1, quillonWindowTable().control("ProgressBar1")};

#include "core/window/WindowTable.h"

#include <QLabel>

namespace cardui {

// A label with a raised frame: a panel shows its caption centred.
class Panel : public QLabel {
public:
    Panel(QWidget* parent, const card::Control& row);
};

} // namespace cardui
