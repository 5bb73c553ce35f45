#pragma once
// The drive field `cbDrive` of both windows: an editable drop-down with the
// letters E to Z, initial text "E", completing what is typed against its list,
// and the rule that keeps the text to one upper-case letter.
//
// Use: a value member of the window, from its table row; connect the field's
// changedByUser() to the window's `cbDriveChange`, which applies the rule:
//
//   cardui::DriveField cbDrive{this, tavrinWindowTable().control("cbDrive")};
//   connect(&cbDrive, &cardui::DriveField::changedByUser, this, &TForm1::cbDriveChange);
//   cbDrive.applyDriveRule(); // in cbDriveChange
//
// changedByUser() comes once for each change the user makes (typing, deleting,
// pasting, picking an item, arrow keys), never for a text set by the program,
// so applying the rule from it does not run it again. driveText() is what the
// transfers turn into the card's device.
//
// Which disk each letter names is shown in grey behind the letter in the open
// list, as each item's tooltip, and as the field's own tooltip and accessible
// description. The window hands over where that comes from:
//
//   cbDrive.setDriveDescriber([&backend] { return backend.describeDrives(); });
//
// It is asked afresh whenever the list or a tooltip opens, and whenever the
// text changes: cards come and go, and letters move with them.

#include "core/window/WindowTable.h"

#include <QComboBox>
#include <QString>

#include <functional>
#include <string>
#include <vector>

namespace cardui {

// The rule on its own: upper-case the whole text (the locale's upper-casing),
// then, if it is longer than one character, delete the second character once.
QString driveRule(const QString& text);

class DriveField : public QComboBox {
    Q_OBJECT
public:
    explicit DriveField(QWidget* parent = nullptr);
    // Named and placed from its row of the window's table.
    DriveField(QWidget* parent, const card::Control& row);

    // Sets the field's text to the rule's result; a text that is already
    // right is left alone, caret and all.
    void applyDriveRule();
    std::string driveText() const;

    // One line per letter from E on (the disk it names), empty where none.
    using DriveDescriber = std::function<std::vector<std::string>()>;
    void setDriveDescriber(DriveDescriber describer);

    void showPopup() override;

signals:
    void changedByUser();

protected:
    bool event(QEvent* event) override;

private:
    void pickItemMatchingText();
    void refreshDriveDescriptions();
    void describeCurrentLetter();
    void widenListToDescriptions();

    DriveDescriber describer_;
};

} // namespace cardui
