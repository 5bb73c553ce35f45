/*
 * Answers a window's questions of its control table by searching the rows in declaration order.
 * controlId() and label-named screenReaderName() go through control(), so an unknown name throws
 * out_of_range there too. With duplicate names, control() finds the first row.
 */
#include "core/window/WindowTable.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace card {

const Control& WindowTable::control(std::string_view name) const {
    const auto found = std::find_if(controls.begin(), controls.end(), [&](const Control& c) { return c.name == name; });
    // A name missing from the table is a slip in the window's code, not a
    // condition of the user's making.
    if (found == controls.end()) throw std::out_of_range("no control " + std::string(name) + " in the window's table");
    return *found;
}

std::vector<std::string_view> WindowTable::tabOrder() const {
    std::vector<const Control*> tabbed;
    for (const Control& c : controls) {
        if (c.tabPosition >= 0) tabbed.push_back(&c);
    }
    std::sort(tabbed.begin(), tabbed.end(), [](const Control* a, const Control* b) { return a->tabPosition < b->tabPosition; });
    std::vector<std::string_view> names;
    for (const Control* c : tabbed) names.push_back(c->name);
    return names;
}

std::string_view WindowTable::screenReaderName(const ScreenReaderName& named) const {
    if (named.label.empty()) return named.name;
    std::string_view text = control(named.label).text;
    // Trims trailing blanks only: "Drive:  " gives "Drive:", and all blanks give an empty name.
    const auto end = text.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

int WindowTable::controlId(std::string_view name) const {
    // The row's offset from the table's start, so the third row, at index 2, gets 102.
    return kFirstControlId + static_cast<int>(&control(name) - controls.data());
}

} // namespace card
