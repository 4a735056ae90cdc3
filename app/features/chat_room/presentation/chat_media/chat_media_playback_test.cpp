// The chat room's media views over the real media library (Qt Multimedia on GStreamer) and a
// private sound server: small real files (testdata/, made by testdata/make.sh) served by the dev
// server, the players, the thumbnailer and the voice recorder.
#include "app/core/files/file_cache.h"
#include "app/core/files/plain_downloader.h"
#include "app/core/media_room/livekit/testing/audio_probe.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/log_capture.h"
#include "app/core/testing/sound_server.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/private_temp_files.h"
#include "app/features/chat_room/presentation/chat_media/media_widgets.h"
#include "app/features/chat_room/presentation/chat_media/video_player.h"
#include "engine/plugin_registry.h"
#include "engine/plugins/audio_player/audio_player_plugin.h"
#include "engine/plugins/audio_recorder/audio_recorder_plugin.h"
#include "engine/plugins/media/video_media.h"
#include "engine/plugins/plugin_registrant.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace zorva;
using namespace zorva::testing;

namespace {

constexpr int kPlaybackWaitMs = 20000;
// A tone straight from a sine source, and a silent source.
constexpr const char* kLargeBlocks = "large_blocks";
constexpr const char* kQuiet = "quiet";

QString playbackFile(const QString& name)
{
    return qEnvironmentVariable("ZORVA_SOURCE_DIR")
        + QStringLiteral("/app/features/chat_room/presentation/chat_media/testdata/") + name;
}

bool isRedPixel(const QColor& c) { return c.red() > 180 && c.green() < 80 && c.blue() < 80; }

// The length of a sound file as the real player reads it; -1 when it reads none in time.
qint64 playedLength(engine::AudioPlayerPlugin& audio, const QString& path)
{
    std::unique_ptr<engine::AudioPlayer> player(audio.createPlayer(nullptr));
    player->setVolume(0);
    bool failed = false;
    QObject::connect(player.get(), &engine::AudioPlayer::errorOccurred, [&failed] { failed = true; });
    player->play(QUrl::fromLocalFile(path));
    QElapsedTimer waited;
    waited.start();
    while (player->durationMs() <= 0 && !failed && waited.elapsed() < kPlaybackWaitMs)
        QTest::qWait(20);
    const qint64 length = player->durationMs();
    player->stop();
    return length > 0 ? length : -1;
}

// How long the sound file holds the sound server's 440 Hz tone, in steps of 20 ms.
qint64 toneMs(const QString& path)
{
    const std::vector<double> samples = decodeFile(path);
    constexpr std::size_t kWindow = kProbeRate / 50;
    qint64 windows = 0;
    for (std::size_t at = 0; at + kWindow <= samples.size(); at += kWindow) {
        const std::vector<double> window(samples.begin() + qsizetype(at), samples.begin() + qsizetype(at + kWindow));
        if (toneLevel(window, 440) > 0.05)
            ++windows;
    }
    return windows * 20;
}

}  // namespace

class ChatMediaPlaybackTest : public QObject {
    Q_OBJECT

    SoundServer sound_;
    DevServer server_;
    QTemporaryDir dir_;
    std::unique_ptr<engine::PluginRegistry> plugins_;
    std::unique_ptr<PlainDownloader> downloader_;
    std::unique_ptr<FileCache> cache_;
    std::unique_ptr<PrivateTempFiles> temp_;
    std::unique_ptr<QWidget> host_;
    // The kinds of note recorded once already, whose next take is readied.
    QSet<QString> readiedKinds_;

    ChatMediaServices services() const
    {
        ChatMediaServices s;
        s.audio = plugins_->get<engine::AudioPlayerPlugin>();
        s.video = plugins_->get<engine::VideoMediaPlugin>();
        s.mediaCache = cache_.get();
        s.downloader = downloader_.get();
        s.temp = temp_.get();
        s.clock = &Clock::system();
        return s;
    }

    // The file of testdata/ (or `bytes`) served by the dev server under `name`.
    QString served(const QString& name, QByteArray bytes = {})
    {
        if (bytes.isEmpty()) {
            QFile file(playbackFile(name));
            if (!file.open(QIODevice::ReadOnly))
                return {};
            bytes = file.readAll();
        }
        server_.request("POST", "/__test__/fixtures",
                        {{"name", name}, {"base64", QString::fromLatin1(bytes.toBase64())}});
        return server_.baseUrl().toString() + QStringLiteral("/fixtures/") + name;
    }

private slots:
    void initTestCase()
    {
        // Before anything loads the media library, which reads the sound server once.
        sound_.addConfiguration(QStringLiteral("load-module module-sine-source source_name=%1 frequency=440\n"
                                               "load-module module-null-source source_name=%2\n")
                                    .arg(QLatin1String(kLargeBlocks), QLatin1String(kQuiet))
                                    .toUtf8());
        QVERIFY2(sound_.start(), qPrintable(sound_.errorString()));
        QVERIFY2(server_.start(), qPrintable(server_.errorString()));
        plugins_ = std::make_unique<engine::PluginRegistry>();
        engine::registerAllPlugins(*plugins_);
        for (const char* name : {"clip.webm", "clip.mp4", "voice.m4a", "voice.ogg"})
            QVERIFY2(QFile::exists(playbackFile(QString::fromLatin1(name))), name);
    }

    void init()
    {
        QVERIFY2(sound_.control({"set-default-source", SoundServer::kMicrophone}), qPrintable(sound_.errorString()));
        for (const char* source : {SoundServer::kMicrophone, kLargeBlocks})
            QVERIFY2(sound_.control({"set-source-mute", source, "0"}), qPrintable(sound_.errorString()));
        downloader_ = std::make_unique<PlainDownloader>();
        cache_ = std::make_unique<FileCache>(dir_.filePath(QStringLiteral("media")), *downloader_);
        temp_ = std::make_unique<PrivateTempFiles>(dir_.filePath(QStringLiteral("tmp")));
        host_ = std::make_unique<QWidget>();
        host_->resize(400, 300);
    }

    void cleanup()
    {
        host_.reset();
        cache_.reset();
        downloader_.reset();
        // Whatever a view left running ends before the next test.
        QTest::qWait(50);
    }

    void cleanupTestCase() { plugins_.reset(); }

    // A video without a still of its own gets its first frame: at most 440 px wide, as JPEG.
    void thumbnailIsTheFirstFrame_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("webm") << "clip.webm";
        QTest::newRow("mp4") << "clip.mp4";
    }
    void thumbnailIsTheFirstFrame()
    {
        QFETCH(QString, file);
        auto making = videoThumbnail(services().video, QUrl::fromLocalFile(playbackFile(file)), Clock::system());
        const QByteArray bytes = QCoro::waitFor(std::move(making));
        const QImage still = QImage::fromData(bytes, "JPEG");
        QVERIFY2(!still.isNull(), "no still was made");
        QCOMPARE(still.size(), QSize(160, 120));
        QVERIFY(isRedPixel(still.pixelColor(80, 60)));
    }

    // The room's thumbnail makes its still from the address; left while it works (the room closed),
    // it takes its player with it and nothing of it runs on.
    void roomThumbnailComesAndGoesWithItsRoom_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("leaveAt");  // 0: kept; 1: at once; 2: once loaded; 3: at its first frame
        for (const char* file : {"clip.webm", "clip.mp4"}) {
            const QString f = QString::fromLatin1(file);
            QTest::addRow("%s kept", file) << f << 0;
            QTest::addRow("%s left at once", file) << f << 1;
            QTest::addRow("%s left once loaded", file) << f << 2;
            QTest::addRow("%s left at its first frame", file) << f << 3;
        }
    }
    void roomThumbnailComesAndGoesWithItsRoom()
    {
        QFETCH(QString, file);
        QFETCH(int, leaveAt);
        const QString url = served(file);
        for (int visit = 0; visit < 3; ++visit) {
            QPointer<VideoThumbnail> thumbnail = new VideoThumbnail(url, services(), {}, host_.get());
            thumbnail->show();
            QPointer<engine::VideoPlayback> player = thumbnail->findChild<engine::VideoPlayback*>();
            QVERIFY(player);
            if (leaveAt == 0) {
                QTRY_VERIFY_WITH_TIMEOUT(thumbnail->isDone(), kPlaybackWaitMs);
                QVERIFY(thumbnail->hasStill());
                QTRY_VERIFY(!player);  // the player goes once the still is made
                delete thumbnail;
                continue;
            }
            if (leaveAt >= 2) {
                QSignalSpy reached(player.data(),
                                   leaveAt == 2 ? &engine::VideoPlayback::loaded
                                                : &engine::VideoPlayback::frameChanged);
                QVERIFY(reached.wait(kPlaybackWaitMs));
            }
            delete thumbnail;
            QVERIFY(!player);
            QTest::qWait(100);
        }
    }

    // The full-screen player fetches the address and plays it.
    void fullScreenVideoPlays_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("webm") << "clip.webm";
        QTest::newRow("mp4") << "clip.mp4";
    }
    void fullScreenVideoPlays()
    {
        QFETCH(QString, file);
        host_->show();
        QPointer<FullScreenVideoPlayer> player = new FullScreenVideoPlayer(served(file), services(), host_.get());
        player->show();
        QTRY_VERIFY_WITH_TIMEOUT(player->isInitialized(), kPlaybackWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(isRedPixel(player->grab().toImage().pixelColor(player->rect().center())),
                                 kPlaybackWaitMs);
        player->close();
        QTRY_VERIFY(!player);
    }

    // A round video note plays to its end once and tells the room.
    void videoNotePlaysToItsEnd()
    {
        int completed = 0;
        auto* note = new VideoNoteCirclePlayer(
            served(QStringLiteral("clip.mp4")), std::nullopt, QStringLiteral("m-1"), services(),
            [&completed] { ++completed; }, host_.get());
        note->initAndPlay();
        QTRY_VERIFY_WITH_TIMEOUT(note->isInitialized(), kPlaybackWaitMs);
        QVERIFY(note->isPlaying());
        QTRY_COMPARE_WITH_TIMEOUT(completed, 1, kPlaybackWaitMs);
        QVERIFY(!note->isPlaying());
    }

    // A note that can be fetched neither into the cache nor played from its address ends its
    // set-up quietly, with a player that reports its failure twice and a view that outlives it.
    void videoNoteThatCannotBeFetched_data()
    {
        QTest::addColumn<bool>("reachable");
        QTest::newRow("no server at the address") << false;
        QTest::newRow("not a video") << true;
    }
    void videoNoteThatCannotBeFetched()
    {
        QFETCH(bool, reachable);
        const QString url = reachable ? served(QStringLiteral("broken.mp4"), QByteArray(4096, 'x'))
                                      : QStringLiteral("http://127.0.0.1:1/note.mp4");
        LogCapture log;
        auto* note = new VideoNoteCirclePlayer(url, std::nullopt, QStringLiteral("m-2"), services(), {}, host_.get());
        note->initAndPlay();
        QVERIFY(note->isSettingUp());
        QTRY_VERIFY_WITH_TIMEOUT(!note->isSettingUp(), kPlaybackWaitMs);
        QVERIFY(log.contains(QStringLiteral("Network fallback also failed")));
        QVERIFY(!note->isInitialized());
        QVERIFY(!note->isPlaying());
        QTest::qWait(200);
        // A second tap tries again, and fails the same way.
        note->initAndPlay();
        QTRY_VERIFY_WITH_TIMEOUT(!note->isSettingUp(), kPlaybackWaitMs);
        QCOMPARE(note->setUps(), 2);
        QVERIFY(!note->isInitialized());
    }

    // A voice message plays to its end and shows its length.
    void voiceMessagePlays_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("m4a") << "voice.m4a";
        QTest::newRow("ogg") << "voice.ogg";
    }
    void voiceMessagePlays()
    {
        QFETCH(QString, file);
        auto* voice = new AudioMessagePlayer(served(file), false, services(), host_.get());
        voice->toggle();
        QTRY_VERIFY_WITH_TIMEOUT(voice->isPlaying(), kPlaybackWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!voice->isPlaying(), kPlaybackWaitMs);
        QCOMPARE(voice->timeLabel(), QStringLiteral("0:01"));
    }

    // A voice note shows its length before its first play, read from the file's header; a file
    // of another container waits for the player's report.
    void aVoiceNoteShowsItsLengthBeforeItPlays_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("label");
        QTest::newRow("m4a") << "voice.m4a"
                             << "0:01";
        QTest::newRow("ogg") << "voice.ogg"
                             << "0:00";
    }
    void aVoiceNoteShowsItsLengthBeforeItPlays()
    {
        QFETCH(QString, file);
        QFETCH(QString, label);
        const QString url = served(file);
        auto* voice = new AudioMessagePlayer(url, false, services(), host_.get());
        host_->show();
        voice->show();
        QTRY_VERIFY(cache_->existing(url, QString()).has_value());
        QTRY_COMPARE(voice->timeLabel(), label);
        QTest::qWait(100);
        QCOMPARE(voice->timeLabel(), label);
        QVERIFY(!voice->isPlaying());
    }

    // A voice note holds the sound from the press to the release, on the source the sound server
    // calls its default at the press, whatever the size of the blocks it delivers. The microphone
    // is silent but for the held time, and the note must hold all of it; the sine source plays all
    // along, and the note must hold it throughout.
    void recordingIsAsLongAsTheHold_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<int>("holdMs");
        QTest::addColumn<QString>("source");
        QTest::newRow("m4a, 1 s") << "m4a" << 1000 << SoundServer::kMicrophone;
        QTest::newRow("m4a, 2 s") << "m4a" << 2000 << SoundServer::kMicrophone;
        QTest::newRow("m4a, 5 s") << "m4a" << 5000 << SoundServer::kMicrophone;
        QTest::newRow("ogg, 2 s") << "ogg" << 2000 << SoundServer::kMicrophone;
        // A sine source hands out two seconds at a time unless asked for less.
        QTest::newRow("m4a, 2 s, large blocks") << "m4a" << 2000 << kLargeBlocks;
        QTest::newRow("m4a, 5 s, large blocks") << "m4a" << 5000 << kLargeBlocks;
    }
    void recordingIsAsLongAsTheHold()
    {
        QFETCH(QString, extension);
        QFETCH(int, holdMs);
        QFETCH(QString, source);
        const bool gated = source == QLatin1String(SoundServer::kMicrophone);
        auto* recorder = plugins_->get<engine::AudioRecorderPlugin>();
        QVERIFY(recorder->hasInputDevice());
        engine::RecordingFormat format;
        format.sampleRate = 44100;
        format.channelCount = 2;
        format.bitRate = 128000;
        // A room readies its take long before anyone can press. The first take of a kind here would
        // be built at the press, on a loaded machine for longer than the bounds allow, while the
        // hold is already being timed: one throwaway note leaves the next take readied.
        if (!readiedKinds_.contains(extension)) {
            QSignalSpy written(recorder, &engine::AudioRecorderPlugin::finished);
            QString why;
            QVERIFY2(recorder->start(dir_.filePath(QStringLiteral("warm-up.") + extension), format, &why),
                     qPrintable(why));
            QTest::qWait(300);
            recorder->stop();
            QVERIFY(written.wait(kPlaybackWaitMs));
            readiedKinds_.insert(extension);
        }
        QVERIFY2(sound_.control({"set-default-source", source}), qPrintable(sound_.errorString()));
        QVERIFY2(sound_.control({"set-source-mute", source, gated ? "1" : "0"}), qPrintable(sound_.errorString()));
        QSignalSpy finished(recorder, &engine::AudioRecorderPlugin::finished);
        const QString path = dir_.filePath(QStringLiteral("held.") + extension);
        // As the chat room does when it opens.
        recorder->prepare(extension, format);
        QVERIFY2(sound_.control({"set-source-mute", source, "0"}), qPrintable(sound_.errorString()));
        QElapsedTimer held;
        held.start();
        QString error;
        QVERIFY2(recorder->start(path, format, &error), qPrintable(error));
        QVERIFY(recorder->isRecording());
        QTest::qWait(holdMs);
        const qint64 heldMs = held.elapsed();
        recorder->stop();
        QVERIFY(!recorder->isRecording());
        // The last of the held time may still be in the sound server on a loaded machine; muting
        // before it is written would silence the note's end.
        QVERIFY(finished.wait(kPlaybackWaitMs));
        QVERIFY(sound_.control({"set-source-mute", source, gated ? "1" : "0"}));
        QCOMPARE(finished.at(0).at(0).toString(), path);
        const qint64 length = playedLength(*plugins_->get<engine::AudioPlayerPlugin>(), path);
        const qint64 tone = toneMs(path);
        QVERIFY2(qAbs(length - heldMs) <= 250 && qAbs(tone - heldMs) <= 100,
                 qPrintable(QStringLiteral("held %1 ms, recorded %2 ms holding %3 ms of the tone")
                                .arg(heldMs)
                                .arg(length)
                                .arg(tone)));
    }

    // Each note records the source that is the default when it starts, not the one of the last.
    void eachNoteRecordsTheDefaultOfItsPress()
    {
        auto* recorder = plugins_->get<engine::AudioRecorderPlugin>();
        QSignalSpy finished(recorder, &engine::AudioRecorderPlugin::finished);
        const QStringList notes = {dir_.filePath(QStringLiteral("quiet.m4a")),
                                   dir_.filePath(QStringLiteral("tone.m4a"))};
        QVERIFY2(sound_.control({"set-default-source", kQuiet}), qPrintable(sound_.errorString()));
        QVERIFY(recorder->start(notes[0]));
        QTest::qWait(1000);
        recorder->stop();
        // A note holds as long as it was held, and its source hands the last of that over after the
        // release; the sound server moves a recording that follows its default to the new one. The
        // default changes once the first note is written, or the tone ends it on a loaded machine.
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, kPlaybackWaitMs);
        QVERIFY(sound_.control({"set-default-source", SoundServer::kMicrophone}));
        QVERIFY(recorder->start(notes[1]));
        QTest::qWait(1000);
        recorder->stop();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, kPlaybackWaitMs);
        const qint64 quiet = toneMs(notes[0]);
        const qint64 tone = toneMs(notes[1]);
        QVERIFY2(quiet == 0 && tone >= 900, qPrintable(QStringLiteral("tone %1 ms, then %2 ms").arg(quiet).arg(tone)));
    }

    // A new note may start while the last one is still being written; both are kept.
    void aNewRecordingStartsWhileTheLastIsWritten()
    {
        auto* recorder = plugins_->get<engine::AudioRecorderPlugin>();
        QSignalSpy finished(recorder, &engine::AudioRecorderPlugin::finished);
        const QString first = dir_.filePath(QStringLiteral("first.m4a"));
        const QString second = dir_.filePath(QStringLiteral("second.m4a"));
        QVERIFY(recorder->start(first));
        QTest::qWait(500);
        recorder->stop();
        QVERIFY(recorder->start(second));
        QTest::qWait(500);
        recorder->stop();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, kPlaybackWaitMs);
        QCOMPARE(QSet<QString>({finished.at(0).at(0).toString(), finished.at(1).at(0).toString()}),
                 QSet<QString>({first, second}));
        for (const QString& path : {first, second})
            QVERIFY(playedLength(*plugins_->get<engine::AudioPlayerPlugin>(), path) > 300);
    }

    // A cancelled note leaves no file and no report.
    void cancelledRecordingLeavesNothing()
    {
        auto* recorder = plugins_->get<engine::AudioRecorderPlugin>();
        QSignalSpy finished(recorder, &engine::AudioRecorderPlugin::finished);
        const QString path = dir_.filePath(QStringLiteral("cancelled.m4a"));
        QVERIFY(recorder->start(path));
        QTest::qWait(300);
        recorder->cancel();
        QVERIFY(!recorder->isRecording());
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(path), kPlaybackWaitMs);
        QTest::qWait(300);
        QVERIFY(finished.isEmpty());
        QVERIFY(!QFile::exists(path));
    }

    // A note readied when the chat room opens, on a machine whose sound server cannot be reached,
    // fails quietly: it ended the program when its pipeline's error came with nobody to report to.
    // Once the server answers again, a press records.
    void aNoteReadiedWithoutASoundServerFailsQuietly()
    {
        auto* recorder = plugins_->get<engine::AudioRecorderPlugin>();
        QSignalSpy failed(recorder, &engine::AudioRecorderPlugin::errorOccurred);
        QSignalSpy finished(recorder, &engine::AudioRecorderPlugin::finished);
        const bool named = qEnvironmentVariableIsSet("PULSE_SERVER");
        const QByteArray server = qgetenv("PULSE_SERVER");
        qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(dir_.filePath(QStringLiteral("no-sound-server"))));
        engine::RecordingFormat format;
        format.sampleRate = 44100;
        format.channelCount = 2;
        format.bitRate = 128000;
        recorder->prepare(QStringLiteral("m4a"), format);
        QTest::qWait(500);
        if (named)
            qputenv("PULSE_SERVER", server);
        else
            qunsetenv("PULSE_SERVER");
        QVERIFY(failed.isEmpty());
        const QString path = dir_.filePath(QStringLiteral("after.m4a"));
        QString error;
        QVERIFY2(recorder->start(path, format, &error), qPrintable(error));
        QTest::qWait(500);
        recorder->stop();
        QVERIFY(finished.wait(kPlaybackWaitMs));
        QCOMPARE(finished.at(0).at(0).toString(), path);
    }
};

QTEST_MAIN(ChatMediaPlaybackTest)
#include "chat_media_playback_test.moc"
