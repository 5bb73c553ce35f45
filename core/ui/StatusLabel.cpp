#include "StatusLabel.h"

#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QStyleOption>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace cardui {
namespace {

qsizetype leadingDigits(const QString& text) {
    qsizetype digits = 0;
    while (digits < text.size() && text[digits] >= u'0' && text[digits] <= u'9') ++digits;
    return digits;
}

// Every pair of digits once, "0010203...": if these are laid out one advance
// apart, no pair of digits is kerned or shaped together.
QString everyDigitPair() {
    // The de Bruijn sequence of order two over the ten digits.
    QString pairs;
    for (char first = '0'; first <= '9'; ++first) {
        pairs += QChar(first);
        for (char second = static_cast<char>(first + 1); second <= '9'; ++second) {
            pairs += QChar(first);
            pairs += QChar(second);
        }
    }
    return pairs + '0';
}

// The one glyph run of `text` on one line, as a label draws it: left to right,
// unwrapped; none when the text needs more than one run.
std::optional<QGlyphRun> oneRunOf(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::ManualWrap);
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1e6);
    line.setPosition({0, 0});
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.size() != 1 || runs[0].glyphIndexes().size() != text.size()) return std::nullopt;
    return runs[0];
}

bool near(qreal a, qreal b) { return std::abs(a - b) < 1e-6; }

// Whether the run's first `count` glyphs stand one `advance` apart from `x`.
bool evenlySpaced(const QGlyphRun& run, qsizetype count, qreal x, qreal advance) {
    const QList<QPointF> positions = run.positions();
    for (qsizetype i = 0; i < count; ++i) {
        if (!near(positions[i].x(), x + static_cast<qreal>(i) * advance) || !near(positions[i].y(), positions[0].y()))
            return false;
    }
    return true;
}

} // namespace

StatusLabel::StatusLabel(QWidget* parent) : FitLabel(parent) {}

void StatusLabel::setFittedText(const QString& text) {
    if (text == this->text()) return;
    const bool sameShape = layout_ && leadingDigits(text) == layout_->digits && text.size() == this->text().size() &&
                           QStringView(text).sliced(layout_->digits) == layout_->words;
    if (sameShape) {
        markChanged(changedDigitsArea(this->text(), text));
        // The label's place and width stay; only the digits are to be painted.
        // QLabel::setText() would have the whole label painted.
        setAttribute(Qt::WA_UpdatesDisabled, true);
        setText(text);
        setAttribute(Qt::WA_UpdatesDisabled, false);
        setDigitGlyphs(*layout_, text);
        return;
    }
    FitLabel::setFittedText(text);
    layout_ = layOutCount(text);
    if (layout_ && !drawsLikeFitLabel(*layout_)) layout_.reset();
}

std::optional<StatusLabel::CountLayout> StatusLabel::layOutCount(const QString& text) const {
    const qsizetype digits = leadingDigits(text);
    if (digits == 0) return std::nullopt;
    const std::optional<QGlyphRun> whole = oneRunOf(text, font());
    const QString pairs = everyDigitPair();
    const std::optional<QGlyphRun> paired = oneRunOf(pairs, font());
    if (!whole || !paired) return std::nullopt;

    CountLayout layout;
    layout.words = text.sliced(digits);
    layout.digits = digits;
    const QRawFont rawFont = whole->rawFont();
    const QList<quint32> digitGlyphs = rawFont.glyphIndexesForString("0123456789");
    if (digitGlyphs.size() != 10 || digitGlyphs.contains(0)) return std::nullopt;
    std::copy(digitGlyphs.begin(), digitGlyphs.end(), layout.digitGlyphs.begin());

    // All digits one advance wide, and no pair of them kerned.
    const QList<QPointF> pairPositions = paired->positions();
    layout.digitAdvance = pairPositions[1].x() - pairPositions[0].x();
    if (!evenlySpaced(*paired, pairs.size(), pairPositions[0].x(), layout.digitAdvance)) return std::nullopt;
    for (qsizetype i = 0; i < pairs.size(); ++i) {
        if (paired->glyphIndexes()[i] != layout.digitGlyphs[pairs[i].unicode() - u'0']) return std::nullopt;
    }
    const QList<QPointF> positions = whole->positions();
    layout.firstDigitX = positions[0].x();
    if (!evenlySpaced(*whole, digits, layout.firstDigitX, layout.digitAdvance)) return std::nullopt;

    // The words stand where they stand whichever digit comes last.
    const QList<quint32> wordGlyphs = whole->glyphIndexes().sliced(digits);
    const qreal shift = static_cast<qreal>(digits - 1) * layout.digitAdvance;
    for (char digit = '0'; digit <= '9'; ++digit) {
        const std::optional<QGlyphRun> behind = oneRunOf(QChar(digit) + layout.words, font());
        if (!behind || behind->glyphIndexes().sliced(1) != wordGlyphs) return std::nullopt;
        const QList<QPointF> behindPositions = behind->positions();
        for (qsizetype i = 0; i < wordGlyphs.size(); ++i) {
            if (!near(behindPositions[i + 1].x() + shift, positions[digits + i].x())) return std::nullopt;
        }
    }

    qreal inkLeft = 0;
    qreal inkRight = 0;
    for (const quint32 glyph : layout.digitGlyphs) {
        const QRectF ink = rawFont.boundingRect(glyph);
        inkLeft = std::min(inkLeft, ink.left());
        inkRight = std::max(inkRight, ink.right() - layout.digitAdvance);
    }
    // A pixel more each side for smoothing.
    layout.inkLeft = static_cast<int>(std::floor(inkLeft)) - 1;
    layout.inkRight = static_cast<int>(std::ceil(inkRight)) + 1;

    // Vertically centred as a label centres its one line.
    const qreal lineHeight = QFontMetricsF(font()).ascent() + QFontMetricsF(font()).descent();
    layout.origin = {0, (height() - lineHeight) / 2};
    layout.run = *whole;
    return layout;
}

// Draws the label both ways, on its own background at the screen's pixel
// ratio, and compares.
bool StatusLabel::drawsLikeFitLabel(const CountLayout& layout) {
    const QColor background =
        parentWidget() ? parentWidget()->palette().color(parentWidget()->backgroundRole()) : Qt::white;
    const qreal ratio = devicePixelRatioF();
    const auto blank = [&] {
        QImage image((QSizeF(size()) * ratio).toSize(), QImage::Format_RGB32);
        image.setDevicePixelRatio(ratio);
        image.fill(background);
        return image;
    };
    QImage asFitLabel = blank();
    drawingAsFitLabel_ = true;
    render(&asFitLabel, {}, {}, {});
    drawingAsFitLabel_ = false;

    QImage fromGlyphs = blank();
    QPainter painter(&fromGlyphs);
    drawGlyphs(painter, layout);
    painter.end();
    return asFitLabel == fromGlyphs;
}

// In the pen QLabel draws its text with.
void StatusLabel::drawGlyphs(QPainter& painter, const CountLayout& layout) const {
    QStyleOption option;
    option.initFrom(this);
    painter.setPen(QPen(option.palette.brush(foregroundRole()), 1));
    painter.drawGlyphRun(layout.origin, layout.run);
}

void StatusLabel::setDigitGlyphs(CountLayout& layout, const QString& text) const {
    QList<quint32> glyphs = layout.run.glyphIndexes();
    for (qsizetype i = 0; i < layout.digits; ++i) glyphs[i] = layout.digitGlyphs[text[i].unicode() - u'0'];
    layout.run.setGlyphIndexes(glyphs);
}

QRect StatusLabel::changedDigitsArea(const QString& before, const QString& after) const {
    qsizetype first = 0;
    while (before[first] == after[first]) ++first;
    qsizetype last = layout_->digits - 1;
    while (before[last] == after[last]) --last;
    const qreal cellsFrom = layout_->origin.x() + layout_->firstDigitX;
    const int left = static_cast<int>(std::floor(cellsFrom + static_cast<qreal>(first) * layout_->digitAdvance));
    const int right = static_cast<int>(std::ceil(cellsFrom + static_cast<qreal>(last + 1) * layout_->digitAdvance));
    return QRect(QPoint(left + layout_->inkLeft, 0), QPoint(right + layout_->inkRight - 1, height() - 1)) & rect();
}

// Text set past setFittedText() (QLabel::setText) is drawn as FitLabel draws it.
bool StatusLabel::glyphsShow(const QString& text) const {
    if (text.size() != layout_->digits + layout_->words.size()) return false;
    if (QStringView(text).sliced(layout_->digits) != layout_->words) return false;
    const QList<quint32> glyphs = layout_->run.glyphIndexes();
    for (qsizetype i = 0; i < layout_->digits; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9' || glyphs[i] != layout_->digitGlyphs[c - u'0']) return false;
    }
    return true;
}

void StatusLabel::paintEvent(QPaintEvent* event) {
    if (!layout_ || drawingAsFitLabel_ || !glyphsShow(text())) {
        FitLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    drawGlyphs(painter, *layout_);
}

void StatusLabel::changeEvent(QEvent* event) {
    FitLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) layout_.reset();
}

} // namespace cardui
