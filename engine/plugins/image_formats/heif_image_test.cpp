// HEIC files are made here with libheif from a picture drawn by the test, then read through Qt's
// image reader, which finds the plugin as the program does.

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <libheif/heif.h>

#include <cstring>

namespace {

// A picture with a left half in red and a right half in blue, so that a reader that mixed up
// sides, channels or rows is seen.
QImage twoHalves(QSize size)
{
    QImage image(size, QImage::Format_RGB888);
    image.fill(QColor(220, 30, 30));
    QPainter(&image).fillRect(QRect(size.width() / 2, 0, size.width() - size.width() / 2, size.height()),
                              QColor(30, 30, 220));
    return image;
}

heif_error appendTo(heif_context*, const void* data, size_t size, void* out)
{
    static_cast<QByteArray*>(out)->append(static_cast<const char*>(data), qsizetype(size));
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// `source` as a HEIC file, HEVC-coded by libheif's own encoder.
QByteArray encodeHeic(const QImage& source)
{
    const QImage rgb = source.convertToFormat(QImage::Format_RGB888);
    heif_context* context = heif_context_alloc();
    heif_image* image = nullptr;
    heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
    heif_image_add_plane(image, heif_channel_interleaved, rgb.width(), rgb.height(), 8);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(plane + size_t(y) * size_t(stride), rgb.constScanLine(y), size_t(rgb.width()) * 3);
    heif_encoder* encoder = nullptr;
    QByteArray out;
    if (heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code == heif_error_Ok) {
        heif_encoder_set_lossy_quality(encoder, 90);
        if (heif_context_encode_image(context, image, encoder, nullptr, nullptr).code == heif_error_Ok) {
            heif_writer writer{1, appendTo};
            heif_context_write(context, &writer, &out);
        }
        heif_encoder_release(encoder);
    }
    heif_image_release(image);
    heif_context_free(context);
    return out;
}

QImage readBytes(const QByteArray& bytes, QSize* announced = nullptr)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (announced)
        *announced = reader.size();
    return reader.read();
}

bool near(QColor a, QColor b)
{
    return qAbs(a.red() - b.red()) < 40 && qAbs(a.green() - b.green()) < 40 && qAbs(a.blue() - b.blue()) < 40;
}

}  // namespace

class HeifImageTest : public QObject {
    Q_OBJECT

    QByteArray heic_;

private slots:
    void initTestCase()
    {
        QCoreApplication::addLibraryPath(qEnvironmentVariable("ZORVA_BINARY_DIR") + QStringLiteral("/qtplugins"));
        QVERIFY2(heif_have_encoder_for_format(heif_compression_HEVC), "libheif has no HEVC encoder here");
        heic_ = encodeHeic(twoHalves(QSize(64, 48)));
        QVERIFY(heic_.size() > 100);
        QVERIFY(QImageReader::supportedImageFormats().contains("heic"));
    }

    // From memory the reader recognises the file by its bytes; from disk by its name too.
    void readsTheFileAPhoneSends_data()
    {
        QTest::addColumn<bool>("fromDisk");
        QTest::newRow("memory, no format named") << false;
        QTest::newRow("file photo.HEIC") << true;
    }
    void readsTheFileAPhoneSends()
    {
        QFETCH(bool, fromDisk);
        QSize announced;
        QImage image;
        if (fromDisk) {
            QTemporaryDir dir;
            QFile file(dir.filePath(QStringLiteral("photo.HEIC")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(heic_);
            file.close();
            QImageReader reader(file.fileName());
            announced = reader.size();
            image = reader.read();
            QCOMPARE(reader.format(), QByteArray("heic"));
        } else {
            image = readBytes(heic_, &announced);
        }
        QCOMPARE(announced, QSize(64, 48));
        QCOMPARE(image.size(), QSize(64, 48));
        QVERIFY2(near(image.pixelColor(8, 24), QColor(220, 30, 30)), qPrintable(image.pixelColor(8, 24).name()));
        QVERIFY2(near(image.pixelColor(56, 24), QColor(30, 30, 220)), qPrintable(image.pixelColor(56, 24).name()));
    }

    // Damaged files end as no picture (or, where the damage only touches the coded pixels, a
    // picture of the stated size): never a crash.
    void damagedFilesGiveNoPicture_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("mustFail");
        QTest::newRow("cut in half") << heic_.left(heic_.size() / 2) << true;
        QTest::newRow("only the file-type box") << heic_.left(32) << true;
        QTest::newRow("header of a file and nothing else") << QByteArray("\0\0\0\x18"
                                                                         "ftypheic",
                                                                         12)
                                                           << true;
        QByteArray scrambled = heic_;
        for (qsizetype i = scrambled.size() / 3; i < scrambled.size() * 2 / 3; ++i)
            scrambled[i] = char(scrambled[i] ^ 0x5A);
        QTest::newRow("middle third scrambled") << scrambled << false;
        QByteArray tail = heic_;
        for (qsizetype i = tail.size() - 40; i < tail.size(); ++i)
            tail[i] = char(0xFF);
        QTest::newRow("coded pixels overwritten") << tail << false;
        // A picture that claims 20000 x 20000 pixels is refused before anything is allocated.
        QByteArray huge = heic_;
        const qsizetype ispe = huge.indexOf("ispe");
        if (ispe > 0) {
            const char side[4] = {0, 0, 0x4E, 0x20};  // 20000, big-endian
            huge.replace(ispe + 8, 4, side, 4);
            huge.replace(ispe + 12, 4, side, 4);
        }
        QTest::newRow("claims 20000 x 20000 pixels") << huge << true;
    }
    void damagedFilesGiveNoPicture()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, mustFail);
        const QImage image = readBytes(bytes);
        if (mustFail)
            QVERIFY(image.isNull());
        else
            QVERIFY(image.isNull() || image.size() == QSize(64, 48));
    }

    // A file larger than 256 MB is refused unread (the file here is sparse: a valid picture at
    // its start, then a hole).
    void refusesAFileOver256MB()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("big.heic")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(heic_);
        QVERIFY(file.resize(256LL * 1024 * 1024 + 1));
        file.close();
        QImageReader reader(file.fileName());
        QVERIFY(!reader.size().isValid());
        QVERIFY(reader.read().isNull());
    }
};

QTEST_MAIN(HeifImageTest)
#include "heif_image_test.moc"
