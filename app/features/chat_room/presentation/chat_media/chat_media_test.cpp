/*
 * Checks the formatting helpers against tables of inputs and expected results, and drives the
 * video note overlay through whole recordings without a real camera or real waiting. In the table
 * tests a "_data" method fills named columns, and the method it is named after fetches them by the
 * same names and types, once per row. The overlay tests share a rig that joins the overlay to a
 * fake camera and a fake clock: the test makes the camera ready, lets the recording start, moves
 * the clock and then counts what was sent and cancelled.
 */
#include "app/core/testing/fake_clock.h"
#include "app/core/utils/private_temp_files.h"
#include "app/features/chat_room/presentation/chat_media/media_format.h"
#include "app/features/chat_room/presentation/chat_media/video_note_overlay.h"
#include "app/l10n/byte_size_units.h"
#include "engine/plugins/media/video_media.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace zorva;

namespace {

// A camera that becomes ready and starts recording when the test says so, and writes a small
// file when stopped.
class FakeCamera : public engine::VideoCamera {
public:
    using VideoCamera::VideoCamera;
    bool present = true;
    bool ready_ = false;
    // The trailing underscore keeps this flag apart from the base class's ready() signal, which a
    // member called "ready" would hide.
    bool recording = false;
    bool stopped = false;
    int recordings = 0;
    QString path;
    bool hasCamera() const override { return present; }
    void start() override {}
    bool isReady() const override { return ready_; }
    void becomeReady()
    {
        ready_ = true;
        emit ready();
    }
    // Only notes the request. The recording flag stays false until beginRecording(), so a test can
    // act in the gap between asking for a recording and its start.
    void startRecording(const QString& p) override
    {
        path = p;
        ++recordings;
    }
    void beginRecording()
    {
        recording = true;
        emit recordingStarted();
    }
    // Without a running recording this emits nothing, so a stop in the start-up gap yields no
    // clip. Otherwise the flag falls before recorded() is emitted, so a handler that stops again
    // finds the recording over, and the file is closed by then because handlers receive its path.
    void stopRecording() override
    {
        if (!recording)
            return;
        recording = false;
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("clip");
        f.close();
        emit recorded(path);
    }
    bool isRecording() const override { return recording; }
    void stop() override { stopped = true; }
    QImage currentFrame() const override { return {}; }
};

// Member order matters: temp takes its folder from dir, and overlay, declared last, is destroyed
// first, while the clock, the folder and the counters its callbacks use still exist. The callbacks
// hold the rig's address, so a rig has to stay where it was built.
struct OverlayRig {
    QTemporaryDir dir;
    PrivateTempFiles temp{dir.path() + QStringLiteral("/tmp")};
    FakeClock clock;
    FakeCamera* camera = new FakeCamera;
    QStringList sent;
    int cancels = 0;
    std::unique_ptr<VideoNoteOverlay> overlay;

    OverlayRig()
    {
        VideoNoteOverlay::Setup setup;
        setup.camera = camera;
        setup.temp = &temp;
        setup.clock = &clock;
        setup.onRecorded = [this](QString path) { sent << path; };
        setup.onCancel = [this] { ++cancels; };
        overlay = std::make_unique<VideoNoteOverlay>(setup);
        overlay->start();
    }
    // beginRecording() sets no path. That comes from the startRecording() call the overlay is
    // expected to make once the camera is ready, hence this order.
    void recordingBegins()
    {
        camera->becomeReady();
        camera->beginRecording();
    }
};

}  // namespace

class ChatMediaTest : public QObject {
    Q_OBJECT
private slots:
    // The unit is chosen from the bytes before rounding: 1,048,575 / 1024 = 1023.999 becomes "1024
    // KB", and one byte more becomes "1.0 MB".
    void sizeLabel_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("label");
        QTest::newRow("zero") << qint64(0) << "en" << QStringLiteral("0 KB");
        QTest::newRow("1.5 KB rounds up") << qint64(1536) << "en" << QStringLiteral("2 KB");
        // Halves go up: 2560 / 1024 = 2.5 gives 3. Rounding halves to the even number would give 2
        // here, which the 1.5 KB row could not show.
        QTest::newRow("2.5 KB") << qint64(2560) << "en" << QStringLiteral("3 KB");
        QTest::newRow("just under a MB") << qint64(1048575) << "en" << QStringLiteral("1024 KB");
        QTest::newRow("one MB") << qint64(1048576) << "en" << QStringLiteral("1.0 MB");
        // In the reader's digits and decimal sign, never grouped.
        QTest::newRow("just under a MB, Arabic") << qint64(1048575) << "ar" << QString::fromUtf8("١٠٢٤ KB");
        QTest::newRow("one MB, Arabic") << qint64(1048576) << "ar" << QString::fromUtf8("١٫٠ MB");
        QTest::newRow("one MB, Russian") << qint64(1048576) << "ru" << QStringLiteral("1,0 MB");
    }
    void sizeLabel()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, language);
        QFETCH(QString, label);
        const ByteSizeUnits units{QStringLiteral("B"), QStringLiteral("KB"), QStringLiteral("MB")};
        QCOMPARE(mediaformat::sizeLabel(bytes, units, language), label);
        // An unknown size is an empty text, unlike a size of zero, which is "0 KB".
        QCOMPARE(mediaformat::sizeLabel(std::nullopt, units, language), QString());
    }

    // The two formats differ in the leading zero of the minutes and in the hour: 3,725 s is 62 min
    // 5 s, which only the video format splits into 1 h 2 min.
    void durations_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("video");
        QTest::addColumn<QString>("player");
        QTest::newRow("75 s") << qint64(75000) << QStringLiteral("01:15") << QStringLiteral("1:15");
        QTest::newRow("3,725 s") << qint64(3725000) << QStringLiteral("1:02:05") << QStringLiteral("62:05");
        QTest::newRow("754 s") << qint64(754000) << QStringLiteral("12:34") << QStringLiteral("12:34");
        QTest::newRow("zero") << qint64(0) << QStringLiteral("00:00") << QStringLiteral("0:00");
    }
    void durations()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, video);
        QFETCH(QString, player);
        QCOMPARE(mediaformat::formatDuration(ms), video);
        QCOMPARE(mediaformat::playerTime(ms), player);
    }

    void waveformIsStableAndInRange()
    {
        const auto a = mediaformat::waveform(12345);
        QCOMPARE(mediaformat::waveform(12345), a);
        QVERIFY(mediaformat::waveform(54321) != a);
        for (std::uint32_t seed : {0u, 1u, 0xFFFFFFFFu, 12345u})
            for (double bar : mediaformat::waveform(seed))
                QVERIFY2(bar >= 0.15 && bar <= 1.0, qPrintable(QString::number(bar)));
    }

    // The colour is looked up through extensionOf(), so the rows also cover lower-casing and the
    // choice of the last dot. A name without a dot and an extension outside the table share the
    // fallback colour.
    void extensionTable_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("color");
        QTest::newRow("upper-case PDF") << "REPORT.PDF"
                                        << "#e53935";
        QTest::newRow("docx") << "a.docx"
                              << "#1565c0";
        QTest::newRow("7z") << "a.tar.7z"
                            << "#6a1b9a";
        QTest::newRow("no dot") << "README"
                                << "#455a64";
        QTest::newRow("other") << "photo.heic"
                               << "#455a64";
    }
    void extensionTable()
    {
        QFETCH(QString, name);
        QFETCH(QString, color);
        QCOMPARE(mediaformat::extensionColor(mediaformat::extensionOf(name)).name(), color);
    }

    void textCutsAndLogs()
    {
        const QString emoji = QStringLiteral("😀");  // two UTF-16 units
        // The 79 letters put the emoji's two units at indexes 79 and 80, so a cut after 80 units
        // would split it. The whole pair has to go, which leaves 79.
        const QString text = QString(79, QLatin1Char('a')) + emoji + QStringLiteral("tail");
        QCOMPARE(mediaformat::cutText(text, 80).size(), 79);
        QCOMPARE(mediaformat::cutText(QString(100, QLatin1Char('x')), 80).size(), 80);
        QCOMPARE(mediaformat::loggableUrl(QUrl(QStringLiteral("https://u:p@files.example/v/note.mp4?X-Sig=secret#t"))),
                 QStringLiteral("https://files.example/v/note.mp4"));
        // The dot in "1.2" lies behind the "?" and must not be taken for the one before the
        // extension.
        QCOMPARE(mediaformat::videoExtension(QStringLiteral("https://h/clip.mov?sig=1.2")), QStringLiteral("mov"));
        QCOMPARE(mediaformat::videoExtension(QStringLiteral("https://h/clip.")), QStringLiteral("mp4"));
        QCOMPARE(mediaformat::recordingTime(7), QStringLiteral("00:07"));
    }

    // A picture keeps its own name and gets the extension its bytes really have: PNG bytes behind a
    // ".jpg" address are saved as ".png", and an address never names a folder or a hidden control.
    // The length of a voice note read from its file: real files of testdata/, and files cut short
    // or lying about their boxes, which answer nothing rather than a wrong length.
    void mpeg4LengthIsReadFromTheHeader_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("lengthMs");  // -1: none
        const auto testFile = [](const char* name) {
            // Needs ZORVA_SOURCE_DIR to point at the source tree. Without it the file is not found
            // and the bytes are empty, which the check on voice below reports before a row is
            // added.
            QFile file(qEnvironmentVariable("ZORVA_SOURCE_DIR")
                       + QStringLiteral("/app/features/chat_room/presentation/chat_media/testdata/")
                       + QLatin1String(name));
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        const QByteArray voice = testFile("voice.m4a");
        QVERIFY(!voice.isEmpty());
        // Builds one box: a big-endian 32-bit size that counts its own 8 header bytes, a
        // four-letter type, then the body. The 112 bytes of v1 below give a size of 120.
        const auto box = [](const char* type, const QByteArray& body) {
            QByteArray out;
            const quint32 size = quint32(8 + body.size());
            for (int shift : {24, 16, 8, 0})
                out.append(char((size >> shift) & 0xFF));
            return out + QByteArray(type, 4) + body;
        };
        // Version 1: 64-bit times; a time scale of 1000 and 90,500 units.
        QByteArray v1 = QByteArray::fromHex("01000000") + QByteArray(16, '\0') + QByteArray::fromHex("000003e8")
            + QByteArray::fromHex("0000000000016184") + QByteArray(80, '\0');
        // Version 0 with 32-bit fields: version and flags, two times, the time scale, then a
        // duration of all ones. The zeros after it only fill out the box.
        QByteArray unknown = QByteArray::fromHex("00000000") + QByteArray(8, '\0') + QByteArray::fromHex("000003e8")
            + QByteArray::fromHex("ffffffff") + QByteArray(80, '\0');
        QTest::newRow("voice note") << voice << qint64(1021);
        QTest::newRow("video clip") << testFile("clip.mp4") << qint64(1021);
        QTest::newRow("ogg") << testFile("voice.ogg") << qint64(-1);
        // The cut has to fall before the end of the movie box in voice.m4a, so a replaced test
        // file may need another number.
        QTest::newRow("cut before its header") << voice.left(2700) << qint64(-1);
        QTest::newRow("empty") << QByteArray() << qint64(-1);
        QTest::newRow("64-bit times") << box("ftyp", "M4A ") + box("moov", box("mvhd", v1)) << qint64(90500);
        QTest::newRow("length not known") << box("moov", box("mvhd", unknown)) << qint64(-1);
        QTest::newRow("box larger than the file")
            << QByteArray::fromHex("7ffffff0") + "moov" + QByteArray(64, '\0') << qint64(-1);
        // A size of 4 would put the next box inside this one's own header, so the walk has to
        // refuse it.
        QTest::newRow("box smaller than its header")
            << QByteArray::fromHex("00000004") + "free" + QByteArray(64, '\0') << qint64(-1);
    }
    void mpeg4LengthIsReadFromTheHeader()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, lengthMs);
        QBuffer buffer(&bytes);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        const std::optional<qint64> length = mediaformat::mpeg4DurationMs(buffer);
        // -1 can stand for "none" because a length that was read is never negative.
        QCOMPARE(length.value_or(-1), lengthMs);
    }

    void pictureNamesFollowTheirBytes_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QString>("name");
        // The format is wrapped in QByteArray because Qt Test stores a bare literal as a QString,
        // which would not match the column's type.
        QTest::newRow("png behind jpg") << "https://f.example/u/holiday.jpg?sig=1" << QByteArray("png")
                                        << "holiday.png";
        QTest::newRow("jpeg as jpg") << "https://f.example/u/cat.jpg" << QByteArray("jpeg") << "cat.jpg";
        QTest::newRow("jpeg keeps .jpeg") << "https://f.example/u/cat.JPEG" << QByteArray("jpeg") << "cat.JPEG";
        QTest::newRow("no extension") << "https://f.example/u/scan" << QByteArray("gif") << "scan.gif";
        QTest::newRow("unknown bytes") << "https://f.example/u/doc.bin" << QByteArray() << "doc.bin";
        QTest::newRow("no name") << "https://f.example/" << QByteArray("webp") << "image.webp";
        // "%2F" is an encoded slash and "%0A" an encoded line feed: the folder parts and the
        // control character have to be gone from the names.
        QTest::newRow("encoded slash") << "https://f.example/u/..%2F..%2Fevil.png" << QByteArray("png") << "evil.png";
        QTest::newRow("control character") << "https://f.example/u/a%0Ab.png" << QByteArray("png") << "ab.png";
    }
    void pictureNamesFollowTheirBytes()
    {
        QFETCH(QString, url);
        QFETCH(QByteArray, format);
        QFETCH(QString, name);
        QCOMPARE(mediaformat::pictureFileName(QUrl(url), format), name);
    }

    void noteReleasedAtSevenSecondsIsSentOnce()
    {
        OverlayRig rig;
        rig.recordingBegins();
        QCOMPARE(rig.overlay->timeText(), QStringLiteral("00:00"));
        rig.clock.advance(std::chrono::seconds(7));
        QCOMPARE(rig.overlay->timeText(), QStringLiteral("00:07"));
        rig.overlay->stopAndSend();
        rig.overlay->stopAndSend();  // a second release changes nothing
        QCOMPARE(rig.sent.size(), 1);
        // The path is the one the overlay handed to startRecording(), so this checks both the name
        // it chose and that it records into the private folder.
        QVERIFY(QFileInfo(rig.sent[0]).fileName().startsWith(QStringLiteral("video_note_")));
        QVERIFY(rig.sent[0].startsWith(rig.temp.root()));
        QVERIFY(rig.camera->stopped);
        QCOMPARE(rig.cancels, 0);
    }

    // Stepping to 59 s and then to exactly 60 s pins the limit: nothing is sent before it, and at
    // it the clip goes out without a release. The 120 s and the late release that follow show that
    // neither a leftover timer nor the user sends or records again.
    void noteHeldPastSixtySecondsIsCutAndEnds()
    {
        OverlayRig rig;
        rig.recordingBegins();
        rig.clock.advance(std::chrono::seconds(59));
        QVERIFY(rig.sent.isEmpty());
        rig.clock.advance(std::chrono::seconds(1));
        QCOMPARE(rig.sent.size(), 1);
        QCOMPARE(rig.overlay->phase(), VideoNoteOverlay::Phase::Closed);
        QVERIFY(rig.camera->stopped);
        rig.clock.advance(std::chrono::seconds(120));
        rig.overlay->stopAndSend();
        QCOMPARE(rig.sent.size(), 1);
        QCOMPARE(rig.camera->recordings, 1);
    }

    void earlyReleaseSendsNothing_data()
    {
        QTest::addColumn<bool>("cameraReadyFirst");
        QTest::newRow("camera still starting") << false;
        QTest::newRow("recorder still starting") << true;
    }
    // The rows release in the two gaps before recording runs. The camera then carries on
    // regardless and 90 s pass, more than the 60 s limit: the closed overlay must neither send a
    // clip nor cancel a second time.
    void earlyReleaseSendsNothing()
    {
        QFETCH(bool, cameraReadyFirst);
        OverlayRig rig;
        if (cameraReadyFirst)
            rig.camera->becomeReady();
        rig.overlay->stopAndSend();
        rig.camera->becomeReady();
        rig.camera->beginRecording();
        rig.clock.advance(std::chrono::seconds(90));
        QVERIFY(rig.sent.isEmpty());
        QCOMPARE(rig.cancels, 1);
        QCOMPARE(rig.overlay->phase(), VideoNoteOverlay::Phase::Closed);
    }

    // The rig has already started the overlay with a camera present, so the missing camera is met
    // by the second start(). QTRY_COMPARE runs the event loop until the count is 1, so the cancel
    // may also arrive after start() has returned.
    void noCameraClosesAtOnce()
    {
        OverlayRig rig;
        rig.camera->present = false;
        rig.overlay->start();
        QTRY_COMPARE(rig.cancels, 1);
        QVERIFY(rig.sent.isEmpty());
    }
};

QTEST_MAIN(ChatMediaTest)
#include "chat_media_test.moc"
