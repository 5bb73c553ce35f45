#pragma once
// The save dialog of the reader and the open dialog of the writer, from the
// dialog's table row: Qt's own file dialog (the platform's native one reports
// no selection changes and cannot be driven by tests), default extension
// "Kelpt", resizable, the row's filters ("description|pattern|...", shown by
// description alone), shown application-modal and centred on the screen with
// the name confirmed last filled in. Qt's dialog has no read-only check box to
// hide.
//
//   cardui::ImageFileDialog SaveDialog1{this, table.control("SaveDialog1"), cardui::ImageFileDialog::Kind::Save};
//   connect(&SaveDialog1, &QFileDialog::currentChanged, ...); // each change of the selection
//   if (const auto path = SaveDialog1.choosePath(lastConfirmed)) lastConfirmed = *path;

#include "core/window/WindowTable.h"

#include <QFileDialog>
#include <QString>
#include <QStringList>

#include <optional>

namespace cardui {

class ImageFileDialog : public QFileDialog {
public:
    // Save: any name, no question before overwriting. Open: only an existing
    // file.
    enum class Kind { Save, Open };

    ImageFileDialog(QWidget* parent, const card::Control& row, Kind kind);

    // The confirmed full path, or nothing when the user cancelled.
    std::optional<QString> choosePath(const QString& lastConfirmed);
};

// Qt's form of "description|pattern|..." filters: "description (pattern
// pattern ...)" for each pair.
QStringList nameFiltersOf(const QString& barSeparated);

} // namespace cardui
