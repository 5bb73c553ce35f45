#pragma once
// The status label that the card dump rewrites after every block ("12 blocks
// read"), each time put on the screen at once. A count in front of the same
// words keeps its place while its number of digits stays the same, so only
// the digits that changed are painted and sent to the screen, drawn from
// glyphs laid out once for that number of digits: only the glyphs whose ink
// reaches into the changed cells are drawn. Where the window behind the label
// is one flat colour, the label fills its own background, so that the window
// is not painted under the digits. Any other change goes the way of every
// FitLabel (one layout of the whole text, the label refitted).
//
// What is drawn is the same, pixel for pixel, as FitLabel draws: each layout
// is checked once against FitLabel's own drawing, with every digit pair and
// every digit in front of the words, and not used where anything differs.
//
//   cardui::StatusLabel Label3{this, tavrinWindowTable().control("Label3")};
//   Label3.setFittedText("12 blocks read");
//   Label3.repaintChanged(); // at once: the digits "12" alone, the next time

#include "core/window/qt/FitLabel.h"

#include <QColor>
#include <QGlyphRun>
#include <QPainter>
#include <QPointF>
#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace cardui {

class StatusLabel : public FitLabel {
    Q_OBJECT
public:
    explicit StatusLabel(QWidget* parent = nullptr);
    // Placed from its row of the window's table.
    StatusLabel(QWidget* parent, const card::Control& row);

    void setFittedText(const QString& text) override;

    // Whether the text shown is drawn from the label's own laid-out glyphs,
    // so that a new count with as many digits paints those digits alone.
    bool drawsCountFromLaidOutGlyphs() const { return layout_.has_value(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // From where to where, left to right in the label, a glyph's ink may
    // reach.
    struct InkSpan {
        qreal left = 0;
        qreal right = 0;
    };

    // The glyphs of "<digits><words>" for one number of digits and one text
    // after them, ready to draw: the digits' glyphs are swapped per count.
    struct CountLayout {
        QString words;
        qsizetype digits = 0;
        std::array<quint32, 10> digitGlyphs{};
        qreal digitAdvance = 0;
        qreal firstDigitX = 0;
        // How far a digit's ink reaches left of its cell and right of its
        // advance, in whole pixels: the area repainted for a changed digit.
        int inkLeft = 0;
        int inkRight = 0;
        QPointF origin;
        // The run's font and flags; its glyphs and positions are those below,
        // the whole run or a stretch of it.
        QGlyphRun run;
        std::vector<quint32> glyphs;
        std::vector<QPointF> positions;
        std::vector<InkSpan> ink; // in a digit's place, of every digit
    };

    std::optional<CountLayout> layOutCount(const QString& text) const;
    bool drawsLikeFitLabel(CountLayout& layout);
    std::optional<QColor> flatColourBehind() const;
    void paintOwnBackground(const std::optional<QColor>& colour);
    void drawGlyphs(QPainter& painter, CountLayout& layout, const QRect& area) const;
    void setDigitGlyphs(CountLayout& layout, const QString& text) const;
    bool glyphsShow(const QString& text) const;
    QRect changedDigitsArea(const QString& before, const QString& after) const;
    void forgetLayout();

    std::optional<CountLayout> layout_;
    // The window's colour behind the label, while the label fills its own
    // background with it.
    std::optional<QColor> background_;
    bool drawingAsFitLabel_ = false;
};

} // namespace cardui
