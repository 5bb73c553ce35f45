/*
 * Applies the window's look from its table at construction, and keeps the table so applyTabOrder
 * can use it later.
 */
#include "MainWindow.h"

#include "WindowLook.h"

namespace cardui {

MainWindow::MainWindow(const card::WindowTable& table, QWidget* parent) : QWidget(parent), table_(table) {
    applyMainWindowLook(*this, table);
}

void MainWindow::applyTabOrder() { cardui::applyTabOrder(*this, table_); }

} // namespace cardui
