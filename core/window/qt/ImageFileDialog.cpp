/*
 * Builds the reader's save dialog and the writer's open dialog from a table row, then shows them.
 * The constructor fixes the mode, suffix and filters once. choosePath() preselects the last
 * confirmed name, centres the dialog on its parent's screen and runs it modally.
 */
#include "core/window/qt/ImageFileDialog.h"

#include "core/image/ImageHeader.h"
#include "core/window/qt/WindowLook.h"

#include <QScreen>
#include <QStyle>

namespace cardui {

QStringList nameFiltersOf(const QString& barSeparated) {
    const QStringList parts = barSeparated.split(u'|');
    QStringList filters;
    // Takes the parts in pairs, so "Image|*.a;*.b|All|*" gives "Image (*.a *.b)" and "All (*)". A
    // trailing description with no pattern after it is dropped.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts).join(u' ');
        filters << parts[i] + " (" + patterns + ")";
    }
    return filters;
}

ImageFileDialog::ImageFileDialog(QWidget* parent, const card::Control& row, Kind kind) : QFileDialog(parent) {
    setObjectName(nameOf(row));
    setOption(QFileDialog::DontUseNativeDialog);
    setDefaultSuffix(card::kImageExtension);
    setSizeGripEnabled(true);
    if (kind == Kind::Save) {
        setAcceptMode(QFileDialog::AcceptSave);
        setOption(QFileDialog::DontConfirmOverwrite);
    } else {
        setAcceptMode(QFileDialog::AcceptOpen);
        setFileMode(QFileDialog::ExistingFile);
    }
    // A row with no text leaves Qt's default filter in place.
    if (row.text.empty()) return;
    setNameFilters(nameFiltersOf(textOf(row)));
    // The user sees the description alone; the pattern only filters.
    setOption(QFileDialog::HideNameFilterDetails);
}

std::optional<QString> ImageFileDialog::choosePath(const QString& lastConfirmed) {
    if (!lastConfirmed.isEmpty()) selectFile(lastConfirmed);
    // The size hint is applied only until the dialog has been resized, so a size the user chose is
    // kept on later calls.
    if (!testAttribute(Qt::WA_Resized)) resize(sizeHint());
    const QWidget* placedBy = parentWidget() ? parentWidget() : this;
    if (const QScreen* screen = placedBy->screen()) {
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen->availableGeometry()));
    }
    setWindowModality(Qt::ApplicationModal);
    if (exec() != QDialog::Accepted) return std::nullopt;
    // value(0) yields an empty string rather than reading past the end when nothing is selected.
    return selectedFiles().value(0);
}

} // namespace cardui
