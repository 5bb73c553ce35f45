#pragma once
// Quillon's window as a table, free of any toolkit: title, place, size and
// every control, in the order the window declares them.

#include "core/window/WindowTable.h"

const card::WindowTable& quillonWindowTable();
