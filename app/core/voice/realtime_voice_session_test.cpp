/*
 * Drives a real voice session over a real WebSocket to a local development server, with a fake
 * clock, microphone and player in place of the hardware. Tests push server frames or advance fake
 * time, then compare what the proxy received, what the player was given and what the recording
 * owner was told. Two kinds of time are in play: socket traffic needs the event loop and real
 * waiting, while microphone chunks, playback and timeouts move only when a test advances the
 * clock. Each test starts from a reset server and new fakes, and has to open the session before it
 * pushes frames.
 */
#include "app/core/voice/realtime_voice_session.h"

#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/testing/fake_voice_audio.h"
#include "app/core/testing/log_capture.h"
#include "app/core/voice/voice_client_events.h"
#include "app/core/voice/voice_pcm.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <memory>
#include <stdexcept>

using namespace zorva;
using namespace std::chrono_literals;
using zorva::testing::ClockReplyPlayer;
using zorva::testing::DevServer;
using zorva::testing::LogCapture;
using zorva::testing::ReplayingMicrophone;

namespace {

// Everything the session tells its owner, one line each, in order.
class RecordingOwner final : public VoiceSessionOwner {
public:
    // Tool calls, failures and close codes are kept out of this list, so a test can compare the
    // whole log exactly and check the others separately.
    QStringList log;
    QList<int> closes;
    QStringList failures;
    QStringList toolCalls;

    void assistantTextDelta(const QString& delta, const QString& key) override { log << "delta " + key + " " + delta; }
    void assistantTextDone(const QString& text, const QString& key) override { log << "done " + key + " " + text; }
    void userItemCreated(const QString& key) override { log << "created " + key; }
    void userItemDeleted(const QString& key) override { log << "deleted " + key; }
    void userTranscript(const QString& text, const QString& key, const QString& language) override
    {
        log << "user " + key + " " + text + " [" + language + "]";
    }
    // Only "start_call" is claimed here. Returning true means the session must neither run the
    // tool nor send an output, while the "self" line gives tests something to wait for.
    bool answersCallItself(const QString& callId, const QString& name, const QString&) override
    {
        if (name != QLatin1String("start_call"))
            return false;
        log << "self " + callId;
        return true;
    }
    // The call is recorded before the throw, so a failing tool still shows up in toolCalls. As
    // this is a coroutine, the exception is stored in the task and reaches the session when it
    // awaits the result, not at the call itself.
    QCoro::Task<QString> runTool(const QString& name, const QJsonObject& arguments) override
    {
        toolCalls << name + " " + QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact));
        if (name == QLatin1String("broken"))
            throw std::runtime_error("boom");
        co_return QStringLiteral("{\"tool\":\"%1\"}").arg(name);
    }
    // A response without an assistant item is logged as "finished none", which keeps it apart from
    // one that had a key.
    void responseFinished(const std::optional<QString>& key) override { log << "finished " + key.value_or("none"); }
    void releaseSubscriptions() override { log << "release subscriptions"; }
    void releaseBilling() override { log << "release billing"; }
    void closed(int code) override { closes << code; }
    void failed(const QString& error) override { failures << error; }
};

// Builds 16-bit samples in little-endian order whatever the host's byte order, two bytes each: {1,
// 2} gives the bytes 01 00 02 00.
QByteArray pcmOf(std::initializer_list<qint16> values)
{
    QByteArray out;
    for (qint16 v : values) {
        char bytes[2];
        qToLittleEndian<qint16>(v, bytes);
        out.append(bytes, 2);
    }
    return out;
}

// The type is inserted last, so it replaces any "type" already among the fields.
QJsonObject frame(const char* type, QJsonObject fields = {})
{
    fields.insert(QStringLiteral("type"), QLatin1String(type));
    return fields;
}

// One reply fragment as the proxy would send it, with the samples in Base64 inside the JSON.
QJsonObject audioDelta(const QByteArray& pcm)
{
    return frame("response.audio.delta", {{"delta", QString::fromLatin1(pcm.toBase64())}});
}

}  // namespace

class RealtimeVoiceSessionTest : public QObject {
    Q_OBJECT
private:
    DevServer server_;
    QString token_;
    std::unique_ptr<QTemporaryDir> dir_;
    // Members are destroyed in reverse order, so the session goes first, then the owner, player
    // and microphone it refers to, and the clock after those that use it. Keep the declarations in
    // this order.
    std::unique_ptr<FakeClock> clock_;
    std::unique_ptr<ReplayingMicrophone> mic_;
    std::unique_ptr<ClockReplyPlayer> player_;
    std::unique_ptr<RecordingOwner> owner_;
    std::unique_ptr<RealtimeVoiceSession> session_;

    // The address is read from the running server, so this works only after initTestCase has
    // started it. Settings not named here keep their defaults.
    VoiceSessionConfig baseConfig() const
    {
        VoiceSessionConfig config;
        config.baseUrl = server_.baseUrl();
        config.instructions = QStringLiteral("Be brief.");
        return config;
    }

    // The session keeps references to the fakes, so init must have created them. Without a temp
    // root, reply files go into this test's own temporary directory, where the file checks look
    // for them.
    void makeSession(VoiceSessionConfig config, QString tempRoot = {})
    {
        session_ =
            std::make_unique<RealtimeVoiceSession>(std::move(config), *owner_, *mic_, *player_, *clock_,
                                                   PrivateTempFiles(tempRoot.isEmpty() ? dir_->path() : tempRoot));
    }

    // Opens the session and waits until the proxy has its configuration.
    bool open(VoiceSessionConfig config = {}, QString tempRoot = {})
    {
        // A configuration without a base URL is replaced as a whole, not filled in. A test that
        // changes a setting must therefore start from baseConfig(), or its change is lost here.
        if (config.baseUrl.isEmpty())
            config = baseConfig();
        makeSession(std::move(config), tempRoot);
        session_->connectSession(token_);
        // An open socket is not enough: the configuration travels separately, and the tests count
        // frames from a known start. The ten seconds are real time, and the fake clock stands
        // still, so no microphone chunk is produced while this waits.
        return QTest::qWaitFor([&] { return session_->isOpen() && clientCount("session.update") == 1; }, 10000);
    }

    int clientCount(const QString& type) { return int(server_.voiceClientEvents().count(type)); }

    // The client frames of one type, as the proxy received them.
    QList<QJsonObject> clientFrames(const QString& type)
    {
        QList<QJsonObject> frames;
        // The journal holds both directions, so it is filtered by "in" to leave out the proxy's
        // own frames, including those a test pushed.
        for (const QJsonValue& entry : server_.voiceJournal()) {
            const QJsonObject object = entry.toObject();
            const QJsonObject frame = object.value("frame").toObject();
            if (object.value("direction").toString() == "in" && frame.value("type").toString() == type)
                frames << frame;
        }
        return frames;
    }

    // Everything sent before this returns has reached the proxy: a marker item goes last.
    bool barrier()
    {
        // WebSocket frames arrive in order, so once the marker is counted every earlier frame has
        // been counted too. This is what makes a check for zero frames meaningful. The marker asks
        // for no response, so it starts no reply, but it does add one conversation.item.create to
        // later counts. No other item may be on its way when this is called, or that one could be
        // taken for the marker.
        static int marker = 0;
        const int before = clientCount("conversation.item.create");
        session_->sendUserText(QStringLiteral("marker %1").arg(++marker), false);
        return QTest::qWaitFor([&] { return clientCount("conversation.item.create") == before + 1; }, 10000);
    }

    // Moves fake time in 20 ms steps, the length of one microphone chunk, and lets pending events
    // run after each. A total that is not a multiple of 20 ms is rounded up: 50 ms would advance
    // 60 ms.
    void advanceInSteps(std::chrono::milliseconds total)
    {
        for (auto done = 0ms; done < total; done += 20ms) {
            clock_->advance(20ms);
            QCoreApplication::processEvents();
        }
    }

private slots:
    // One server serves all tests; starting it is the only shared setup, and init resets its state
    // before each test.
    void initTestCase() { QVERIFY2(server_.start(), qPrintable(server_.errorString())); }

    void init()
    {
        // The old session has to go first: it refers to the fakes replaced below, and the server's
        // reset waits for its sockets to close.
        session_.reset();
        server_.resetWhenSocketsClosed();
        token_ = server_.demo().accessToken;
        dir_ = std::make_unique<QTemporaryDir>();
        clock_ = std::make_unique<FakeClock>();
        // Two samples of two bytes, 960 times, make 3840 bytes, which is 80 ms at 48000 bytes per
        // second. The microphone goes on delivering chunks after that.
        mic_ = std::make_unique<ReplayingMicrophone>(*clock_, pcmOf({100, -100}).repeated(960));
        player_ = std::make_unique<ClockReplyPlayer>(*clock_);
        owner_ = std::make_unique<RecordingOwner>();
    }

    // Ends the session while the fakes it refers to still exist, also when a check has left the
    // test early.
    void cleanup() { session_.reset(); }

    void configuresOnceThenSpeaksAndListensInTurn()
    {
        // The canned reply must be set before the session opens, because the opening message asks
        // for a response straight away.
        server_.voiceReply(QStringLiteral("Hello there"), 3);
        VoiceSessionConfig config = baseConfig();
        config.openingMessage = QStringLiteral("Hi!");
        QVERIFY(open(config));
        QVERIFY(session_->isConfigured());
        QVERIFY(session_->isSpeakerOn());
        QCOMPARE(mic_->starts(), 1);
        // The player was readied once, as the session started, before its first reply.
        QCOMPARE(player_->prepares(), 1);

        // The proxy's reply to the opening: one file, played once, also though response.done follows.
        QTRY_COMPARE(owner_->log.filter("finished").size(), 1);
        // The buffer was emptied when response.audio.done played it, so response.done found
        // nothing left to play. The clock has not moved, so the reply is still playing.
        QCOMPARE(player_->playedFiles().size(), 1);
        QVERIFY(session_->isSpeaking());
        // The order matters: the configuration has to reach the proxy before the opening item, and
        // the item before the request to answer it.
        QCOMPARE(server_.voiceClientEvents().mid(0, 3),
                 (QStringList{"session.update", "conversation.item.create", "response.create"}));

        // While it plays, microphone chunks are dropped, not queued.
        advanceInSteps(200ms);
        // Ten chunks fell due in those 200 ms. The barrier shows that none of them was sent,
        // rather than merely not having arrived yet.
        QVERIFY(barrier());
        QCOMPARE(clientCount("input_audio_buffer.append"), 0);

        const QByteArray wav = player_->playedFiles().first();
        // The header is not sound, so it is taken off before bytes become milliseconds: 24000
        // bytes of samples would give 24000 * 1000 / 48000 = 500 ms.
        const auto duration = std::chrono::milliseconds((wav.size() - kWavHeaderSize) * 1000 / kVoiceBytesPerSecond);
        // A shorter reply would have ended during the steps above, and the drop check would have
        // covered an open gate.
        QVERIFY(duration > 200ms);
        clock_->advance(duration - 200ms);  // playback ends exactly now
        QVERIFY(!session_->isSpeaking());
        QCOMPARE(mic_->starts(), 2);  // a fresh capture after every reply
        advanceInSteps(100ms);
        QVERIFY(barrier());
        // 100 ms at 20 ms a chunk gives five. A higher count would mean that chunks from the time
        // of the reply had been queued and sent late.
        QCOMPARE(clientCount("input_audio_buffer.append"), 5);
        const QJsonObject append = clientFrames("input_audio_buffer.append").first();
        // Base64 turns every 3 bytes into 4 characters, so a 960-byte chunk becomes 960 / 3 * 4 =
        // 1280.
        QCOMPARE(append.value("audio").toObject().value("base64Chars").toInt(), 1280);  // 960 bytes, padded
        // Restarting the capture after a reply must not send the configuration again; it belongs
        // to the socket, not to the recording.
        QCOMPARE(clientCount("session.update"), 1);
        QVERIFY(owner_->failures.isEmpty());
    }

    void playsEachReplyOnce_data()
    {
        const QByteArray a = pcmOf({100, -200, 300});
        const QByteArray b = pcmOf({7, 8});
        QTest::addColumn<QJsonArray>("frames");
        QTest::addColumn<QList<QByteArray>>("played");
        QTest::newRow("response.done after response.audio.done")
            << QJsonArray{audioDelta(a), frame("response.audio.done"), frame("response.done")} << QList<QByteArray>{a};
        // Fragment b comes after the first part was handed to the player, so it forms a second
        // file of its own. Joining it to a, or losing it, would fail the row.
        QTest::newRow("fragments after response.audio.done play at response.done")
            << QJsonArray{audioDelta(a), frame("response.audio.done"), audioDelta(b), frame("response.done")}
            << QList<QByteArray>{a, b};
        QTest::newRow("only response.done")
            << QJsonArray{audioDelta(a), audioDelta(b), frame("response.done")} << QList<QByteArray>{a + b};
        QTest::newRow("no audio") << QJsonArray{frame("response.audio.done"), frame("response.done")}
                                  << QList<QByteArray>{};
    }
    void playsEachReplyOnce()
    {
        QFETCH(QJsonArray, frames);
        QFETCH(QList<QByteArray>, played);
        QVERIFY(open());
        server_.voicePush(frames);
        // "finished" is logged for response.done, the last frame of each row, so the frames before
        // it have been handled by then.
        QTRY_COMPARE(owner_->log.filter("finished").size(), 1);
        QList<QByteArray> expected;
        // The session amplifies the samples by 1.8 before it adds the WAV header, so 100 is
        // expected as 180 and -200 as -360. Whole files are compared, header included.
        for (const QByteArray& pcm : played)
            expected << buildWav(amplifyPcm16(pcm, 1.8));
        QCOMPARE(player_->playedFiles(), expected);
        QCOMPARE(session_->bufferedReplyBytes(), 0);
        const QFileInfo file(dir_->path() + "/ai_response.wav");
        if (!played.isEmpty())
            QCOMPARE(file.permissions() & 0x0077, QFileDevice::Permissions());  // no group or other bits
    }

    void handlesTheEventTableAndDropsBadFramesAlone()
    {
        QVERIFY(open());
        LogCapture logs;
        // The bad frames come first, so the good ones after them prove that the session carried
        // on. Among the good ones, an empty delta, an assistant item, an empty item id and an
        // empty transcript are expected to leave no trace in the owner's log.
        server_.voicePush({
            QStringLiteral("not json"),
            QStringLiteral("[1, 2]"),
            QJsonObject{{"binary", "AAAA"}},
            frame("response.audio_transcript.delta", {{"delta", 5}, {"item_id", "a"}}),
            frame("response.audio.delta", {{"delta", "!!!"}}),
            frame("response.audio.delta", {{"delta", "AAA"}}),
            QJsonObject{{"type", 7}},
            frame("error", {{"error", QJsonObject{{"message", "bad"}}}}),
            frame("response.audio_transcript.delta", {{"delta", "Hel"}, {"item_id", "a"}}),
            frame("response.audio_transcript.delta", {{"delta", ""}, {"item_id", "a"}}),
            frame("response.audio_transcript.delta", {{"delta", "lo"}, {"item_id", "a"}}),
            frame("response.audio_transcript.done", {{"transcript", "Hello"}, {"item_id", "a"}}),
            frame("conversation.item.created", {{"item", QJsonObject{{"role", "user"}, {"id", "u1"}}}}),
            frame("conversation.item.created", {{"item", QJsonObject{{"role", "assistant"}, {"id", "x"}}}}),
            frame("conversation.item.created", {{"item", QJsonObject{{"role", "user"}, {"id", ""}}}}),
            frame("conversation.item.deleted", {{"item_id", "u1"}}),
            frame("conversation.item.input_audio_transcription.completed",
                  {{"transcript", "hallo"}, {"item_id", "u2"}, {"language", "de"}}),
            frame("conversation.item.input_audio_transcription.completed", {{"transcript", "hey"}, {"item_id", "u3"}}),
            frame("conversation.item.input_audio_transcription.completed", {{"transcript", ""}, {"item_id", "u4"}}),
            frame("response.done"),
            frame("response.done"),
        });
        // Assistant keys carry the prefix "ai:" and user keys "user:". A missing language is
        // reported as empty brackets. The first response.done uses up the last assistant item, so
        // the second reports "none".
        const QStringList expected{
            "delta ai:a Hel",          "delta ai:a lo",       "done ai:a Hello", "created user:u1", "deleted user:u1",
            "user user:u2 hallo [de]", "user user:u3 hey []", "finished ai:a",   "finished none",
        };
        // The full list is compared, so one extra line from a bad or ignored frame fails the test
        // as surely as a missing one.
        QTRY_COMPARE(owner_->log, expected);
        // The rejected audio fragments must not count as the start of a reply, or the microphone
        // gate would shut with nothing to play and open it again.
        QVERIFY(!session_->isSpeaking());
        QVERIFY(player_->playedFiles().isEmpty());
        QVERIFY(session_->isOpen());
        QVERIFY(owner_->failures.isEmpty());
        QVERIFY(owner_->closes.isEmpty());
    }

    void answersToolCalls_data()
    {
        QTest::addColumn<QJsonArray>("frames");
        QTest::addColumn<QString>("toolCall");  // what the owner's tool got; empty: not called
        QTest::addColumn<QString>("output");    // the output sent for "c1"; empty: none
        // This done event has no fields, so the call can only come from the deltas gathered before
        // it.
        const QJsonObject done = frame("response.function_call_arguments.done");
        // The pieces join to {"a": and 1}, giving {"a":1}. The second delta adds its text, but its
        // call id "c9" and name "other" are ignored, as the first delta has already named the
        // call.
        QTest::newRow("deltas make the arguments, the first delta the call")
            << QJsonArray{frame("response.function_call_arguments.delta",
                                {{"call_id", "c1"}, {"name", "get_balance"}, {"delta", "{\"a\":"}}),
                          frame("response.function_call_arguments.delta",
                                {{"call_id", "c9"}, {"name", "other"}, {"delta", "1}"}}),
                          done}
            << R"(get_balance {"a":1})"
            << R"({"tool":"get_balance"})";
        // The gathered call has the id "c0" and the unfinished text "[[". Using either would
        // change the output's call id or make the arguments invalid.
        QTest::newRow("the done event's own fields win")
            << QJsonArray{frame("response.function_call_arguments.delta", {{"call_id", "c0"}, {"delta", "[["}}),
                          frame("response.function_call_arguments.done",
                                {{"call_id", "c1"}, {"name", "get_news"}, {"arguments", "{\"q\":\"x\"}"}})}
            << R"(get_news {"q":"x"})"
            << R"({"tool":"get_news"})";
        QTest::newRow("empty arguments are an empty object") << QJsonArray{frame(
            "response.function_call_arguments.done", {{"call_id", "c1"}, {"name", "n"}, {"arguments", ""}})}
                                                             << "n {}"
                                                             << R"({"tool":"n"})";
        QTest::newRow("arguments that are not an object answer an error")
            << QJsonArray{frame("response.function_call_arguments.done",
                                {{"call_id", "c1"}, {"name", "n"}, {"arguments", "[1]"}})}
            << ""
            << R"({"error":"arguments are not a JSON object"})";
        // The tool does run in this row, so a call is expected as well as an error, and the
        // exception's text becomes the error.
        QTest::newRow("a failing tool answers an error") << QJsonArray{frame(
            "response.function_call_arguments.done", {{"call_id", "c1"}, {"name", "broken"}, {"arguments", "{}"}})}
                                                         << "broken {}"
                                                         << R"({"error":"boom"})";
        QTest::newRow("the owner answers itself") << QJsonArray{frame(
            "response.function_call_arguments.done", {{"call_id", "c1"}, {"name", "start_call"}, {"arguments", "{}"}})}
                                                  << ""
                                                  << "";
    }
    void answersToolCalls()
    {
        QFETCH(QJsonArray, frames);
        QFETCH(QString, toolCall);
        QFETCH(QString, output);
        QVERIFY(open());
        server_.voicePush(frames);
        if (output.isEmpty()) {
            // When the owner answers for itself nothing is sent, so the test waits for its "self"
            // line. The barrier then shows that no response request followed. Items are not
            // counted here, as the barrier sends one itself.
            QTRY_COMPARE(owner_->log.filter("self").size(), 1);
            QVERIFY(barrier());
            QCOMPARE(clientCount("response.create"), 0);
        } else {
            // The response request follows the tool output, so once it has arrived the output is
            // in the journal too.
            QTRY_COMPARE(clientCount("response.create"), 1);
            const QList<QJsonObject> items = clientFrames("conversation.item.create");
            QCOMPARE(items.size(), 1);
            const QJsonObject item = items.first().value("item").toObject();
            QCOMPARE(item.value("type").toString(), "function_call_output");
            QCOMPARE(item.value("call_id").toString(), "c1");
            QCOMPARE(item.value("output").toString(), output);
            // The proxy knew the call: no error came back for the output.
            QCOMPARE(server_.voiceClientEvents(),
                     (QStringList{"session.update", "conversation.item.create", "response.create"}));
        }
        QCOMPARE(owner_->toolCalls, toolCall.isEmpty() ? QStringList() : QStringList{toolCall});
    }

    void theProxysVoiceDetectionEndsATurnWithAReply()
    {
        // 3600 pairs of samples are 14400 bytes, or 300 ms. The 900 ms advanced below leave 600 ms
        // of quiet, in which the proxy has to notice the end of the turn.
        mic_->setPcm(pcmOf({9000, -9000}).repeated(3600));  // 300 ms of speech, then quiet
        VoiceSessionConfig config = baseConfig();
        config.transcriptionLanguage = QStringLiteral("en");
        QVERIFY(open(config));
        advanceInSteps(900ms);
        QTRY_COMPARE(owner_->log.filter("finished").size(), 1);
        // The filter matches both the "created user:" line and the transcript line, so one spoken
        // turn gives two entries, in that order.
        const QStringList turn = owner_->log.filter("user");
        QCOMPARE(turn.size(), 2);
        QVERIFY(turn[0].startsWith("created user:"));
        QVERIFY(turn[1].endsWith("[en]"));
        QCOMPARE(player_->playedFiles().size(), 1);
    }

    void honoursTheConfigurationsSwitches_data()
    {
        QTest::addColumn<QString>("switchedOff");
        QTest::newRow("play at response.done") << "playOnResponseDone";
        QTest::newRow("function-call accumulator") << "accumulateFunctionCalls";
        QTest::newRow("speaking gate") << "speakingGate";
    }
    void honoursTheConfigurationsSwitches()
    {
        QFETCH(QString, switchedOff);
        VoiceSessionConfig config = baseConfig();
        // Each row switches off one setting and leaves the other two on, so a changed result
        // points to that setting alone.
        config.playOnResponseDone = switchedOff != "playOnResponseDone";
        config.accumulateFunctionCalls = switchedOff != "accumulateFunctionCalls";
        config.speakingGate = switchedOff != "speakingGate";
        QVERIFY(open(config));
        const QByteArray pcm = pcmOf({1, 2});
        if (switchedOff == "playOnResponseDone") {
            server_.voicePush({audioDelta(pcm), frame("response.done")});
            QTRY_COMPARE(owner_->log.filter("finished").size(), 1);
            QVERIFY(player_->playedFiles().isEmpty());
            // No response.audio.done was sent and response.done may not play, so the two samples,
            // four bytes, stay in the buffer.
            QCOMPARE(session_->bufferedReplyBytes(), pcm.size());
        } else if (switchedOff == "accumulateFunctionCalls") {
            server_.voicePush(
                {frame("response.function_call_arguments.delta", {{"call_id", "c1"}, {"name", "n"}, {"delta", "{}"}}),
                 frame("response.function_call_arguments.done")});
            // The delta is ignored, so the bare done event leaves the call without a name and with
            // an empty object: the entry is the missing name, a space and {}.
            QTRY_COMPARE(owner_->toolCalls, QStringList{" {}"});
        } else {
            server_.voicePush({audioDelta(pcm)});
            // The speaking flag is raised even with the gate off. The gate only decides whether
            // chunks are held back, so the three chunks of the next 60 ms still go up.
            QTRY_VERIFY(session_->isSpeaking());
            advanceInSteps(60ms);
            QVERIFY(barrier());
            QCOMPARE(clientCount("input_audio_buffer.append"), 3);
        }
    }

    void mutingSendsOneClearAndHoldsTheMicrophone()
    {
        QVERIFY(open());
        advanceInSteps(60ms);
        session_->toggleMute();
        QVERIFY(session_->isMuted());
        advanceInSteps(60ms);
        QVERIFY(barrier());
        // The three chunks are from the 60 ms before muting; the 60 ms while muted add none. The
        // 40 ms after unmuting bring the total to five, so the muted chunks were not kept for
        // later.
        QCOMPARE(clientCount("input_audio_buffer.append"), 3);
        QCOMPARE(clientCount("input_audio_buffer.clear"), 1);
        session_->toggleMute();
        advanceInSteps(40ms);
        QVERIFY(barrier());
        QCOMPARE(clientCount("input_audio_buffer.append"), 5);
        QCOMPARE(clientCount("input_audio_buffer.clear"), 1);
    }

    void aReplyThatCannotBePlayedReopensTheMicrophone_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("the player fails") << "play";
        QTest::newRow("the file cannot be written") << "write";
        QTest::newRow("the player never reports") << "silent";
    }
    void aReplyThatCannotBePlayedReopensTheMicrophone()
    {
        QFETCH(QString, fault);
        QString tempRoot;
        if (fault == "play")
            player_->setFailure(QStringLiteral("no output device"));
        if (fault == "silent")
            player_->setSilentForever(true);
        // A plain file takes the place of the temp directory, so no reply file can be created
        // beneath it.
        if (fault == "write") {
            tempRoot = dir_->path() + "/occupied";
            QFile occupied(tempRoot);
            QVERIFY(occupied.open(QIODevice::WriteOnly));
        }
        LogCapture logs;
        QVERIFY(open({}, tempRoot));
        server_.voicePush({audioDelta(pcmOf({1, 2, 3, 4})), frame("response.audio.done")});
        // A failure can be over before this wait looks, with the speaking flag already down again.
        // A second microphone start is then the sign that the reply was handled.
        QTRY_VERIFY(session_->isSpeaking() || mic_->starts() == 2);
        // The reply is eight bytes, well under a millisecond, so its watchdog falls due just after
        // five seconds. Only the silent player needs the whole wait; the other two faults recover
        // earlier.
        advanceInSteps(RealtimeVoiceSession::kPlaybackGrace + 100ms);
        QVERIFY(!session_->isSpeaking());
        QCOMPARE(mic_->starts(), 2);
        QVERIFY(logs.contains(QStringLiteral("[Assistant] playback error:")));
        advanceInSteps(40ms);
        QVERIFY(barrier());
        // A lower bound, because the microphone reopens at a different moment for each fault, and
        // chunks from the long wait above count as well. The last 40 ms alone bring two.
        QVERIFY(clientCount("input_audio_buffer.append") >= 2);
        // A reply that cannot be heard is logged but does not end the session, so the owner is not
        // told of a failure.
        QVERIFY(owner_->failures.isEmpty());
    }

    void failsClearlyBeforeTheSocketOpens_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("error");  // a part of the failure's text
        QTest::newRow("no access token") << "token"
                                         << "Not authenticated";
        QTest::newRow("unknown token") << "badtoken"
                                       << "";
        QTest::newRow("unknown billing session") << "billing"
                                                 << "";
        QTest::newRow("refused upgrade") << "refuse"
                                         << "";
        QTest::newRow("upgrade without an answer") << "silent"
                                                   << "did not answer";
        QTest::newRow("remote plain address") << "plain"
                                              << "not secure";
        QTest::newRow("no microphone") << "microphone"
                                       << "Microphone unavailable: no microphone";
    }
    void failsClearlyBeforeTheSocketOpens()
    {
        QFETCH(QString, fault);
        QFETCH(QString, error);
        VoiceSessionConfig config = baseConfig();
        QString token = token_;
        if (fault == "token")
            token.clear();
        if (fault == "badtoken")
            token = QStringLiteral("secret-token-value");
        if (fault == "billing")
            config.billingSessionId = QStringLiteral("vbs_unknown");
        if (fault == "refuse")
            server_.voiceRefuse(1, 503);
        if (fault == "silent")
            server_.delay(QStringLiteral("/voice/realtime-proxy"), 30000, 1);
        if (fault == "plain")
            config.baseUrl = QUrl(QStringLiteral("http://voice.example.com"));
        if (fault == "microphone")
            mic_->setDeviceAvailable(false);
        LogCapture logs;
        makeSession(config);
        session_->connectSession(token);
        // The server holds its answer back for 30 s of real time, while the session's timeout runs
        // on the fake clock. The short wait shows that nothing fails early; the advance of 15 s
        // then ends the upgrade at once.
        if (fault == "silent") {
            QTest::qWait(200);
            QVERIFY(owner_->failures.isEmpty());
            clock_->advance(RealtimeVoiceSession::kUpgradeTimeout);
        }
        QTRY_COMPARE(owner_->failures.size(), 1);
        QVERIFY2(owner_->failures.first().contains(error), qPrintable(owner_->failures.first()));
        // Every string contains the empty string, so without a token a character that the message
        // will not contain is looked for instead.
        QVERIFY(!owner_->failures.first().contains(token.isEmpty() ? QStringLiteral("\x01") : token));
        // The token is part of the socket's address, so it is searched for in the log lines as
        // well as in the error handed to the owner.
        for (const QString& line : logs.lines())
            QVERIFY2(token.isEmpty() || !line.contains(token), qPrintable(line));
        // Gives a second report from the same socket, such as a close following the error, time to
        // show up.
        QTest::qWait(50);
        QCOMPARE(owner_->failures.size(), 1);  // reported once
        QVERIFY(owner_->closes.isEmpty());
        // The microphone is started only after the upgrade, so in that row the socket may still be
        // open when the failure is reported.
        if (fault != "microphone")
            QVERIFY(!session_->isOpen());
    }

    // A session billed through an open billing session of the same user is let through; once the
    // server closed that billing session, the same id is refused.
    void anOpenBillingSessionIsAccepted()
    {
        const QList<QPair<QByteArray, QByteArray>> auth{{"Authorization", "Bearer " + token_.toUtf8()}};
        const QString billing =
            server_.request("POST", "/voice/session", {}, auth).json().value("billingSessionId").toString();
        QVERIFY(!billing.isEmpty());
        VoiceSessionConfig config = baseConfig();
        config.billingSessionId = billing;
        QVERIFY(open(config));
        QVERIFY(owner_->failures.isEmpty());
        // The first session is ended before its billing session is closed, so the one failure
        // below can only come from the second connection.
        session_.reset();
        server_.request("POST", "/voice/session/" + billing + "/close", {{"durationSec", 1}}, auth);
        makeSession(config);
        session_->connectSession(token_);
        QTRY_COMPARE(owner_->failures.size(), 1);
    }

    void theServersCloseReachesTheOwnerButCleanupIsQuiet()
    {
        QVERIFY(open());
        // The result is the number of connections closed; one shows that the session held a single
        // socket.
        QCOMPARE(server_.voiceClose(4001), 1);
        QTRY_COMPARE(owner_->closes, QList<int>{4001});
        QVERIFY(owner_->failures.isEmpty());
        QVERIFY(!session_->isOpen());

        // Starts over in mid-test with a new owner, so the close code recorded above cannot hide
        // one reported after cleanup.
        init();
        QVERIFY(open());
        session_->cleanup();
        // The exact list also fixes the order: subscriptions are released before billing, each
        // once.
        QCOMPARE(owner_->log, (QStringList{"release subscriptions", "release billing"}));
        QVERIFY(!session_->isConfigured());
        QVERIFY(!mic_->isRunning());
        QTRY_COMPARE(server_.voiceConnections().size(), 0);
        // Real time for a late signal of the closed socket to arrive; an owner that ended the
        // session itself must not be told that it closed.
        QTest::qWait(50);
        QVERIFY(owner_->closes.isEmpty());
        QVERIFY(owner_->failures.isEmpty());
        session_->sendEvent(voice_events::responseCreate());  // dropped without a socket
    }
};

// The WebSocket needs an event loop but nothing here needs a window, so the tests run without a
// display.
QTEST_GUILESS_MAIN(RealtimeVoiceSessionTest)
#include "realtime_voice_session_test.moc"
