/*
 * Exercises the downloader, the picture cache, the document cache and the file opener, using an
 * in-process loopback HTTP server instead of a real one. A network test first registers canned
 * answers, then drives the code through `testing::run` or a `QSignalSpy` wait, which lets client
 * and server take turns on the same event loop. The request heads the server keeps are the
 * evidence for what was sent and how often, so the tests tell a cached result from a fetched one
 * by their count. Opener tests replace the launch and the question with lambdas, so nothing is
 * really started.
 */
#include "app/core/files/file_cache.h"
#include "app/core/files/file_opener.h"
#include "app/core/files/image_cache.h"
#include "app/core/files/plain_downloader.h"
#include "app/core/testing/wait.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace zorva;

namespace {

// A loopback HTTP server with canned answers by path; it records the request heads it saw.
class TinyHttp : public QObject {
public:
    struct Answer {
        int status = 200;
        QByteArray body;
        // Whole header lines, each ending in CRLF: they are pasted in just before the blank line
        // that ends the head.
        QByteArray extraHeaders;
    };

    TinyHttp()
    {
        // With no port given the system picks a free one, which `url()` reads back, so servers
        // never compete for a fixed port.
        server_.listen(QHostAddress::LocalHost);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    // TCP may deliver a head in pieces. They are gathered per socket, and nothing
                    // is answered until the blank line has arrived.
                    buffer_[s] += s->readAll();
                    const QByteArray& head = buffer_[s];
                    if (!head.contains("\r\n\r\n"))
                        return;
                    heads_ << head;
                    // The second word of the request line is the path: "GET /a.bin HTTP/1.1" gives
                    // "/a.bin".
                    const QByteArray path = head.split(' ').value(1);
                    const Answer a = answers_.value(path, Answer{404, "no", {}});
                    s->write("HTTP/1.1 " + QByteArray::number(a.status)
                             + " X\r\nContent-Length: " + QByteArray::number(a.body.size())
                             + "\r\nConnection: close\r\n" + a.extraHeaders + "\r\n" + a.body);
                    // Closes only after the queued answer has been written out. Since each answer
                    // also says "Connection: close", a socket carries one request and its buffer
                    // never has to be reset.
                    s->disconnectFromHost();
                });
            }
        });
    }
    QString url(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
    }
    // A second call for the same path replaces the answer, which is how a test changes a picture
    // behind an unchanged address.
    void answer(const QByteArray& path, Answer a) { answers_[path] = std::move(a); }
    QList<QByteArray> heads_;

private:
    QTcpServer server_;
    QHash<QByteArray, Answer> answers_;
    QHash<QTcpSocket*, QByteArray> buffer_;
};

// Encodes a plain red picture of the given size in memory, so tests can ask for exact dimensions
// without a fixture file.
QByteArray png(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// File names of the image-format plugins this process has loaded.
QStringList loadedImagePlugins()
{
    // Linux lists every file mapped into the process here, so a loaded plugin shows up without
    // asking Qt, which could itself load one.
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    QStringList names;
    for (const QByteArray& line : maps.readAll().split('\n'))
        if (line.contains("/imageformats/")) {
            const QString name = QString::fromUtf8(line.mid(line.lastIndexOf('/') + 1));
            // A library is mapped in several segments and has a line for each; its name is kept
            // once.
            if (!names.contains(name))
                names << name;
        }
    return names;
}

// A streamed download as a task with a value, for testing::run.
QCoro::Task<bool> streamTo(PlainDownloader& downloader, QUrl url, QString path,
                           PlainDownloader::Progress onProgress = {})
{
    // A failed download throws out of this await, so the `true` below is reached only on success
    // and the caller finds the error in the result.
    co_await downloader.download(url, path, std::move(onProgress));
    co_return true;
}

}  // namespace

// Slots run in the order they are declared, and one ending in `_data` supplies the rows for the
// slot of the same name. Each test builds its own server, downloader and cache; what does carry
// over is process-wide, such as loaded plugins and added library paths.
class FilesTest : public QObject {
    Q_OBJECT
private slots:
    // A picture is read by the reader of the format its first bytes name: a PNG loads no image-format
    // plugin, a JPEG only the JPEG one (each plugin asked would load with its codec libraries). Runs
    // first, before anything in this process has asked for every format.
    void pictureLoadsOnlyTheReaderOfItsFormat()
    {
        if (!loadedImagePlugins().isEmpty())
            QSKIP("image-format plugins already loaded in this process");
        // Written by hand: Qt's own writers ask every plugin too.
        const QByteArray pngBytes = QByteArray::fromHex(
            "89504e470d0a1a0a0000000d49484452000000030000000208020000001216f14d0000001049444154789c633811200741"
            "0c7016004cb8074543b639fa0000000049454e44ae426082");
        QFile photo(qEnvironmentVariable("ZORVA_SOURCE_DIR") + QStringLiteral("/devserver/demo_media/files/photo.jpg"));
        QVERIFY(photo.open(QIODevice::ReadOnly));
        const QByteArray jpeg = photo.readAll();
        // The baseline: reading the fixture has loaded nothing, so whatever appears later comes
        // from `decode`.
        QCOMPARE(loadedImagePlugins(), QStringList());
        QCOMPARE(ImageCache::decode(pngBytes).size(), QSize(3, 2));
        QCOMPARE(loadedImagePlugins(), QStringList());
        QCOMPARE(ImageCache::decode(jpeg).size(), QSize(480, 360));
        // Compares the whole list, so an extra plugin fails the test as surely as a missing one.
        // It must stay ahead of the decode of unknown bytes below, which may load all the others.
        QCOMPARE(loadedImagePlugins(), QStringList{QStringLiteral("libqjpeg.so")});
        // Bytes of no known format still go through every reader, and are no picture.
        QVERIFY(ImageCache::decode(QByteArray("not a picture at all")).isNull());
    }

    void refusesEverySchemeButHttp_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("file") << "file:///etc/passwd";
        QTest::newRow("data") << "data:text/plain,hi";
        QTest::newRow("ftp") << "ftp://host/x";
        // Has neither scheme nor host, so it must be refused rather than resolved against some
        // base.
        QTest::newRow("relative") << "/messenger/files/1";
        QTest::newRow("empty") << "";
    }
    void refusesEverySchemeButHttp()
    {
        QFETCH(QString, url);
        PlainDownloader downloader;
        // The rule is checked twice: as the bare predicate, and through `get`, which must report a
        // `DownloadError` instead of trying the address.
        QVERIFY(!PlainDownloader::isAllowed(QUrl(url)));
        auto out = testing::run(downloader.get(QUrl(url)));
        QVERIFY(out.errorAs<DownloadError>());
    }

    void fetchesWithoutCredentialsAndReportsStatus()
    {
        TinyHttp http;
        http.answer("/a.bin", {200, "hello", {}});
        http.answer("/gone", {410, "x", {}});
        // A redirect that leaves HTTP for a local file; following it would get round the scheme
        // check made on the first address.
        http.answer("/hop", {302, "", "Location: file:///etc/passwd\r\n"});
        PlainDownloader downloader;
        auto ok = testing::run(downloader.get(QUrl(http.url("/a.bin"))));
        // `value_or` turns a failed download into an empty array, so the test reports a mismatch
        // instead of reading a missing value.
        QCOMPARE(ok.value.value_or(QByteArray()), QByteArray("hello"));
        // Header names are case-insensitive, so the head is lowered before the search.
        QVERIFY(!http.heads_.first().toLower().contains("authorization"));
        QVERIFY(!http.heads_.first().toLower().contains("device"));
        auto gone = testing::run(downloader.get(QUrl(http.url("/gone"))));
        QCOMPARE(gone.errorAs<DownloadError>()->status(), std::optional<int>(410));
        // One head for "/a.bin" and one for "/gone". The count is taken before "/hop", which adds
        // its own.
        QCOMPARE(http.heads_.size(), 2);  // no retry
        auto hop = testing::run(downloader.get(QUrl(http.url("/hop"))));
        QVERIFY(hop.errorAs<DownloadError>());
    }

    void refusesAnswersOverTheLimit()
    {
        TinyHttp http;
        http.answer("/big", {200, QByteArray(4096, 'x'), {}});
        // The limit is 1024 bytes and the body has 4096, so a 200 status alone must not make the
        // download succeed.
        PlainDownloader downloader(1024);
        auto out = testing::run(downloader.get(QUrl(http.url("/big"))));
        QVERIFY(out.errorAs<DownloadError>());
    }

    void cacheLoadsOnceDecodesAndRemembersFailures()
    {
        TinyHttp http;
        http.answer("/p.png", {200, png(3000, 1500), {}});
        http.answer("/broken.png", {200, "not a picture", {}});
        PlainDownloader downloader;
        ImageCache cache(downloader);
        // The spies are attached before the first request, so no signal can be missed.
        QSignalSpy ready(&cache, &ImageCache::ready);
        QSignalSpy failed(&cache, &ImageCache::failed);
        const QString url = http.url("/p.png");
        QVERIFY(cache.image(url).isNull());
        QVERIFY(cache.image(url).isNull());  // the same load, not a second one
        QVERIFY(cache.isLoading(url));
        // Runs the event loop until the signal comes, at most five seconds; server, download and
        // decoding all make progress inside this wait.
        QVERIFY(ready.wait(5000));
        QCOMPARE(http.heads_.size(), 1);
        const QImage image = cache.image(url);
        // 3000x1500 is fitted into 2048x2048: the width becomes 2048 and the height 1500 * 2048 /
        // 3000 = 1024.
        QCOMPARE(image.size(), QSize(2048, 1024));  // scaled down while decoding
        cache.image(http.url("/broken.png"));
        // The server answers 200 here, so the failure comes from decoding, not from the download.
        QVERIFY(failed.wait(5000));
        QVERIFY(cache.hasFailed(http.url("/broken.png")));
        // The address is now among the failed ones, so asking again starts no load; only `retry`,
        // `evict` or `insert` clears that.
        cache.image(http.url("/broken.png"));
        QCOMPARE(http.heads_.size(), 2);
    }

    // The formats phones send decode through the same path as a PNG: WebP through Qt's image-format
    // plugins (written here at run time), HEIC through the engine's plugin (the dev server's demo
    // photo, made by libheif); a damaged HEIC is no picture, not a crash.
    void decodesThePicturesPhonesSend_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("size");
        // Makes the plugin from the build tree findable. It has to come before the pictures below
        // are written or decoded.
        QCoreApplication::addLibraryPath(qEnvironmentVariable("ZORVA_BINARY_DIR") + QStringLiteral("/qtplugins"));
        QImage picture(320, 200, QImage::Format_RGB32);
        picture.fill(QColor(40, 170, 170));
        QByteArray webp;
        QBuffer buffer(&webp);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY2(picture.save(&buffer, "webp", 70), "no WebP writer: qt6-image-formats-plugins missing?");
        QTest::newRow("WebP written now") << webp << QSize(320, 200);
        const QString demo = qEnvironmentVariable("ZORVA_SOURCE_DIR") + QStringLiteral("/devserver/demo_media/files/");
        for (const char* name : {"photo.jpg", "photo.webp", "photo.heic"}) {
            QFile file(demo + QLatin1String(name));
            QVERIFY2(file.open(QIODevice::ReadOnly), name);
            QTest::newRow(name) << file.readAll() << QSize(480, 360);
        }
        QFile heic(demo + QStringLiteral("photo.heic"));
        QVERIFY(heic.open(QIODevice::ReadOnly));
        // An invalid size marks a row whose bytes must give a null picture.
        QTest::newRow("HEIC cut short") << heic.readAll().chopped(600) << QSize();
    }
    void decodesThePicturesPhonesSend()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, size);
        const QImage image = ImageCache::decode(bytes);
        // Checks both directions: a good row must decode, and a damaged one must not yield a
        // partial picture.
        QCOMPARE(image.isNull(), !size.isValid());
        if (size.isValid())
            QCOMPARE(image.size(), size);
    }

    void evictedPictureIsFetchedAnew()
    {
        // The server keeps an avatar's address when the picture behind it changes.
        TinyHttp http;
        http.answer("/avatar.png", {200, png(10, 10), {}});
        PlainDownloader downloader;
        ImageCache cache(downloader);
        QSignalSpy ready(&cache, &ImageCache::ready);
        const QString url = http.url("/avatar.png");
        cache.image(url);
        QVERIFY(ready.wait(5000));
        QCOMPARE(cache.image(url).size(), QSize(10, 10));
        http.answer("/avatar.png", {200, png(20, 20), {}});
        QCOMPARE(cache.image(url).size(), QSize(10, 10));  // still the kept one
        // The load has finished, so this drops just the kept picture; with a load under way it
        // would also make the cache ignore that answer.
        cache.evict(url);
        // `peek` comes first because it starts nothing; the `image` call after it begins the
        // second download.
        QVERIFY(cache.peek(url).isNull());
        QVERIFY(cache.image(url).isNull());
        QVERIFY(ready.wait(5000));
        QCOMPARE(cache.image(url).size(), QSize(20, 20));
        QCOMPARE(http.heads_.size(), 2);
    }

    void documentCacheKeysFilesByAddress()
    {
        TinyHttp http;
        http.answer("/a/doc", {200, "first", {}});
        http.answer("/b/doc", {200, "second", {}});
        QTemporaryDir dir;
        PlainDownloader downloader;
        FileCache cache(dir.path(), downloader);
        const QString name = QStringLiteral("Отчёт 2024.pdf");
        // Five Cyrillic letters and the space each become an underscore, which makes six before
        // "2024.pdf".
        QCOMPARE(FileCache::sanitizedName(name), std::optional<QString>(QStringLiteral("______2024.pdf")));
        QCOMPARE(FileCache::sanitizedName(QStringLiteral("..")), std::nullopt);
        // The slash is replaced, so the name stays a single path component and cannot climb out of
        // the folder.
        QCOMPARE(FileCache::sanitizedName(QStringLiteral("../x")), std::optional<QString>(QStringLiteral(".._x")));
        // Two messages whose names sanitise alike each get their own file.
        const auto first = testing::run(cache.getSingleFile(http.url("/a/doc"), name));
        // Here the underscore is already in the name, so it sanitises to the same "______2024.pdf"
        // and only the address can keep the two files apart.
        const auto second = testing::run(cache.getSingleFile(http.url("/b/doc"), QStringLiteral("Отчёт_2024.pdf")));
        QVERIFY(first.value && second.value);
        QVERIFY(*first.value != *second.value);
        QFile a(*first.value), b(*second.value);
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        QCOMPARE(a.readAll(), QByteArray("first"));
        QCOMPARE(b.readAll(), QByteArray("second"));
        QVERIFY(QFileInfo(*first.value).absolutePath().startsWith(dir.path()));
        // On disk now: no second request.
        const int requests = int(http.heads_.size());
        // `existing` must find the very path the first download returned.
        QCOMPARE(cache.existing(http.url("/a/doc"), name), first.value);
        QVERIFY(testing::run(cache.getSingleFile(http.url("/a/doc"), name)).value);
        QCOMPARE(int(http.heads_.size()), requests);
    }

    void streamedDownloadLeavesNoFileOnFailure()
    {
        TinyHttp http;
        http.answer("/ok", {200, QByteArray(300000, 'x'), {}});
        http.answer("/gone", {404, "no", {}});
        QTemporaryDir dir;
        PlainDownloader downloader;
        const QString path = dir.filePath(QStringLiteral("f.bin"));
        qint64 lastReceived = 0;
        // The callback writes to a local by reference, which is sound because `testing::run`
        // returns only once the download has ended.
        const auto ok = testing::run(streamTo(downloader, QUrl(http.url("/ok")), path,
                                              [&](qint64 received, qint64) { lastReceived = received; }));
        QVERIFY(!ok.error);
        QCOMPARE(QFileInfo(path).size(), 300000);
        QCOMPARE(lastReceived, 300000);
        // A fresh path, so the file left by the successful download cannot be mistaken for a
        // leftover of the failed one.
        const QString failed = dir.filePath(QStringLiteral("g.bin"));
        const auto gone = testing::run(streamTo(downloader, QUrl(http.url("/gone")), failed));
        QVERIFY(gone.error);
        QVERIFY(!QFileInfo::exists(failed));
        QVERIFY(testing::run(streamTo(downloader, QUrl(QStringLiteral("file:///etc/passwd")), failed)).error);
        QVERIFY(!http.heads_.isEmpty());
        for (const QByteArray& head : http.heads_)
            QVERIFY(!head.toLower().contains("authorization"));
    }

    void openerAsksBeforeRunnableFiles_data()
    {
        // `answer` is what the question returns if it is put; `asked` and `launched` are what the
        // test expects.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("launched");
        // The answer is "no" and the file still opens, which shows that the answer plays no part
        // for a document.
        QTest::newRow("document opens") << "a.pdf" << false << false << true;
        QTest::newRow("program refused") << "setup.exe" << false << true << false;
        QTest::newRow("program allowed") << "run.sh" << true << true << true;
        QTest::newRow("launcher in any case") << "x.AppImage" << false << true << false;
    }
    void openerAsksBeforeRunnableFiles()
    {
        QFETCH(QString, name);
        QFETCH(bool, answer);
        QFETCH(bool, asked);
        QFETCH(bool, launched);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        QFile f(path);
        // The file is created but left empty, so only its name sets one row apart from another.
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QList<QUrl> urls;
        bool wasAsked = false;
        // The first callback stands for the system launcher and reports success; the second stands
        // for the question to the user.
        FileOpener opener(
            [&](const QUrl& url) {
                urls << url;
                return true;
            },
            [&](QString) -> QCoro::Task<bool> {
                wasAsked = true;
                co_return answer;
            });
        const auto result = testing::run(opener.open(path));
        QCOMPARE(wasAsked, asked);
        QCOMPARE(*result.value, launched);
        // Exactly one launch with the file's own URL, or none at all after a refusal.
        QCOMPARE(urls, launched ? QList<QUrl>{QUrl::fromLocalFile(path)} : QList<QUrl>{});
    }
};

// Supplies `main` with the application object that sockets, timers and queued signals need. The
// include below is there because a class with `Q_OBJECT` is defined in this source file.
QTEST_MAIN(FilesTest)
#include "files_test.moc"
