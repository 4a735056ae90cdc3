// Paints the chat wallpaper at 1920 x 1080 and prints the time per frame: a pattern painted from
// scratch, and a pattern or a picture copied from the cached frame that a scrolling chat view
// uses. Prints, never fails.

#include "app/core/theme/app_fonts.h"
#include "app/core/theme/chat_wallpaper_painter.h"
#include "app/core/theme/chat_wallpaper_palette.h"
#include "app/core/theme/chat_wallpaper_pictures.h"

#include <QCoroTask>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>

#include <cstdio>

using namespace zorva;

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    AppFonts::ensureLoaded();
    QPixmapCache::setCacheLimit(64 * 1024);

    const QSize size(1920, 1080);
    constexpr int kFrames = 40;
    std::printf("chat wallpaper %dx%d, %d frames each (target: under 4 ms per frame)\n", size.width(), size.height(),
                kFrames);
    for (const auto& palette : {chatWallpaperPalettes()[0], chatWallpaperPalettes()[5]}) {
        for (bool dark : {false, true}) {
            const ChatWallpaperPainter painter(palette, dark);
            QImage target(size, QImage::Format_ARGB32_Premultiplied);
            {
                QPainter warm(&target);  // the glyph image is made on the first paint
                painter.paint(warm, QSizeF(size));
            }
            QElapsedTimer timer;
            timer.start();
            for (int i = 0; i < kFrames; ++i) {
                QPainter p(&target);
                painter.paint(p, QSizeF(size));
            }
            const double paintMs = timer.nsecsElapsed() / 1e6 / kFrames;

            painter.cachedFrame(size, 1.0);  // first frame fills the cache
            timer.restart();
            for (int i = 0; i < kFrames; ++i) {
                QPainter p(&target);
                p.drawPixmap(0, 0, painter.cachedFrame(size, 1.0));
            }
            const double cachedMs = timer.nsecsElapsed() / 1e6 / kFrames;
            std::printf("  %-13s %-5s painted %6.2f ms/frame   cached %6.2f ms/frame\n", palette.id,
                        dark ? "dark" : "light", paintMs, cachedMs);
        }
    }

    ChatWallpaperPictures pictures;
    const QString pictureId = ChatWallpaperChoice::pictureIds().first();
    QCoro::waitFor(pictures.load(pictureId));
    QImage target(size, QImage::Format_ARGB32_Premultiplied);
    const QRect rect(QPoint(0, 0), size);
    QElapsedTimer timer;
    timer.start();
    {
        QPainter first(&target);  // scales the decoded picture into the frame
        pictures.paint(first, rect, pictureId, false, Qt::black);
    }
    const double firstMs = timer.nsecsElapsed() / 1e6;
    timer.restart();
    for (int i = 0; i < kFrames; ++i) {
        QPainter p(&target);
        pictures.paint(p, rect, pictureId, false, Qt::black);
    }
    const double cachedMs = timer.nsecsElapsed() / 1e6 / kFrames;
    std::printf("  %-13s       first  %6.2f ms        cached %6.2f ms/frame\n", qPrintable(pictureId), firstMs,
                cachedMs);
    return 0;
}
