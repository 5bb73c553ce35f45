#include "core/window/qt/DriveField.h"

#include "core/text/DriveRule.h"
#include "core/window/qt/WindowLook.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QCompleter>
#include <QEvent>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTextDocument>

#include <algorithm>

namespace cardui {
namespace {

constexpr int kItemHeight = card::kDriveListItemHeight;
constexpr int kDescriptionRole = Qt::UserRole + 1;
constexpr int kDescriptionGap = 12;
const QColor kDescriptionGrey(128, 128, 128);

QFont descriptionFont(QFont font) {
    font.setBold(false);
    return font;
}

// Where the description starts: behind the widest letter, the same for every
// row so that the descriptions line up.
int descriptionLeft(const QStyleOptionViewItem& option) {
    return option.fontMetrics.horizontalAdvance(QChar('W')) + kDescriptionGap;
}

// A tooltip would take a line with tags in it for rich text; labels, makes
// and models come from the card and the reader, so a card could dress up the
// line that says which disk a letter is.
QString plainTextTip(const QString& line) { return Qt::convertFromPlainText(line, Qt::WhiteSpaceNoWrap); }

// List items of one fixed height, whatever the style would choose; the
// letter, then in grey the disk it names.
class DriveItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        int width = QStyledItemDelegate::sizeHint(option, index).width();
        const QString description = index.data(kDescriptionRole).toString();
        if (!description.isEmpty()) {
            width = std::max(width, descriptionLeft(option) +
                                        QFontMetrics(descriptionFont(option.font)).horizontalAdvance(description) +
                                        kDescriptionGap);
        }
        return {width, kItemHeight};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        const QString description = index.data(kDescriptionRole).toString();
        if (description.isEmpty()) return;
        painter->save();
        painter->setFont(descriptionFont(option.font));
        const bool selected = option.state.testFlag(QStyle::State_Selected);
        painter->setPen(selected ? option.palette.color(QPalette::HighlightedText) : kDescriptionGrey);
        QRect area = option.rect;
        area.setLeft(area.left() + descriptionLeft(option));
        painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, description);
        painter->restore();
    }
};

} // namespace

QString driveRule(const QString& text) {
    const std::u16string ruled = card::driveRule(
        std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())),
        [](std::u16string_view whole) {
            const QString upper = QLocale().toUpper(
                QString::fromUtf16(whole.data(), static_cast<qsizetype>(whole.size())));
            return std::u16string(reinterpret_cast<const char16_t*>(upper.utf16()), static_cast<std::size_t>(upper.size()));
        });
    return QString::fromUtf16(ruled.data(), static_cast<qsizetype>(ruled.size()));
}

DriveField::DriveField(QWidget* parent) : QComboBox(parent) {
    setObjectName("cbDrive");
    setEditable(true);
    // What the user types is a drive text, never a new list item.
    setInsertPolicy(QComboBox::NoInsert);
    for (const std::u16string& letter : card::driveListItems())
        addItem(QString::fromUtf16(letter.data(), static_cast<qsizetype>(letter.size())));
    setCurrentIndex(findText(QString::fromUtf16(card::kInitialDriveText.data(),
                                                static_cast<qsizetype>(card::kInitialDriveText.size()))));

    completer()->setCaseSensitivity(Qt::CaseInsensitive);
    completer()->setCompletionMode(QCompleter::InlineCompletion);

    setItemDelegate(new DriveItemDelegate(this));
    setFont(largeBoldFont());
    QPalette silverPalette = palette();
    silverPalette.setColor(QPalette::Base, silver());
    silverPalette.setColor(QPalette::Button, silver());
    setPalette(silverPalette);
    resize(card::kDriveFieldWidth, card::kDriveFieldHeight);

    connect(lineEdit(), &QLineEdit::textEdited, this, &DriveField::changedByUser);
    connect(this, &QComboBox::activated, this, &DriveField::changedByUser);
    connect(this, &QComboBox::currentTextChanged, this, &DriveField::refreshDriveDescriptions);
}

DriveField::DriveField(QWidget* parent, const card::Control& row) : DriveField(parent) {
    setObjectName(nameOf(row));
    move(placeOf(row).topLeft());
}

void DriveField::setDriveDescriber(DriveDescriber describer) {
    describer_ = std::move(describer);
    refreshDriveDescriptions();
}

void DriveField::showPopup() {
    refreshDriveDescriptions();
    widenListToDescriptions();
    QComboBox::showPopup();
}

bool DriveField::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) refreshDriveDescriptions();
    return QComboBox::event(event);
}

void DriveField::refreshDriveDescriptions() {
    if (!describer_) return;
    const std::vector<std::string> lines = describer_();
    {
        // The combo box would reset a text being typed when the current
        // item's data changes; the descriptions are no part of the text.
        const QSignalBlocker quietModel(model());
        for (int item = 0; item < count(); ++item) {
            const auto at = static_cast<std::size_t>(item);
            const QString line = at < lines.size() ? QString::fromStdString(lines[at]) : QString();
            setItemData(item, line, kDescriptionRole);
            setItemData(item, line.isEmpty() ? QVariant() : QVariant(plainTextTip(line)), Qt::ToolTipRole);
        }
    }
    view()->viewport()->update();
    describeCurrentLetter();
}

// The field says which disk its letter names; a text that is no letter of
// the list names none.
void DriveField::describeCurrentLetter() {
    const int item = findText(currentText());
    const QString line = item >= 0 ? itemData(item, kDescriptionRole).toString() : QString();
    setToolTip(line.isEmpty() ? QString() : plainTextTip(line));
    setAccessibleDescription(line);
}

// The field is a letter wide; its open list is as wide as the descriptions.
void DriveField::widenListToDescriptions() {
    // The list shows fewer items than there are letters: room for its scroll bar.
    const int content = view()->sizeHintForColumn(0) + 2 * view()->frameWidth() +
                        view()->verticalScrollBar()->sizeHint().width();
    view()->setMinimumWidth(std::max(width(), content));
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
