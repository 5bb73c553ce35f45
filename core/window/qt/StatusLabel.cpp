#include "core/window/qt/StatusLabel.h"

#include <QEvent>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QRawFont>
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

// How far smoothing may ink beyond a glyph's outline, in pixels, with room to
// spare: a glyph this near to the area painted is drawn.
constexpr qreal kSmoothingReach = 2;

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

// Placed here, not by FitLabel's constructor, so that the text goes through
// this label's own setFittedText().
StatusLabel::StatusLabel(QWidget* parent, const card::Control& row) : FitLabel(parent) { place(row); }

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
    // Drawn on the window again while the new text is laid out and checked.
    forgetLayout();
    FitLabel::setFittedText(text);
    layout_ = layOutCount(text);
    if (layout_ && !drawsLikeFitLabel(*layout_)) layout_.reset();
    if (layout_) paintOwnBackground(flatColourBehind());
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
    // A run's glyph runs are decorated along the glyphs drawn, which is not
    // the line a label draws under or through its whole text.
    if (whole->underline() || whole->overline() || whole->strikeOut()) return std::nullopt;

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

    // The outline of any digit, from its origin.
    QRectF digitInk;
    for (const quint32 glyph : layout.digitGlyphs) digitInk |= rawFont.boundingRect(glyph);
    // A pixel more each side for smoothing.
    layout.inkLeft = static_cast<int>(std::floor(std::min<qreal>(digitInk.left(), 0))) - 1;
    layout.inkRight = static_cast<int>(std::ceil(std::max<qreal>(digitInk.right() - layout.digitAdvance, 0))) + 1;

    // Vertically centred as a label centres its one line.
    const qreal lineHeight = QFontMetricsF(font()).ascent() + QFontMetricsF(font()).descent();
    layout.origin = {0, (height() - lineHeight) / 2};
    layout.run = *whole;
    const QList<quint32> glyphs = whole->glyphIndexes();
    layout.glyphs.assign(glyphs.begin(), glyphs.end());
    layout.positions.assign(positions.begin(), positions.end());
    for (qsizetype i = 0; i < glyphs.size(); ++i) {
        const QRectF ink = i < digits ? digitInk : rawFont.boundingRect(glyphs[i]);
        const qreal x = layout.origin.x() + positions[i].x();
        layout.ink.push_back({x + ink.left(), x + ink.right()});
    }
    return layout;
}

// Draws the label both ways, on its own background at the screen's pixel
// ratio, and compares.
bool StatusLabel::drawsLikeFitLabel(CountLayout& layout) {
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
    drawGlyphs(painter, layout, rect());
    painter.end();
    return asFitLabel == fromGlyphs;
}

// What the window paints behind the label, when that is one colour all over
// and no control lies beneath the label.
std::optional<QColor> StatusLabel::flatColourBehind() const {
    QWidget* window = parentWidget();
    if (!window || size().isEmpty()) return std::nullopt;
    for (const QObject* child : window->children()) {
        if (child == this) break;
        const auto* beneath = qobject_cast<const QWidget*>(child);
        if (beneath && !beneath->isWindow() && beneath->geometry().intersects(geometry())) return std::nullopt;
    }
    // Painted on black and on white: whatever the window leaves unpainted or
    // blends with what lies behind it shows as a difference. A window of its
    // own fills its background whatever its settings, as on the screen.
    const qreal ratio = devicePixelRatioF();
    const QWidget::RenderFlags asOnScreen =
        window->isWindow() ? QWidget::DrawWindowBackground : QWidget::RenderFlags();
    const auto paintedBehind = [&](const QColor& under) {
        QImage image((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(under);
        window->render(&image, {}, QRegion(geometry()), asOnScreen);
        return image;
    };
    const QImage behind = paintedBehind(Qt::black);
    if (behind != paintedBehind(Qt::white)) return std::nullopt;
    const QRgb colour = behind.pixel(0, 0);
    for (int y = 0; y < behind.height(); ++y) {
        for (int x = 0; x < behind.width(); ++x) {
            if (behind.pixel(x, y) != colour) return std::nullopt;
        }
    }
    return QColor::fromRgb(colour);
}

// Qt paints nothing behind a label that paints all of itself.
void StatusLabel::paintOwnBackground(const std::optional<QColor>& colour) {
    background_ = colour;
    setAttribute(Qt::WA_OpaquePaintEvent, colour.has_value());
}

// In the pen QLabel draws its text with; only the glyphs whose ink may reach
// into `area`, as the painter's clip would leave nothing of the others.
void StatusLabel::drawGlyphs(QPainter& painter, CountLayout& layout, const QRect& area) const {
    const auto reaches = [&](const InkSpan& ink) {
        return ink.right + kSmoothingReach > area.left() && ink.left - kSmoothingReach < area.right() + 1;
    };
    const auto first = std::find_if(layout.ink.begin(), layout.ink.end(), reaches);
    if (first == layout.ink.end()) return;
    const auto last = std::find_if(layout.ink.rbegin(), layout.ink.rend(), reaches).base();
    const auto from = first - layout.ink.begin();
    layout.run.setRawData(layout.glyphs.data() + from, layout.positions.data() + from,
                          static_cast<int>(last - first));

    // palette() is in the colour group of the widget's state, as the style
    // option's palette QLabel draws with.
    painter.setPen(QPen(palette().brush(foregroundRole()), 1));
    painter.drawGlyphRun(layout.origin, layout.run);
}

void StatusLabel::setDigitGlyphs(CountLayout& layout, const QString& text) const {
    for (qsizetype i = 0; i < layout.digits; ++i)
        layout.glyphs[static_cast<std::size_t>(i)] = layout.digitGlyphs[text[i].unicode() - u'0'];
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
    for (qsizetype i = 0; i < layout_->digits; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9' || layout_->glyphs[static_cast<std::size_t>(i)] != layout_->digitGlyphs[c - u'0'])
            return false;
    }
    return true;
}

void StatusLabel::forgetLayout() {
    layout_.reset();
    paintOwnBackground(std::nullopt);
}

void StatusLabel::paintEvent(QPaintEvent* event) {
    const bool fromGlyphs = layout_ && !drawingAsFitLabel_ && glyphsShow(text());
    if (!fromGlyphs && !background_) {
        FitLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    if (background_) painter.fillRect(event->rect(), *background_);
    if (fromGlyphs) {
        drawGlyphs(painter, *layout_, event->rect());
        return;
    }
    painter.end();
    FitLabel::paintEvent(event);
}

void StatusLabel::changeEvent(QEvent* event) {
    FitLabel::changeEvent(event);
    // The glyphs, or the colours, that the layout was made and checked with.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) forgetLayout();
}

} // namespace cardui
