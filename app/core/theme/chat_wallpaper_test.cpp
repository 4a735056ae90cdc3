/*
 * Checks the palette table, the glyph grid and the painted pixels against values worked out
 * independently of the painter. The palettes are compared with a second copy of the table, so a
 * change to a colour, glyph or position must be made in both places. Grid tests call the static
 * grid() without painting, while the gradient test paints for real and samples a point that no
 * glyph reaches.
 */
#include "app/core/theme/app_colors.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/chat_wallpaper_painter.h"
#include "app/core/theme/chat_wallpaper_palette.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <cmath>

using namespace zorva;

class ChatWallpaperTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { AppFonts::ensureLoaded(); }
    void palettesInPickerOrder_data();
    void palettesInPickerOrder();
    void paletteLookupIsExact();
    void gridForFixedSize();
    void gridReachesBeyondEveryEdge();
    void paintsGradientUnderVeil();
    void repaintsOnlyForAnotherPaletteOrBrightness();
};

void ChatWallpaperTest::palettesInPickerOrder_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("id");
    QTest::addColumn<quint32>("c0");
    QTest::addColumn<quint32>("c1");
    QTest::addColumn<quint32>("c2");
    // QTest insists that each value has exactly its column's type, and char32_t is a distinct
    // type, hence the uint() around the glyphs.
    QTest::addColumn<uint>("icon");
    QTest::newRow("ocean") << 0 << "pat_ocean" << 0xFF0EA5E9u << 0xFF2563EBu << 0xFF7C3AEDu
                           << uint(MaterialIcons::bubbleChart);
    QTest::newRow("sunset") << 1 << "pat_sunset" << 0xFFF97316u << 0xFFEC4899u << 0xFF8B5CF6u
                            << uint(MaterialIcons::wbTwilight);
    QTest::newRow("forest") << 2 << "pat_forest" << 0xFF059669u << 0xFF065F46u << 0xFF0E7490u
                            << uint(MaterialIcons::eco);
    QTest::newRow("aurora") << 3 << "pat_aurora" << 0xFF22D3EEu << 0xFFA855F7u << 0xFFEC4899u
                            << uint(MaterialIcons::star);
    QTest::newRow("rose") << 4 << "pat_rose" << 0xFFFB7185u << 0xFFE11D48u << 0xFF7C2D12u
                          << uint(MaterialIcons::favorite);
    QTest::newRow("midnight") << 5 << "pat_midnight" << 0xFF1E3A8Au << 0xFF312E81u << 0xFF581C87u
                              << uint(MaterialIcons::nightlightRound);
    QTest::newRow("mint") << 6 << "pat_mint" << 0xFF10B981u << 0xFF22D3EEu << 0xFF3B82F6u << uint(MaterialIcons::eco);
    QTest::newRow("peach") << 7 << "pat_peach" << 0xFFFBBF24u << 0xFFFB923Cu << 0xFFEC4899u
                           << uint(MaterialIcons::wbSunny);
}

void ChatWallpaperTest::palettesInPickerOrder()
{
    QFETCH(int, index);
    QFETCH(QString, id);
    QFETCH(quint32, c0);
    QFETCH(quint32, c1);
    QFETCH(quint32, c2);
    QFETCH(uint, icon);
    // Looked up by position, not by id, so a reordered table fails.
    const auto& p = chatWallpaperPalettes()[index];
    QCOMPARE(p.idString(), id);
    QCOMPARE(p.colors[0], c0);
    QCOMPARE(p.colors[1], c1);
    QCOMPARE(p.colors[2], c2);
    QCOMPARE(uint(p.icon), icon);
    // The table leaves both sizes out, so these are the struct's defaults. The grid() defaults
    // repeat the same numbers.
    QCOMPARE(p.iconSize, 28.0);
    QCOMPARE(p.spacing, 56.0);
}

void ChatWallpaperTest::paletteLookupIsExact()
{
    // Compares addresses: the lookup must return the table's own entry, not an equal copy.
    QCOMPARE(paletteById(QStringLiteral("pat_rose")), &chatWallpaperPalettes()[4]);
    QCOMPARE(paletteById(QStringLiteral("pat_unknown")), nullptr);
    QCOMPARE(paletteById(QStringLiteral("PAT_ROSE")), nullptr);
    // A null string matches no entry, since every id in the table has text.
    QCOMPARE(paletteById(QString()), nullptr);
}

void ChatWallpaperTest::gridForFixedSize()
{
    // 200 x 100: rows at y = -28, 22.4, 72.8, 123.2; even rows start at x = -28, odd ones at 0.
    const auto grid = ChatWallpaperPainter::grid(QSizeF(200, 100));
    // Four rows of five. Even rows run from -28 to 196 and odd ones from 0 to 224; the next
    // column, at 252 or 280, is past the limit of 200 + 28. The next row, at 173.6, is past 100 +
    // 28.
    QCOMPARE(grid.size(), std::size_t(20));
    const qreal rowY[] = {-28, 22.4, 72.8, 123.2};
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 5; ++col) {
            // Glyphs are stored row by row, so five entries are skipped per row.
            const auto& g = grid[row * 5 + col];
            const qreal x = (row % 2 ? 0 : -28) + 56 * col;
            QVERIFY2(std::abs(g.topLeft.x() - x) < 1e-9 && std::abs(g.topLeft.y() - rowY[row]) < 1e-9,
                     qPrintable(QStringLiteral("row %1 col %2").arg(row).arg(col)));
        }
    }
    // Angles: 0.4 sin((13x + 7y) / 100).
    QVERIFY(std::abs(grid[0].angle - 0.252507) < 1e-5);  // (-28, -28)
    // 7 * 22.4 / 100 is 1.568, just short of a quarter turn in radians, so the lean is almost at
    // its maximum of 0.4.
    QVERIFY(std::abs(grid[5].angle - 0.399999) < 1e-5);  // (0, 22.4)
    QVERIFY(std::abs(grid[6].angle - 0.4 * std::sin((13 * 56 + 7 * 22.4) * 0.01)) < 1e-12);
    // Row 3, column 4: x is 4 * 56 and y is -28 + 3 * 50.4.
    QCOMPARE(grid.back().topLeft, QPointF(224, 123.2));
}

void ChatWallpaperTest::gridReachesBeyondEveryEdge()
{
    const QSizeF size(1920, 1080);
    const auto grid = ChatWallpaperPainter::grid(size);
    // Start values far outside the canvas, so the first glyph replaces all four.
    qreal minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
    for (const auto& g : grid) {
        minX = std::min(minX, g.topLeft.x());
        minY = std::min(minY, g.topLeft.y());
        maxX = std::max(maxX, g.topLeft.x());
        maxY = std::max(maxY, g.topLeft.y());
    }
    QCOMPARE(minX, -28.0);
    QCOMPARE(minY, -28.0);
    // The last column must cover the right edge without starting a full glyph beyond it. Here even
    // rows end at x = 1932, whose far side is 1960, and the limit is 1948.
    QVERIFY(maxX + 28 >= size.width() && maxX < size.width() + 28);
    // The last row is at y = -28 + 22 * 50.4 = 1080.8, below the limit of 1108.
    QVERIFY(maxY + 28 >= size.height() && maxY < size.height() + 28);
}

void ChatWallpaperTest::paintsGradientUnderVeil()
{
    const auto& ocean = *paletteById(QStringLiteral("pat_ocean"));
    for (bool dark : {false, true}) {
        QImage image(200, 100, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        ChatWallpaperPainter(ocean, dark).paint(p, QSizeF(200, 100));
        p.end();
        // (42, 36) lies between glyphs; along the diagonal it is at 0.24, i.e. 0.48 of the way
        // from the first colour to the second; then the veil darkens it.
        const QColor expected =
            lerpColor(lerpColor(QColor::fromRgba(ocean.colors[0]), QColor::fromRgba(ocean.colors[1]), 0.48), Qt::black,
                      dark ? 0.25 : 0.08);
        // The 0.24 is (42 * 200 + 36 * 100) / (200 * 200 + 100 * 100). The neighbouring glyph
        // boxes span x = 0 to 28 and 56 to 84; even leaning by 0.4 they reach only about 4
        // further, well short of 42.
        const QColor got = image.pixelColor(42, 36);
        // The painter veils the gradient's stops, while the test veils the mixed colour. Both
        // steps are linear, so the results differ only by rounding, which the margin of 4 per
        // channel absorbs.
        QVERIFY2(std::abs(got.red() - expected.red()) <= 4 && std::abs(got.green() - expected.green()) <= 4
                     && std::abs(got.blue() - expected.blue()) <= 4,
                 qPrintable(got.name() + QStringLiteral(" vs ") + expected.name()));
        QCOMPARE(got.alpha(), 255);
    }
}

void ChatWallpaperTest::repaintsOnlyForAnotherPaletteOrBrightness()
{
    const auto& a = chatWallpaperPalettes()[0];
    const auto& b = chatWallpaperPalettes()[1];
    // Two separate painters with equal palette and brightness count as the same picture.
    QVERIFY(!ChatWallpaperPainter(a, false).shouldRepaint(ChatWallpaperPainter(a, false)));
    QVERIFY(ChatWallpaperPainter(a, true).shouldRepaint(ChatWallpaperPainter(a, false)));
    QVERIFY(ChatWallpaperPainter(b, false).shouldRepaint(ChatWallpaperPainter(a, false)));
    // QPixmap::size() counts device pixels, so it equals the requested size only because the ratio
    // is 1.
    const QPixmap frame = ChatWallpaperPainter(a, false).cachedFrame(QSize(64, 48), 1.0);
    QCOMPARE(frame.size(), QSize(64, 48));
}

QTEST_MAIN(ChatWallpaperTest)
#include "chat_wallpaper_test.moc"
