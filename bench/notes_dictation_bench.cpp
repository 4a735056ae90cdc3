// Notes dictation's costs on the UI thread, through the real session over loopback to the dev
// server's voice proxy. Prints figures only.
//  1. One second of microphone audio (50 chunks of 20 ms) encoded and sent as append events: the
//     median over runs (the target is below 1 ms).
//  2. A 30-second answer (1.44 MB of PCM) written as "notes_ai.wav" in the private temporary
//     directory and handed to the player: the median over runs (the target is below 20 ms).
#include "app/core/testing/dev_server.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/private_temp_files.h"
#include "app/core/voice/realtime_voice_session.h"
#include "app/core/voice/voice_pcm.h"
#include "app/features/notes/data/notes_dictation_script.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace zorva;

namespace {

QByteArray noise(qsizetype bytes)
{
    QByteArray out(bytes, Qt::Uninitialized);
    QRandomGenerator generator(7);
    for (qsizetype i = 0; i < bytes; ++i)
        out[i] = char(generator.bounded(256));
    return out;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A microphone the bench drives by hand.
class HandMicrophone final : public PcmMicrophone {
public:
    std::function<void(const QByteArray&)> onChunk;
    bool start(std::function<void(const QByteArray&)> chunk, QString*) override
    {
        onChunk = std::move(chunk);
        return true;
    }
    void stop() override { onChunk = nullptr; }
};

class SilentPlayer final : public ReplyPlayer {
public:
    void play(const QString&, std::function<void(const QString&)>) override {}
    void stop() override {}
};

class QuietOwner final : public VoiceSessionOwner {
public:
    QCoro::Task<QString> runTool(const QString&, const QJsonObject&) override { co_return QStringLiteral("{}"); }
};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    testing::DevServer server;
    if (!server.start()) {
        std::printf("dev server did not start: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    // The proxy answers nothing, so only the client's own work is measured.
    for (int nth = 1; nth <= 2; ++nth)
        server.voiceScriptAfter(QStringLiteral("response.create"), {}, nth);

    QTemporaryDir dir;
    HandMicrophone microphone;
    SilentPlayer player;
    QuietOwner owner;
    const QTimeZone zone("Europe/Moscow");
    VoiceSessionConfig config =
        notes_dictation::sessionConfig(server.baseUrl(), QStringLiteral("en"), zone, Clock::system().now());
    RealtimeVoiceSession session(std::move(config), owner, microphone, player, Clock::system(),
                                 PrivateTempFiles(dir.path()));
    session.connectSession(server.demo().accessToken);
    if (!QTest::qWaitFor([&] { return session.isOpen() && bool(microphone.onChunk); }, 10000)) {
        std::printf("the session did not open\n");
        return 1;
    }

    const QByteArray chunk = noise(960);
    std::vector<double> secondMs;
    for (int run = 0; run < 40; ++run) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < 50; ++i)
            microphone.onChunk(chunk);
        secondMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        // Let the socket write out what was queued, as the event loop would between chunks.
        QTest::qWait(5);
    }

    const QByteArray answer = noise(30 * kVoiceBytesPerSecond);
    const PrivateTempFiles files(dir.path());
    std::vector<double> answerMs;
    qsizetype sink = 0;
    for (int run = 0; run < 30; ++run) {
        QElapsedTimer timer;
        timer.start();
        const QString path = files.write(QString::fromLatin1(notes_dictation::kReplyFileName), buildWav(answer));
        player.play(path, [](const QString&) {});
        answerMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        sink += path.size();
    }

    std::printf("one second of microphone audio sent: %.3f ms median (target < 1 ms)\n", median(secondMs));
    std::printf("30 s answer written and started: %.2f ms median (target < 20 ms)\n", median(answerMs));
    std::printf("(%lld)\n", static_cast<long long>(sink));
    session.cleanup();
    return 0;
}
