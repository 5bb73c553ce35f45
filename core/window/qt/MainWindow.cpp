/*
 * Applies the table's look at construction. applyTabOrder() must come after every control exists,
 * because it orders and names them.
 */
#include "core/window/qt/MainWindow.h"

#include "core/window/qt/WindowLook.h"

namespace cardui {

MainWindow::MainWindow(const card::WindowTable& table, QWidget* parent) : QWidget(parent), table_(table) {
    applyMainWindowLook(*this, table);
}

void MainWindow::applyTabOrder() {
    cardui::applyTabOrder(*this, table_);
    nameForScreenReaders(*this, table_);
}

} // namespace cardui
