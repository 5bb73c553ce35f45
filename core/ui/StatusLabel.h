#pragma once
// The status label that the card dump rewrites after every block ("12 blocks
// read"), each time put on the screen at once. A count in front of the same
// words keeps its place while its number of digits stays the same, so only
// the digits that changed are painted and sent to the screen, drawn from
// glyphs laid out once for that number of digits. Any other change goes the
// way of every FitLabel (one layout of the whole text, the label refitted).
//
// What is drawn is the same, pixel for pixel, as FitLabel draws: each layout
// is checked once against FitLabel's own drawing, with every digit pair and
// every digit in front of the words, and not used where anything differs.
//
//   cardui::StatusLabel Label3{this};
//   Label3.place("Label3", {216, 56}, cardui::largeBoldFont(), "");
//   Label3.setFittedText("12 blocks read");
//   Label3.repaintChanged(); // at once: the digits "12" alone, the next time

#include "FitLabel.h"

#include <QGlyphRun>
#include <QPainter>
#include <QList>
#include <QPointF>
#include <QString>

#include <array>
#include <optional>

namespace cardui {

class StatusLabel : public FitLabel {
    Q_OBJECT
public:
    explicit StatusLabel(QWidget* parent = nullptr);

    void setFittedText(const QString& text) override;

    // Whether the text shown is drawn from the label's own laid-out glyphs,
    // so that a new count with as many digits paints those digits alone.
    bool drawsCountFromLaidOutGlyphs() const { return layout_.has_value(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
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
        QGlyphRun run;
    };

    std::optional<CountLayout> layOutCount(const QString& text) const;
    bool drawsLikeFitLabel(const CountLayout& layout);
    void drawGlyphs(QPainter& painter, const CountLayout& layout) const;
    void setDigitGlyphs(CountLayout& layout, const QString& text) const;
    bool glyphsShow(const QString& text) const;
    QRect changedDigitsArea(const QString& before, const QString& after) const;

    std::optional<CountLayout> layout_;
    bool drawingAsFitLabel_ = false;
};

} // namespace cardui
