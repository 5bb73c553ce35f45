// The program icons at the icon theme's sizes, as the package installs them:
// each keeps the look of its 32 x 32 pixel drawing, hard-edged, in the
// drawing's own colours, at every size a desktop asks for.

#include <QImage>
#include <QRect>
#include <QSet>
#include <QTest>

#include <cstdlib>

namespace {

struct Program {
    const char* name;
    const char* drawing;
    const char* theme;
};

constexpr Program programs[] = {
    {"tavrin", TAVRIN_DRAWING, TAVRIN_THEME},
    {"quillon", QUILLON_DRAWING, QUILLON_THEME},
};

QImage argb(const QString& file) { return QImage(file).convertToFormat(QImage::Format_ARGB32); }

QSet<QRgb> coloursOf(const QImage& image) {
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) colours.insert(image.pixel(x, y));
    return colours;
}

// The smallest rectangle holding every pixel that is not fully transparent.
QRect drawnArea(const QImage& image) {
    QRect area;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0) area |= QRect(x, y, 1, 1);
    return area;
}

}  // namespace

class ThemeIconTest : public QObject {
    Q_OBJECT

private slots:
    void iconKeepsTheDrawingsLook_data();
    void iconKeepsTheDrawingsLook();
};

void ThemeIconTest::iconKeepsTheDrawingsLook_data() {
    QTest::addColumn<QString>("drawingFile");
    QTest::addColumn<QString>("iconFile");
    QTest::addColumn<int>("size");
    for (const Program& program : programs) {
        for (const QString& size : QStringLiteral(CARD_ICON_SIZES).split(',')) {
            const QString icon = QStringLiteral("%1/%2x%2/apps/%3.png").arg(program.theme, size, program.name);
            QTest::addRow("%s %s", program.name, qPrintable(size)) << program.drawing << icon << size.toInt();
        }
    }
}

void ThemeIconTest::iconKeepsTheDrawingsLook() {
    QFETCH(QString, drawingFile);
    QFETCH(QString, iconFile);
    QFETCH(int, size);
    const QImage drawing = argb(drawingFile);
    const QImage icon = argb(iconFile);
    QCOMPARE(drawing.size(), QSize(32, 32));
    QVERIFY2(!icon.isNull(), qPrintable(iconFile));
    QCOMPARE(icon.size(), QSize(size, size));

    // A smooth scale would blend neighbours into colours the drawing has not,
    // and half-transparent edges.
    const QSet<QRgb> drawingColours = coloursOf(drawing);
    for (const QRgb colour : coloursOf(icon))
        QVERIFY2(drawingColours.contains(colour), qPrintable(QString::number(colour, 16)));

    // Where the size is a whole multiple, every pixel of the drawing becomes one
    // square of its colour, in its own place.
    if (size % 32 == 0) {
        const int scale = size / 32;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                QCOMPARE(icon.pixel(x, y), drawing.pixel(x / scale, y / scale));
    }

    // Smaller or in between, the picture keeps its place and extent: the drawn
    // area scales with the icon, to within a pixel of the sampling.
    const QRect drawn = drawnArea(drawing);
    const QRect expected(drawn.x() * size / 32, drawn.y() * size / 32, drawn.width() * size / 32,
                         drawn.height() * size / 32);
    const QRect seen = drawnArea(icon);
    QVERIFY2(std::abs(seen.left() - expected.left()) <= 1 && std::abs(seen.top() - expected.top()) <= 1 &&
                 std::abs(seen.right() - expected.right()) <= 1 &&
                 std::abs(seen.bottom() - expected.bottom()) <= 1,
             qPrintable(QStringLiteral("drawn area %1,%2 %3x%4, expected about %5,%6 %7x%8")
                            .arg(seen.x()).arg(seen.y()).arg(seen.width()).arg(seen.height())
                            .arg(expected.x()).arg(expected.y()).arg(expected.width()).arg(expected.height())));
}

QTEST_GUILESS_MAIN(ThemeIconTest)
#include "ThemeIconTest.moc"
