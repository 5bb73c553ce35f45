// Draws a program's icon at the sizes desktops ask for, from its 32 x 32 pixel
// drawing. Every pixel of the result is a copy of one pixel of the drawing
// (nearest neighbour), never a blend of several: the drawing's hard edges and
// its few colours stay as drawn, where a smooth scale would blur them.
//
//     scalepixelicon DRAWING NAME OUTDIR SIZE...
//
// writes OUTDIR/<SIZE>x<SIZE>/apps/NAME.png for each SIZE, the layout of an
// icon theme.

#include <QDir>
#include <QImage>
#include <QString>

#include <cstdio>
#include <optional>

namespace {

// The drawing's pixel under the centre of the result's pixel (x, y).
QRgb nearestPixel(const QImage& drawing, int size, int x, int y) {
    const auto source = [size](int at, int extent) { return (2 * at + 1) * extent / (2 * size); };
    return drawing.pixel(source(x, drawing.width()), source(y, drawing.height()));
}

QImage scaledPixelIcon(const QImage& drawing, int size) {
    QImage icon(size, size, QImage::Format_ARGB32);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) icon.setPixel(x, y, nearestPixel(drawing, size, x, y));
    return icon;
}

std::optional<int> iconSize(const char* text) {
    bool ok = false;
    const int size = QString::fromLocal8Bit(text).toInt(&ok);
    if (!ok || size < 1 || size > 1024) return std::nullopt;
    return size;
}

bool writeIcon(const QImage& drawing, const QString& name, const QString& outDir, int size) {
    const QString dir = QStringLiteral("%1/%2x%2/apps").arg(outDir).arg(size);
    const QString file = dir + '/' + name + QStringLiteral(".png");
    if (QDir().mkpath(dir) && scaledPixelIcon(drawing, size).save(file, "PNG")) return true;
    std::fprintf(stderr, "scalepixelicon: cannot write %s\n", qPrintable(file));
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: scalepixelicon DRAWING NAME OUTDIR SIZE...\n");
        return 2;
    }
    const QImage drawing = QImage(QString::fromLocal8Bit(argv[1])).convertToFormat(QImage::Format_ARGB32);
    if (drawing.isNull()) {
        std::fprintf(stderr, "scalepixelicon: cannot read the drawing %s\n", argv[1]);
        return 1;
    }
    const QString name = QString::fromLocal8Bit(argv[2]);
    const QString outDir = QString::fromLocal8Bit(argv[3]);
    for (int i = 4; i < argc; ++i) {
        const std::optional<int> size = iconSize(argv[i]);
        if (!size) {
            std::fprintf(stderr, "scalepixelicon: not an icon size: %s\n", argv[i]);
            return 2;
        }
        if (!writeIcon(drawing, name, outDir, *size)) return 1;
    }
    return 0;
}
