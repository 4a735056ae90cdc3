/*
 * Checks the picking of a picture from the choice to the finished JPEG. The shrinking cases write
 * a file into a temporary folder, hand its path to the static shrinkToJpeg and decode the result
 * again. The picking cases run the whole coroutine against a scripted file dialog, whose answer
 * must be set before the pick starts. They tell a pick that ended without a picture from one that
 * gave a picture, and count the dialogs to see which source was used.
 */
#include "app/core/platform/image_picker.h"
#include "app/core/testing/irregular_files.h"
#include "app/core/testing/wait.h"
#include "engine/plugins/file_dialogs/file_dialogs_plugin.h"
#include "engine/plugins/media/media_backend.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace zorva;

namespace {

// Answers every open dialog with the paths it was given and remembers what it was asked.
class PickedFiles final : public engine::FileDialogsPlugin {
public:
    QStringList answer;
    QList<engine::FileDialogOptions> asked;
    void openFiles(const engine::FileDialogOptions& options, std::function<void(QStringList)> done) override
    {
        asked.append(options);
        // Answers before openFiles returns, so the picker's completer is already complete when the
        // picker comes to wait on it.
        done(answer);
    }
    void saveFile(const engine::FileDialogOptions&, std::function<void(QStringList)> done) override { done({}); }
    void chooseDirectory(const engine::FileDialogOptions&, std::function<void(QStringList)> done) override { done({}); }
};

QImage decodedJpeg(const QByteArray& bytes)
{
    // The buffer is not opened here: QImageReader opens a closed device for reading by itself.
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer, "jpeg");
    return reader.read();
}

}  // namespace

class ImagePickerTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    // The suffix of `name` decides the file format. Only a transparent picture keeps an alpha
    // channel and so takes the flattening branch of shrinkToJpeg.
    QString writePicture(const QString& name, QSize size, bool transparent = false)
    {
        QImage image(size, transparent ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        // The see-through pixels are black underneath: if the alpha were just dropped, the result
        // would be black and not white.
        image.fill(transparent ? QColor(0, 0, 0, 0) : QColor(Qt::darkCyan));
        const QString path = dir_.filePath(name);
        image.save(path);
        return path;
    }

private slots:
    void shrinksIntoTheBoxAsJpeg_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("result");
        // The longer side decides: 2000 shrinks to 512, and 1000 * 512 / 2000 gives 256.
        QTest::newRow("wide photo") << QSize(2000, 1000) << QSize(512, 256);
        // Here the height decides: 1200 shrinks to 512, and 600 * 512 / 1200 gives 256.
        QTest::newRow("tall photo") << QSize(600, 1200) << QSize(256, 512);
        QTest::newRow("small stays as it is") << QSize(100, 50) << QSize(100, 50);
        // Scaling starts only when a side is greater than the limit, so 512 against 512 is left
        // alone.
        QTest::newRow("exactly the box") << QSize(512, 512) << QSize(512, 512);
    }
    void shrinksIntoTheBoxAsJpeg()
    {
        QFETCH(QSize, source);
        QFETCH(QSize, result);
        const auto picked = ImagePicker::shrinkToJpeg(writePicture("p.png", source), {512, 512}, 80);
        QVERIFY(picked);
        QCOMPARE(picked->size, result);
        // FF D8 is the marker that starts a JPEG; the source was a PNG, so this shows that it was
        // encoded anew.
        QVERIFY(picked->jpeg.startsWith("\xFF\xD8"));
        // The reported size is compared above; this makes sure that the encoded picture really has
        // it too.
        QCOMPARE(decodedJpeg(picked->jpeg).size(), result);
    }

    void transparencyTurnsWhite()
    {
        const auto picked = ImagePicker::shrinkToJpeg(writePicture("t.png", {40, 40}, true), {512, 512}, 80);
        QVERIFY(picked);
        const QColor centre = decodedJpeg(picked->jpeg).pixelColor(20, 20);
        // JPEG is lossy, so a value near the full 255 is enough for white.
        QVERIFY2(centre.lightness() > 245, qPrintable(centre.name()));
    }

    void refusesWhatIsNoPictureOrTooLarge_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("text") << QByteArray("not a picture");
        QTest::newRow("empty") << QByteArray();
        // A PNG header that claims 40000 x 40000 pixels: refused before anything that size is made.
        QTest::newRow("claims a huge size")
            << QByteArray::fromHex("89504e470d0a1a0a0000000d4948445200009c4000009c400806000000510c0e05");
    }
    void refusesWhatIsNoPictureOrTooLarge()
    {
        QFETCH(QByteArray, bytes);
        QFile file(dir_.filePath("bad.png"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // Closed before the picker opens the path, so that the buffered bytes are in the file by
        // then.
        file.close();
        QVERIFY(!ImagePicker::shrinkToJpeg(file.fileName(), {512, 512}, 80));
    }

    // What an avatar pick may name that is no picture file: refused without waiting on it or
    // reading it whole.
    void refusesWhatIsNotARegularPictureFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("fifo") << "fifo.png";
        QTest::newRow("/dev/zero") << "/dev/zero";
        QTest::newRow("folder") << "folder.png";
        QTest::newRow("4 GB sparse file") << "huge.png";
    }
    void refusesWhatIsNotARegularPictureFile()
    {
        QFETCH(QString, name);
        QTemporaryDir dir;
        QVERIFY(testing::plantIrregularFiles(QDir(dir.path())));
        // A name with a leading slash is taken as a full path; the others lie in the folder filled
        // just above.
        QVERIFY(!ImagePicker::shrinkToJpeg(name.startsWith('/') ? name : dir.filePath(name), {512, 512}, 80));
    }

    void galleryAsksForImagesAndCameraEndsQuietly()
    {
        PickedFiles dialogs;
        ImagePicker picker(&dialogs);
        dialogs.answer = {writePicture("g.png", {1024, 1024})};
        auto fromGallery = testing::run(picker.pickImage(ImageSource::Gallery));
        // The outer value is the task's result, the inner one the picture. A pick that ends
        // without a picture has the first and lacks the second, as in the camera and cancel checks
        // below.
        QVERIFY(fromGallery.value && *fromGallery.value);
        QCOMPARE((*fromGallery.value)->size, QSize(512, 512));
        QCOMPARE(dialogs.asked.size(), 1);
        QVERIFY(!dialogs.asked.first().multiple);
        QVERIFY(dialogs.asked.first().filters.value(0).extensions.contains("png"));
        QVERIFY(dialogs.asked.first().filters.value(0).extensions.contains("jpg"));

        // This picker was built without a camera capture, so it returns before it gets to the
        // dialogs.
        auto fromCamera = testing::run(picker.pickImage(ImageSource::Camera));
        QVERIFY(fromCamera.value && !*fromCamera.value);
        QCOMPARE(dialogs.asked.size(), 1);  // no dialog for the camera

        // An empty list is how a cancelled dialog answers.
        dialogs.answer = {};
        auto cancelled = testing::run(picker.pickImage(ImageSource::Gallery));
        QVERIFY(cancelled.value && !*cancelled.value);
    }

    // With the engine's real media library on a machine without a camera: the camera is reported
    // missing, and asking it anyway gives no picture and no dialog.
    void cameraWithoutACameraGivesNothing()
    {
        engine::MediaBackendLoader media;
        PickedFiles dialogs;
        ImagePicker picker(&dialogs, CameraCapture(&media));
        // With a camera connected, the pick below could take a real photo, so the case only runs
        // without one.
        if (picker.hasCamera())
            QSKIP("this machine has a camera");
        // A picker with no capture at all must answer like one whose capture finds no camera.
        QVERIFY(!ImagePicker(&dialogs).hasCamera());
        auto photo = testing::run(picker.pickImage(ImageSource::Camera));
        QVERIFY(photo.value && !*photo.value);
        QVERIFY(dialogs.asked.isEmpty());
    }
};

// The moc include below is needed because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(ImagePickerTest)
#include "image_picker_test.moc"
