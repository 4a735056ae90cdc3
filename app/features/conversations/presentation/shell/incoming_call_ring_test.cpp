// The ring of an incoming call as the callee hears it: the default output of a private sound
// server, recorded while the incoming-call sheet comes and goes.
#include "app/core/media_room/livekit/testing/audio_probe.h"
#include "app/core/testing/sound_server.h"
#include "app/core/utils/clock.h"
#include "app/features/calls/calls_module.h"
#include "app/features/conversations/presentation/shell/incoming_call_sheet.h"
#include "app/features/conversations/presentation/shell/shell_messenger_link.h"
#include "app/features/messenger/testing/messenger_server_fixture.h"
#include "engine/plugin_registry.h"
#include "engine/plugins/audio_player/audio_player_plugin.h"
#include "engine/plugins/plugin_registrant.h"

#include <QElapsedTimer>
#include <QTest>

#include <algorithm>

using namespace zorva;
using namespace zorva::testing;

namespace {

// The sound the app rings with: the call screen's 425 Hz ring-back.
constexpr int kRingFrequency = 425;
// What counts as heard and as quiet: a ring plays at about a third of full scale; the null output's
// own floor reads below a twentieth.
constexpr double kHeard = 0.1;
constexpr double kQuiet = 0.08;
// Longer than one ring and the pause after it, so a ring that went on would be caught.
constexpr int kListenAfterMs = 4000;
// The sound already handed to the output when the ring stops: what "at once" allows.
constexpr int kOutputLatencyMs = 300;
constexpr int kChunkMs = 250;

// A speaker of the test's own, made the default output: only what the app plays reaches it.
const QByteArray kSpeaker = "load-module module-null-sink sink_name=callee\n"
                            "set-default-sink callee\n";
const QString kMonitor = QStringLiteral("callee.monitor");

double ringLevel(const std::vector<double>& samples) { return toneLevel(samples, kRingFrequency); }

// How loud the ring is in each chunk of `ms` of listening.
std::vector<double> ringLevels(int ms)
{
    const std::vector<double> samples = record(kMonitor, ms);
    const std::size_t chunk = std::size_t(kProbeRate) * kChunkMs / 1000;
    std::vector<double> levels;
    for (std::size_t at = 0; at + chunk <= samples.size(); at += chunk)
        levels.push_back(ringLevel({samples.begin() + qsizetype(at), samples.begin() + qsizetype(at + chunk)}));
    return levels;
}

// Listens until the ring is heard; false when it is not within `timeoutMs`.
bool hearRing(int timeoutMs = 6000)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        const std::vector<double> levels = ringLevels(500);
        if (std::any_of(levels.begin(), levels.end(), [](double level) { return level > kHeard; }))
            return true;
    }
    return false;
}

// The rings that begin in `ms` of listening: loud stretches after a quiet one.
int ringsBeginning(int ms)
{
    int rings = 0;
    bool quiet = false;
    for (double level : ringLevels(ms)) {
        if (level > kHeard && quiet)
            ++rings;
        if (level > kHeard)
            quiet = false;
        else if (level < kQuiet)
            quiet = true;
    }
    return rings;
}

// The loudest ring in `ms` of listening, leaving out the first `skipMs`.
double loudestRing(int ms, int skipMs = 0)
{
    const std::vector<double> levels = ringLevels(ms);
    const auto from = levels.begin() + std::min<qsizetype>(skipMs / kChunkMs, qsizetype(levels.size()));
    return from == levels.end() ? 0 : *std::max_element(from, levels.end());
}

}  // namespace

class IncomingCallRingTest : public QObject {
    Q_OBJECT

    SoundServer sound_;
    MessengerServerFixture fx_;
    std::unique_ptr<engine::PluginRegistry> plugins_;

    struct Frame {
        std::unique_ptr<MessengerRig> rig;
        std::unique_ptr<QWidget> shell;
        ShellMessengerLink* link = nullptr;
    };

    // A signed-in frame whose ring asks a notification service that rings (or not) by itself.
    std::unique_ptr<Frame> frame(bool notificationRings)
    {
        auto f = std::make_unique<Frame>();
        f->rig = fx_.rig(fx_.me);
        f->rig->secureStore.entries.insert("access_token", fx_.me.accessToken);
        f->rig->secureStore.entries.insert("user_id", fx_.me.userId);
        f->shell = std::make_unique<QWidget>();
        f->shell->resize(900, 640);
        auto ring = makeIncomingCallRing(plugins_->get<engine::AudioPlayerPlugin>(), Clock::system(),
                                         [notificationRings]() -> QCoro::Task<bool> { co_return notificationRings; });
        f->link = new ShellMessengerLink(f->shell.get(),
                                         {*f->rig->bloc,
                                          *f->rig->invites,
                                          f->rig->source,
                                          f->rig->secure,
                                          {},
                                          f->rig->groups.get(),
                                          f->rig->requests.get(),
                                          std::move(ring)});
        f->shell->show();
        return f;
    }

    void invite()
    {
        fx_.server.emitEvent("call_invite",
                             QJsonObject{{"roomName", "r1"}, {"conversationId", "c1"}, {"fromUserName", "Ann"}},
                             fx_.me.userId);
    }

private slots:
    void initTestCase()
    {
        // Before the media library loads, which reads the sound server once.
        sound_.addConfiguration(kSpeaker);
        QVERIFY2(sound_.start(), qPrintable(sound_.errorString()));
        QVERIFY2(fx_.start(), qPrintable(fx_.server.errorString()));
        plugins_ = std::make_unique<engine::PluginRegistry>();
        engine::registerAllPlugins(*plugins_);
    }

    void init() { QVERIFY(fx_.reset()); }

    // Whatever takes the sheet away silences the ring within the output's latency, and no ring
    // comes after it.
    void ringsWhileTheSheetIsUp_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("declined") << "decline";
        QTest::newRow("accepted") << "accept";
        QTest::newRow("the caller hangs up") << "hang up";
        QTest::newRow("the frame goes (sign-out, quit)") << "frame";
    }
    void ringsWhileTheSheetIsUp()
    {
        QFETCH(QString, end);
        auto f = frame(false);
        QTRY_VERIFY(f->rig->source.isSocketConnected());
        QVERIFY2(loudestRing(1000) < kQuiet, "something plays before any call");

        invite();
        QTRY_COMPARE(f->link->openSheets().size(), size_t(1));
        QVERIFY2(hearRing(), "no ring while the sheet is up");
        // It rings until an answer, not once: the next rings begin after their pauses.
        const int rings = ringsBeginning(7000);
        QVERIFY2(rings >= 2, qPrintable(QStringLiteral("%1 more rings in 7 s").arg(rings)));

        IncomingCallSheet* sheet = f->link->openSheets().front();
        if (end == "decline")
            QTest::mouseClick(sheet->declineButton(), Qt::LeftButton);
        else if (end == "accept")
            QTest::mouseClick(sheet->acceptButton(), Qt::LeftButton);
        else if (end == "hang up")
            fx_.server.emitEvent("call_ended", QJsonObject{{"roomName", "r1"}, {"conversationId", "c1"}},
                                 fx_.me.userId);
        else
            f->shell.reset();
        if (end == "hang up")
            QTRY_VERIFY(f->link->openSheets().empty());
        const double after = loudestRing(kListenAfterMs, kOutputLatencyMs);
        QVERIFY2(after < kQuiet, qPrintable(QStringLiteral("the ring went on: %1").arg(after)));
    }

    // Where the desktop's notification plays the incoming-call sound, the app adds none.
    void aNotificationThatRingsLeavesTheAppSilent()
    {
        auto f = frame(true);
        QTRY_VERIFY(f->rig->source.isSocketConnected());
        invite();
        QTRY_COMPARE(f->link->openSheets().size(), size_t(1));
        const double heard = loudestRing(kListenAfterMs);
        QVERIFY2(heard < kQuiet, qPrintable(QStringLiteral("the app rang: %1").arg(heard)));
        QCOMPARE(f->link->openSheets().size(), size_t(1));
    }
};

QTEST_MAIN(IncomingCallRingTest)
#include "incoming_call_ring_test.moc"
