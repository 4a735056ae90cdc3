#include "app/features/conversations/presentation/screens/conversations/tile_painting.h"

#include "app/features/conversations/presentation/screens/conversations/conversations_icons.h"

#include <QApplication>
#include <QPainter>
#include <QTest>

#include <algorithm>
#include <cstdlib>

using namespace zorva;

namespace {

// An avatar painted at `offset` into a transparent image of 80 x 80 logical pixels at `dpr`.
QImage paintedAvatar(QPointF offset, qreal dpr, const QColor& accent, const QString& letter, char32_t glyph, bool glow)
{
    QImage image(QSize(80, 80) * int(dpr), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter p(&image);
    tile_painting::paintAvatar(p, QRectF(offset, QSizeF(48, 48)), accent, letter, glyph, glow);
    return image;
}

int largestDifference(const QImage& a, const QImage& b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return largest;
}

}  // namespace

// Avatars on whole pixels are drawn once and copied; the copy must land exactly where drawing
// lands, glow included, at every scale.
class TilePaintingTest : public QObject {
    Q_OBJECT
private slots:
    void avatarCopyMatchesDrawing_data()
    {
        QTest::addColumn<qreal>("dpr");
        QTest::addColumn<QColor>("accent");
        QTest::addColumn<QString>("letter");
        QTest::addColumn<uint>("glyph");
        QTest::addColumn<bool>("glow");
        QTest::newRow("letter with glow") << qreal(1) << QColor(0x1e, 0x88, 0xe5) << QStringLiteral("A") << 0u << true;
        QTest::newRow("light accent") << qreal(1) << QColor(0xff, 0xeb, 0x3b) << QStringLiteral("Z") << 0u << true;
        QTest::newRow("glyph without glow")
            << qreal(1) << QColor(0x8e, 0x24, 0xaa) << QString() << uint(conversations_icons::sparkle) << false;
        QTest::newRow("twice the pixels") << qreal(2) << QColor(0x43, 0xa0, 0x47) << QStringLiteral("B") << 0u << true;
    }
    void avatarCopyMatchesDrawing()
    {
        QFETCH(qreal, dpr);
        QFETCH(QColor, accent);
        QFETCH(QString, letter);
        QFETCH(uint, glyph);
        QFETCH(bool, glow);
        // Twice through the copy (drawn, then taken from what was kept), and once drawn directly:
        // a box a thousandth of a pixel off the grid is never copied.
        const QImage first = paintedAvatar(QPointF(16, 16), dpr, accent, letter, glyph, glow);
        const QImage again = paintedAvatar(QPointF(16, 16), dpr, accent, letter, glyph, glow);
        const QImage drawn = paintedAvatar(QPointF(16.001, 16.001), dpr, accent, letter, glyph, glow);
        QCOMPARE(again, first);
        // Rounding of the blends and the thousandth alone: a copy one pixel off differs by over 100
        // at the ring's edges.
        QVERIFY2(largestDifference(first, drawn) <= 8, qPrintable(QString::number(largestDifference(first, drawn))));
        // Something was painted, glow reaching past the box.
        QVERIFY(first.pixelColor(QPoint(40, 40) * int(dpr)).alpha() > 0);
        if (glow)
            QVERIFY(first.pixelColor(QPoint(14, 40) * int(dpr)).alpha() > 0);
    }
};

QTEST_MAIN(TilePaintingTest)
#include "tile_painting_test.moc"
