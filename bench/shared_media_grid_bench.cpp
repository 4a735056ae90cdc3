// The shared-media grid at scale: 3,000 pictures and videos of one conversation, three to a row,
// scrolled a frame at a time, with every thumbnail already decoded in the image cache (the cache
// decodes on its worker pool, so the UI thread only paints). Prints the median and p95 frame time
// and the frame rate they allow, and the cost of decoding one thumbnail on a worker for comparison.

#include "app/core/files/image_cache.h"
#include "app/core/files/plain_downloader.h"
#include "app/core/theme/theme_controller.h"
#include "app/features/conversations/presentation/screens/peer/shared_media_views.h"
#include "bench/bench_support.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace zorva;
using namespace zorva::bench;

namespace {

constexpr int kItems = 3000;
constexpr int kThumbnails = 60;  // distinct pictures, shared round-robin as a real gallery repeats sizes

QImage thumbnail(int i)
{
    QImage image(320, 240, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((i * 37) % 360, 160, 200));
    QPainter p(&image);
    p.setPen(Qt::white);
    p.drawText(image.rect(), Qt::AlignCenter, QString::number(i));
    return image;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ThemeController::installApplicationLook();
    PlainDownloader downloader;
    ImageCache images(downloader);
    std::vector<SharedMediaItem> items;
    items.reserve(kItems);
    for (int i = 0; i < kItems; ++i) {
        SharedMediaItem item;
        item.id = QStringLiteral("m%1").arg(i);
        item.thumbnailMediumUrl = QStringLiteral("https://files.example/t%1.jpg").arg(i % kThumbnails);
        item.fileUrl = QStringLiteral("https://files.example/f%1").arg(i);
        item.fileType = i % 7 == 0 ? QStringLiteral("video") : QStringLiteral("image");
        items.push_back(std::move(item));
    }
    for (int i = 0; i < kThumbnails; ++i)
        images.insert(QStringLiteral("https://files.example/t%1.jpg").arg(i), thumbnail(i));

    SharedMediaModel model;
    MediaGridView view(&images, {.rounded = false, .videoMarks = true});
    ThemeController::attach(&view, ThemeMode::Light);
    view.setModel(&model);
    view.resize(720, 800);
    view.show();
    QPixmap frame(view.size());

    QElapsedTimer timer;
    timer.start();
    model.append(std::move(items));
    view.doItemsLayout();
    view.render(&frame);
    std::printf("open 3000 items (model, layout, first paint): %.1f ms\n", double(timer.nsecsElapsed()) / 1e6);

    std::vector<double> frames;
    for (int step = 0; step < 240; ++step) {
        timer.restart();
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->value() + 90);
        view.render(&frame);
        frames.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(frames.begin(), frames.end());
    const double med = median(frames);
    const double p95 = frames[size_t(double(frames.size()) * 0.95)];
    std::printf("scroll: 240 frames, median %.2f ms, p95 %.2f ms (%.0f fps at the p95; 60 fps needs 16.7 ms)\n", med,
                p95, p95 > 0 ? 1000.0 / p95 : 0.0);

    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    thumbnail(1).save(&buffer, "JPEG");
    timer.restart();
    for (int i = 0; i < 50; ++i)
        ImageCache::decode(jpeg);
    std::printf("decode one 320x240 thumbnail (done on the cache's workers, off the UI thread): %.3f ms\n",
                double(timer.nsecsElapsed()) / 1e6 / 50);
    return 0;
}
