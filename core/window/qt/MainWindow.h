#pragma once
// The main window both Qt programs share, made from a window's table before
// any of its controls: the table's title, place and client size, the fixed
// dialog-style frame, the colours and the window font (WindowLook.h). The
// program's window derives from it and makes its controls from the table's
// rows; once they are all made, the tab order follows the table.
//
//   class TForm1 : public cardui::MainWindow, public TavrinView { ... };
//   TForm1::TForm1(...) : MainWindow(tavrinWindowTable()), btStart(this, tavrinWindowTable().control("btStart")), ...
//   {
//       applyTabOrder();
//   }

#include "core/window/WindowTable.h"

#include <QWidget>

namespace cardui {

class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(const card::WindowTable& table, QWidget* parent = nullptr);

protected:
    // Tab takes the focus through the table's controls in its tab order, and a
    // screen reader says the names the table gives the controls.
    void applyTabOrder();

private:
    const card::WindowTable& table_;
};

} // namespace cardui
