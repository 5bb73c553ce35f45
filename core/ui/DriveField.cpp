#include "DriveField.h"

#include "WindowLook.h"

#include <QCompleter>
#include <QLineEdit>
#include <QLocale>
#include <QStyledItemDelegate>

namespace cardui {
namespace {

constexpr int kFieldWidth = 49;
constexpr int kFieldHeight = 28;
constexpr int kItemHeight = 20;

// List items of one fixed height, whatever the style would choose.
class FixedHeightItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), kItemHeight};
    }
};

// Length in UTF-16 units of the character starting at `at`, so that a
// character outside the basic plane is never cut in half.
qsizetype characterLength(const QString& text, qsizetype at) {
    const bool pair = at + 1 < text.size() && text[at].isHighSurrogate() && text[at + 1].isLowSurrogate();
    return pair ? 2 : 1;
}

} // namespace

QString driveRule(const QString& text) {
    QString ruled = QLocale().toUpper(text);
    if (ruled.isEmpty()) return ruled;
    const qsizetype second = characterLength(ruled, 0);
    if (second < ruled.size()) ruled.remove(second, characterLength(ruled, second));
    return ruled;
}

DriveField::DriveField(QWidget* parent) : QComboBox(parent) {
    setObjectName("cbDrive");
    setEditable(true);
    // What the user types is a drive text, never a new list item.
    setInsertPolicy(QComboBox::NoInsert);
    for (char letter = 'E'; letter <= 'Z'; ++letter) addItem(QString(QChar(letter)));
    setCurrentIndex(0);

    completer()->setCaseSensitivity(Qt::CaseInsensitive);
    completer()->setCompletionMode(QCompleter::InlineCompletion);

    setItemDelegate(new FixedHeightItemDelegate(this));
    setFont(largeBoldFont());
    QPalette silverPalette = palette();
    silverPalette.setColor(QPalette::Base, silver());
    silverPalette.setColor(QPalette::Button, silver());
    setPalette(silverPalette);
    resize(kFieldWidth, kFieldHeight);

    connect(lineEdit(), &QLineEdit::textEdited, this, &DriveField::changedByUser);
    connect(this, &QComboBox::activated, this, &DriveField::changedByUser);
}

void DriveField::applyDriveRule() {
    const QString ruled = driveRule(currentText());
    if (ruled != currentText()) setEditText(ruled);
    pickItemMatchingText();
}

std::string DriveField::driveText() const { return currentText().toStdString(); }

// Keeps the list's current item on the letter shown, so the arrow keys move on
// from there; a text that is no item leaves the current item as it was.
void DriveField::pickItemMatchingText() {
    const int item = findText(currentText());
    if (item >= 0 && item != currentIndex()) setCurrentIndex(item);
}

} // namespace cardui
