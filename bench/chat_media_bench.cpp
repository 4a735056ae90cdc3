// The chat room's media at scale: a 5 KB bot answer built into its document and laid out (and the
// cached height asked again at the same width), frame times while scrolling 500 image messages
// whose pictures arrive from a loopback server and decode on the thread pool, and the memory a
// 200 MB document download adds while it streams to disk. Prints figures; never fails on them.

#include "app/core/files/file_cache.h"
#include "app/core/files/image_cache.h"
#include "app/core/files/plain_downloader.h"
#include "app/core/theme/app_colors.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/async.h"
#include "app/features/chat_room/presentation/chat_bot/ai_bot_content.h"
#include "app/features/chat_room/presentation/chat_bot/bot_markdown.h"
#include "app/features/chat_room/presentation/chat_room/chat_list_view.h"
#include "app/features/chat_room/presentation/chat_room/chat_messages_model.h"
#include "app/features/chat_room/presentation/chat_room/message_bubble_delegate.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QPixmap>
#include <QScrollBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace zorva;

namespace {

// Resident memory of this process in kB, read from the kernel's status file. It returns 0 when the
// file cannot be opened or has no VmRSS line, so without /proc the memory growth printed at the
// end is 0.
long rssKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // For a line such as "VmRSS:   51200 kB", dropping the 6 characters of the label, trimming and
    // taking the first word leaves 51200.
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

// Repeats one numbered section until the text has at least 5000 QChars. The length is tested
// before each append, so the result overshoots by up to one section, plus the two action lines at
// the end.
QString botAnswer()
{
    QString text;
    int n = 0;
    while (text.size() < 5000) {
        // One arg() call fills both %1 places, so a section's heading and its link carry the same
        // number.
        text += QStringLiteral("## Раздел %1\n\nКлиент [C:green]подтвердил[/C] встречу, **бюджет** согласован, "
                               "риск [B:red]высокий[/B], а [HOT]срок[/HOT] — пятница. Подробнее: "
                               "example.com/r/%1\n\n- пункт один\n- пункт *два* с `кодом`\n\n")
                    .arg(++n);
    }
    return text + QStringLiteral("[ACTION:📋 Сводка]\n[ACTION:🔄 Ещё раз]");
}

// Serves `size` bytes of one body per connection, in pieces, at loopback speed.
class BulkServer : public QObject {
public:
    // Listens on a port the system picks, which url() reads back. Everything runs on the caller's
    // event loop, so nothing is sent unless that loop turns.
    explicit BulkServer(qint64 size) : size_(size)
    {
        server_.listen(QHostAddress::LocalHost);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    // readyRead can fire more than once for one request. The property on the
                    // socket makes sure the body is started a single time per connection.
                    if (s->property("sent").toBool())
                        return;
                    s->setProperty("sent", true);
                    s->readAll();
                    QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: "
                        + QByteArray::number(size_) + "\r\nConnection: close\r\n\r\n";
                    s->write(head);
                    // The lambda below is copied into the signal connection and also called
                    // directly, so the count is shared: both copies must draw down the same
                    // remainder, and it must outlive this handler.
                    auto left = std::make_shared<qint64>(size_);
                    // Tops up the socket's queue and returns once 4 MiB are waiting; bytesWritten
                    // calls it again as the queue drains. With 1 MiB pieces the queue stays under
                    // 5 MiB. That matters because the server lives in the process whose memory is
                    // measured: queueing the whole body at once would show up as growth of the
                    // download.
                    auto pump = [s, left] {
                        static const QByteArray chunk(1 << 20, 'z');
                        while (*left > 0 && s->bytesToWrite() < 4 << 20) {
                            const qint64 n = std::min<qint64>(*left, chunk.size());
                            s->write(chunk.constData(), n);
                            *left -= n;
                        }
                        if (*left == 0 && s->bytesToWrite() == 0)
                            s->disconnectFromHost();
                    };
                    connect(s, &QTcpSocket::bytesWritten, s, pump);
                    pump();
                });
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/big.bin").arg(server_.serverPort()); }

private:
    QTcpServer server_;
    qint64 size_;
};

// Answers every path with the same PNG.
class PictureServer : public QObject {
public:
    PictureServer()
    {
        // A single colour compresses to a small PNG, yet decodes to 1600 x 1200 x 4 = 7,680,000
        // bytes, so the load is in decoding and scaling rather than in the transfer.
        QImage image(1600, 1200, QImage::Format_RGB32);
        image.fill(QColor(40, 120, 200));
        QBuffer buffer(&png_);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        server_.listen(QHostAddress::LocalHost);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection())
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    s->readAll();
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: "
                             + QByteArray::number(png_.size()) + "\r\nConnection: close\r\n\r\n" + png_);
                    // Closing waits for the queued bytes to be written, so the picture just handed
                    // to write() is not cut short.
                    s->disconnectFromHost();
                });
        });
    }
    // The index gives each message an address of its own, though the bytes behind them are
    // identical.
    QString url(int i) const { return QStringLiteral("http://127.0.0.1:%1/p%2.png").arg(server_.serverPort()).arg(i); }

private:
    QTcpServer server_;
    QByteArray png_;
};

}  // namespace

int main(int argc, char** argv)
{
    // Must be set before the QApplication is constructed, since that is when the platform plug-in
    // is chosen. Offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ThemeController::installApplicationLook();

    // ---- a 5 KB bot answer ----
    const QString answer = botAnswer();
    BotMarkdown::build(answer, AppColorsExtension::light());  // fonts and glyphs loaded
    QElapsedTimer t;
    constexpr int kRuns = 50;
    t.start();
    for (int i = 0; i < kRuns; ++i) {
        auto doc = BotMarkdown::build(answer, AppColorsExtension::light());
        // QTextDocument lays out lazily; asking for the size after setting the width forces the
        // whole layout into the timed loop.
        doc->setTextWidth(420);
        (void)doc->size();
    }
    const double buildMs = double(t.nsecsElapsed()) / 1e6 / kRuns;
    BotTextView view(answer);
    // The first call at this width stays outside the timing, so the loop below measures repeated
    // requests only.
    view.heightForWidth(420);
    t.restart();
    // Summing the heights puts each result to use; dividing by the 1000 calls when printing gives
    // the single height back.
    int h = 0;
    for (int i = 0; i < 1000; ++i)
        h += view.heightForWidth(420);
    const double cachedUs = double(t.nsecsElapsed()) / 1e3 / 1000;
    std::printf("bot answer of %lld chars: build and lay out %.2f ms (target < 5); cached height at the same "
                "width %.3f us (height %d)\n",
                qlonglong(answer.size()), buildMs, cachedUs, h / 1000);

    // ---- 500 image messages scrolled while their pictures load ----
    {
        PictureServer pictures;
        PlainDownloader downloader;
        ImageCache images(downloader);
        ChatMessagesModel model;
        ChatMessagesModel::Context context;
        context.currentUserId = QStringLiteral("me");
        model.setContext(context);
        std::vector<MessageEntity> list;
        const Instant start = Instant::fromUtc(2024, 1, 1);
        for (int i = 0; i < 500; ++i) {
            MessageEntity m;
            m.id = QStringLiteral("img%1").arg(i);
            m.conversationId = QStringLiteral("c");
            m.senderId = i % 2 ? QStringLiteral("me") : QStringLiteral("ann");
            // Messages are one minute apart in list order, so the last index is the newest.
            m.sentAt = start.addMilliseconds(qint64(i) * 60000);
            m.fileUrl = pictures.url(i);
            m.fileName = QStringLiteral("p.png");
            m.fileType = QStringLiteral("image");
            list.push_back(m);
        }
        MessageBubbleDelegate delegate(model, &images);
        ChatListView list500(model, delegate);
        ThemeController::attach(&list500, ThemeMode::Light);
        list500.resize(900, 700);
        list500.show();
        model.setMessages(std::move(list));
        list500.doItemsLayout();
        list500.scrollToOffsetFromNewest(0);
        // A picture that arrives schedules a repaint of the viewport. qOverload<> picks the
        // update() without arguments.
        QObject::connect(&images, &ImageCache::ready, list500.viewport(), qOverload<>(&QWidget::update));
        QPixmap frame(list500.size());
        std::vector<double> frames;
        QElapsedTimer clock;
        for (int step = 0; step < 240; ++step) {
            clock.restart();
            // Each step moves 160 units towards older messages, up to 38,400 over 240 steps; the
            // scroll bar clamps at its minimum. render() paints synchronously, so the time covers
            // both the scroll and the painting.
            list500.verticalScrollBar()->setValue(list500.verticalScrollBar()->value() - 160);
            list500.render(&frame);
            frames.push_back(double(clock.nsecsElapsed()) / 1e6);
            // Let answers and decoded pictures arrive between frames, as a running event loop does.
            QElapsedTimer idle;
            idle.start();
            // processEvents returns as soon as nothing is pending, so the loop repeats it until 4
            // ms have passed. This time is not part of the frame figures.
            while (idle.elapsed() < 4)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 4);
        }
        std::sort(frames.begin(), frames.end());
        // With 240 sorted frames these are indices 120 and 228; the last element is the worst
        // frame.
        const double p50 = frames[frames.size() / 2], p95 = frames[frames.size() * 95 / 100];
        std::printf("500 image messages, 240 scroll frames while pictures load: median %.2f ms, p95 %.2f ms, worst "
                    "%.2f ms (60 fps needs < 16.7 ms; decoding runs on the thread pool)\n",
                    p50, p95, frames.back());
    }

    // ---- a 200 MB document streamed to disk ----
    {
        constexpr qint64 kSize = 200LL * 1024 * 1024;
        BulkServer server(kSize);
        PlainDownloader downloader;
        QTemporaryDir dir;
        // Declared after the directory and the downloader it uses, so it is destroyed before them
        // and before the temporary folder is removed.
        FileCache cache(dir.path(), downloader);
        // Taken once server and cache exist, so the growth covers the transfer itself, including
        // the server's own send queue.
        const long before = rssKb();
        long peak = before;
        QTimer sampler;
        // Keeps the highest value seen, since memory may rise and fall between the start and the
        // end. The timer fires while the loop below processes events.
        QObject::connect(&sampler, &QTimer::timeout, [&] { peak = std::max(peak, rssKb()); });
        sampler.start(20);
        bool done = false;
        QString path;
        QString failure;
        // The coroutine reaches its captures through this closure object, so the closure has a
        // name and stays in scope until done is set; a temporary would be gone after the first
        // suspension.
        auto run = [&]() -> QCoro::Task<> {
            try {
                path = co_await cache.getSingleFile(server.url(), QStringLiteral("big.bin"));
            } catch (const std::exception& e) {
                // Catching the error here lets the coroutine go on to set done, which the waiting
                // loop depends on. The path then stays empty and the printed file size is 0.
                failure = QString::fromUtf8(e.what());
            }
            done = true;
        };
        t.restart();
        startDetached(run(), QStringLiteral("[bench]"));
        // Server, download and sampler share this thread and make progress as events are processed
        // here.
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // One last sample covers the stretch since the timer's latest tick, which can be 20 ms or
        // more.
        peak = std::max(peak, rssKb());
        std::printf("200 MB document: %s in %.1f s, memory growth %.1f MB (target < 20), file %lld bytes\n",
                    failure.isEmpty() ? "downloaded" : qPrintable(QStringLiteral("failed: ") + failure),
                    double(t.elapsed()) / 1000.0, double(peak - before) / 1024.0, qlonglong(QFileInfo(path).size()));
    }
    return 0;
}
