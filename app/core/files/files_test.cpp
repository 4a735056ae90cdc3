#include "app/core/files/image_cache.h"
#include "app/core/files/plain_downloader.h"
#include "app/core/testing/wait.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace zorva;

namespace {

// A loopback HTTP server with canned answers by path; it records the request heads it saw.
class TinyHttp : public QObject {
public:
    struct Answer {
        int status = 200;
        QByteArray body;
        QByteArray extraHeaders;
    };

    TinyHttp()
    {
        server_.listen(QHostAddress::LocalHost);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    buffer_[s] += s->readAll();
                    const QByteArray& head = buffer_[s];
                    if (!head.contains("\r\n\r\n"))
                        return;
                    heads_ << head;
                    const QByteArray path = head.split(' ').value(1);
                    const Answer a = answers_.value(path, Answer{404, "no", {}});
                    s->write("HTTP/1.1 " + QByteArray::number(a.status)
                             + " X\r\nContent-Length: " + QByteArray::number(a.body.size())
                             + "\r\nConnection: close\r\n" + a.extraHeaders + "\r\n" + a.body);
                    s->disconnectFromHost();
                });
            }
        });
    }
    QString url(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
    }
    void answer(const QByteArray& path, Answer a) { answers_[path] = std::move(a); }
    QList<QByteArray> heads_;

private:
    QTcpServer server_;
    QHash<QByteArray, Answer> answers_;
    QHash<QTcpSocket*, QByteArray> buffer_;
};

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

}  // namespace

class FilesTest : public QObject {
    Q_OBJECT
private slots:
    void refusesEverySchemeButHttp_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("file") << "file:///etc/passwd";
        QTest::newRow("data") << "data:text/plain,hi";
        QTest::newRow("ftp") << "ftp://host/x";
        QTest::newRow("relative") << "/messenger/files/1";
        QTest::newRow("empty") << "";
    }
    void refusesEverySchemeButHttp()
    {
        QFETCH(QString, url);
        PlainDownloader downloader;
        QVERIFY(!PlainDownloader::isAllowed(QUrl(url)));
        auto out = testing::run(downloader.get(QUrl(url)));
        QVERIFY(out.errorAs<DownloadError>());
    }

    void fetchesWithoutCredentialsAndReportsStatus()
    {
        TinyHttp http;
        http.answer("/a.bin", {200, "hello", {}});
        http.answer("/gone", {410, "x", {}});
        http.answer("/hop", {302, "", "Location: file:///etc/passwd\r\n"});
        PlainDownloader downloader;
        auto ok = testing::run(downloader.get(QUrl(http.url("/a.bin"))));
        QCOMPARE(ok.value.value_or(QByteArray()), QByteArray("hello"));
        QVERIFY(!http.heads_.first().toLower().contains("authorization"));
        QVERIFY(!http.heads_.first().toLower().contains("device"));
        auto gone = testing::run(downloader.get(QUrl(http.url("/gone"))));
        QCOMPARE(gone.errorAs<DownloadError>()->status(), std::optional<int>(410));
        QCOMPARE(http.heads_.size(), 2);  // no retry
        auto hop = testing::run(downloader.get(QUrl(http.url("/hop"))));
        QVERIFY(hop.errorAs<DownloadError>());
    }

    void refusesAnswersOverTheLimit()
    {
        TinyHttp http;
        http.answer("/big", {200, QByteArray(4096, 'x'), {}});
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
        QSignalSpy ready(&cache, &ImageCache::ready);
        QSignalSpy failed(&cache, &ImageCache::failed);
        const QString url = http.url("/p.png");
        QVERIFY(cache.image(url).isNull());
        QVERIFY(cache.image(url).isNull());  // the same load, not a second one
        QVERIFY(cache.isLoading(url));
        QVERIFY(ready.wait(5000));
        QCOMPARE(http.heads_.size(), 1);
        const QImage image = cache.image(url);
        QCOMPARE(image.size(), QSize(2048, 1024));  // scaled down while decoding
        cache.image(http.url("/broken.png"));
        QVERIFY(failed.wait(5000));
        QVERIFY(cache.hasFailed(http.url("/broken.png")));
        cache.image(http.url("/broken.png"));
        QCOMPARE(http.heads_.size(), 2);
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
        cache.evict(url);
        QVERIFY(cache.peek(url).isNull());
        QVERIFY(cache.image(url).isNull());
        QVERIFY(ready.wait(5000));
        QCOMPARE(cache.image(url).size(), QSize(20, 20));
        QCOMPARE(http.heads_.size(), 2);
    }
};

QTEST_MAIN(FilesTest)
#include "files_test.moc"
