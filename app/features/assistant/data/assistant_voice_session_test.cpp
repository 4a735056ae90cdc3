/*
 * Checks both voice configurations by what reaches the other end. A real RealtimeVoiceSession
 * connects to a local DevServer with a fake clock and fake audio, and the test then reads the
 * frames from the server's journal. One test function runs once for each mode, and the expected
 * values branch on the translator flag.
 */
#include "app/features/assistant/data/assistant_voice_config.h"

#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/testing/fake_voice_audio.h"
#include "app/core/voice/realtime_voice_session.h"
#include "zorva/build_config.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace zorva;
using zorva::testing::ClockReplyPlayer;
using zorva::testing::DevServer;
using zorva::testing::ReplayingMicrophone;

namespace {

// Answers tool calls with an empty JSON object and collects failures, so the test can assert that
// there were none.
class QuietOwner final : public VoiceSessionOwner {
public:
    QStringList failures;
    QCoro::Task<QString> runTool(const QString&, const QJsonObject&) override { co_return QStringLiteral("{}"); }
    void failed(const QString& error) override { failures << error; }
};

}  // namespace

// The assistant's configurations as the proxy receives them.
class AssistantVoiceSessionTest : public QObject {
    Q_OBJECT
private:
    DevServer server_;

private slots:
    void initTestCase() { QVERIFY2(server_.start(), qPrintable(server_.errorString())); }
    // The server is shared by the rows, so it is reset before each one; otherwise the second row
    // would also read the frames of the first.
    void init() { server_.reset(); }

    void sendsTheAssistantsSessionConfiguration_data()
    {
        QTest::addColumn<bool>("translator");
        QTest::newRow("normal") << false;
        QTest::newRow("translator") << true;
    }
    void sendsTheAssistantsSessionConfiguration()
    {
        QFETCH(bool, translator);
        const auto mode = translator ? AssistantVoiceMode::Translator : AssistantVoiceMode::Normal;
        // The language and the opening message are passed in both modes on purpose: the translator
        // row then proves that they are left out.
        VoiceSessionConfig config =
            assistantVoiceSessionConfig(mode, QStringLiteral("You are Zorva."), QStringLiteral("de"),
                                        QStringLiteral("Start the conversation."), QString());
        // The built address has to be compared before the next line points the session at the
        // local server.
        QCOMPARE(config.baseUrl, QUrl(QString::fromUtf8(build::kPublicWebBaseUrl.data())));
        config.baseUrl = server_.baseUrl();

        FakeClock clock;
        QTemporaryDir dir;
        ReplayingMicrophone microphone(clock);
        ClockReplyPlayer player(clock);
        QuietOwner owner;
        // Declared after the objects it is given, so it is destroyed before them.
        RealtimeVoiceSession session(config, owner, microphone, player, clock, PrivateTempFiles(dir.path()));
        session.connectSession(server_.demo().accessToken);
        const QStringList expectedEvents = translator
            ? QStringList{"session.update"}
            : QStringList{"session.update", "conversation.item.create", "response.create"};
        // The frames arrive asynchronously, so the comparison is retried until it holds or times
        // out. Only the first three events count, and in translator mode a second event among them
        // would fail the row.
        QTRY_COMPARE(server_.voiceClientEvents().mid(0, 3), expectedEvents);

        QJsonObject update;
        QJsonObject opening;
        for (const QJsonValue& entry : server_.voiceJournal()) {
            const QJsonObject frame = entry.toObject().value("frame").toObject();
            // The journal is filtered by direction, keeping the frames that came in from the
            // client. If a type occurs twice, the last frame wins.
            if (entry.toObject().value("direction") != "in")
                continue;
            if (frame.value("type") == "session.update")
                update = frame.value("session").toObject();
            if (frame.value("type") == "conversation.item.create")
                opening = frame.value("item").toObject();
        }
        QCOMPARE(update.value("instructions").toString(), "You are Zorva.");
        QCOMPARE(update.value("voice").toString(), "alloy");
        QCOMPARE(update.value("modalities").toArray(), (QJsonArray{"text", "audio"}));
        QCOMPARE(update.value("input_audio_format").toString(), "pcm16");
        QCOMPARE(update.value("output_audio_format").toString(), "pcm16");
        QCOMPARE(update.value("tool_choice").toString(), "auto");
        // These numbers repeat those in assistantVoiceSessionConfig, so change both together.
        const QJsonObject turn = update.value("turn_detection").toObject();
        QCOMPARE(turn.value("type").toString(), "server_vad");
        QCOMPARE(turn.value("threshold").toDouble(), translator ? 0.6 : 0.5);
        QCOMPARE(turn.value("prefix_padding_ms").toInt(), 300);
        QCOMPARE(turn.value("silence_duration_ms").toInt(), translator ? 700 : 500);
        QCOMPARE(turn.value("create_response").toBool(), true);
        // The whole object is compared, so a language sent in translator mode would fail the test.
        QJsonObject transcription{{"model", "whisper-1"}};
        if (!translator)
            transcription.insert("language", "de");
        QCOMPARE(update.value("input_audio_transcription").toObject(), transcription);

        const QJsonArray tools = update.value("tools").toArray();
        if (translator) {
            QCOMPARE(tools.size(), 1);
            QCOMPARE(tools.first().toObject().value("name").toString(), "exit_translator_mode");
            QVERIFY(opening.isEmpty());
            return;
        }
        // The size and the two end names pin the catalogue: adding, removing or moving a tool at
        // either end needs a change here.
        QCOMPARE(tools.size(), 54);
        QCOMPARE(tools.first().toObject().value("name").toString(), "enter_translator_mode");
        QCOMPARE(tools.last().toObject().value("name").toString(), "create_mail_app_password");
        bool sawBalance = false;
        for (const QJsonValue& tool : tools) {
            if (tool.toObject().value("name") != "get_balance")
                continue;
            sawBalance = true;
            const QJsonObject parameters = tool.toObject().value("parameters").toObject();
            // Presence is tested separately because toArray() on a missing key also gives an empty
            // array, and the next comparison would pass.
            QVERIFY(parameters.contains("required"));
            QCOMPARE(parameters.value("required").toArray(), QJsonArray());
        }
        // Without this, a catalogue lacking get_balance would skip the checks in the loop
        // unnoticed.
        QVERIFY(sawBalance);
        QCOMPARE(opening.value("content").toArray().first().toObject().value("text").toString(),
                 "Start the conversation.");
        QVERIFY(owner.failures.isEmpty());
    }
};

// Runs on QCoreApplication, which gives the event loop the network needs without a display.
QTEST_GUILESS_MAIN(AssistantVoiceSessionTest)
#include "assistant_voice_session_test.moc"
