/*
 * Checks the microphone and reply player adapters against scripted plugins, without sound
 * hardware. The scripted recorder and players only keep flags, counts and sources, and each test
 * sends the plugin signals itself, so chunks, completions and errors come exactly when the test
 * wants them. What is checked is what reaches the callbacks: nothing after a stop or a failed
 * start, and one result for the reply that was played last.
 */
#include "app/core/voice/plugin_voice_audio.h"

#include "engine/plugins/audio_player/audio_player_plugin.h"
#include "engine/plugins/audio_recorder/audio_recorder_plugin.h"

#include <QTest>

using namespace zorva;

namespace {

// A recorder whose PCM stream the test drives; it can have no microphone.
class ScriptedRecorder final : public engine::AudioRecorderPlugin {
public:
    bool microphone = true;
    bool streaming = false;
    bool hasInputDevice() const override { return microphone; }
    bool start(const QString&, const engine::RecordingFormat&, QString*) override { return false; }
    void stop() override {}
    void cancel() override {}
    bool isRecording() const override { return false; }
    bool startPcmStream(QString* error) override
    {
        // Handed to the base class without a microphone, so the error text the test compares is
        // the engine's own and not one made up here.
        if (!microphone)
            return engine::AudioRecorderPlugin::startPcmStream(error);
        streaming = true;
        return true;
    }
    void stopPcmStream() override { streaming = false; }
    bool isStreaming() const override { return streaming; }
};

// A player that reports what the test tells it to.
class ScriptedPlayer final : public engine::AudioPlayer {
public:
    using AudioPlayer::AudioPlayer;
    QList<QUrl> sources;
    void play(const QUrl& source) override { sources << source; }
    void pause() override {}
    void resume() override {}
    void stop() override {}
    void seek(qint64) override {}
    void setVolume(double) override {}
    void setLooping(bool) override {}
    State state() const override { return State::Playing; }
    qint64 positionMs() const override { return 0; }
    qint64 durationMs() const override { return 0; }
    void complete() { emit stateChanged(State::Completed); }
    void fail(const QString& message) { emit errorOccurred(message); }
};

class ScriptedPlayers final : public engine::AudioPlayerPlugin {
public:
    // The adapter keeps one player for all replies, so this stays the player that both playbacks
    // of a test go through.
    ScriptedPlayer* last = nullptr;
    int created = 0;
    int preparedBeforeFirstPlayer = 0;
    engine::AudioPlayer* createPlayer(QObject* parent) override
    {
        ++created;
        return last = new ScriptedPlayer(parent);
    }
    void prepare() override
    {
        // Counts only readying done before any player exists; a later call leaves the count alone.
        if (created == 0)
            ++preparedBeforeFirstPlayer;
    }
};

}  // namespace

class PluginVoiceAudioTest : public QObject {
    Q_OBJECT
private slots:
    void microphoneForwardsTheStreamUntilStopped()
    {
        ScriptedRecorder recorder;
        PluginPcmMicrophone microphone(recorder);
        QList<QByteArray> chunks;
        QString error;
        QVERIFY(microphone.start([&](const QByteArray& chunk) { chunks << chunk; }, &error));
        emit recorder.pcmChunk("ab");
        microphone.stop();
        QVERIFY(!recorder.streaming);
        // Sent although the stream is off: the chunk must be held back by the adapter's dropped
        // connection, since this recorder emits whatever it is told to.
        emit recorder.pcmChunk("cd");
        QCOMPARE(chunks, QList<QByteArray>{"ab"});
    }

    void microphoneWithoutDeviceFailsClearly()
    {
        ScriptedRecorder recorder;
        recorder.microphone = false;
        PluginPcmMicrophone microphone(recorder);
        QString error;
        QVERIFY(!microphone.start([](const QByteArray&) { QFAIL("no chunk expected"); }, &error));
        QCOMPARE(error, QStringLiteral("no microphone"));
        // A failed start must leave no connection behind; if it did, this chunk would reach the
        // callback above and fail the test.
        emit recorder.pcmChunk("ab");
    }

    void playerReportsEachPlaybackOnce_data()
    {
        // Both ways a playback can end run through the same test body, once per row.
        QTest::addColumn<bool>("fails");
        QTest::newRow("completes") << false;
        QTest::newRow("fails") << true;
    }
    void playerReportsEachPlaybackOnce()
    {
        QFETCH(bool, fails);
        ScriptedPlayers players;
        PluginReplyPlayer player(players);
        // Making the player readies nothing (a voice screen makes it as it opens); a session that
        // starts readies the decoders before the first reply plays.
        QCOMPARE(players.preparedBeforeFirstPlayer, 0);
        player.prepare();
        QCOMPARE(players.preparedBeforeFirstPlayer, 1);
        // Readying the decoders must not create a player as a side effect.
        QCOMPARE(players.created, 0);
        QStringList results;
        player.play(QStringLiteral("/tmp/first.wav"), [&](const QString& error) { results << "first:" + error; });
        // A new reply replaces the first, whose end is never reported.
        player.play(QStringLiteral("/tmp/second.wav"), [&](const QString& error) { results << "second:" + error; });
        // Both files went to the same player, so the second play reused it instead of creating
        // another.
        QCOMPARE(players.last->sources.size(), 2);
        if (fails)
            players.last->fail(QStringLiteral("no output device"));
        else
            players.last->complete();
        // A second end signal for the same reply: in the failing row a completion after the error,
        // in the other a repeated completion. The callback is already used up, so neither may add
        // a result.
        players.last->complete();
        // One entry only, with the second reply's prefix; an empty text after the colon means that
        // it ended without an error.
        QCOMPARE(results, QStringList{fails ? "second:no output device" : "second:"});
    }
};

// The tests need signals but no windows, so they run on a core application without a GUI.
QTEST_GUILESS_MAIN(PluginVoiceAudioTest)
#include "plugin_voice_audio_test.moc"
