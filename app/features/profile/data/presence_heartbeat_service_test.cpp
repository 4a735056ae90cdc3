/*
 * Tests the heartbeat in two ways. The table-driven test plays scripted steps against a fake clock
 * and a counting repository, then compares the number of pings and the timer's state. The other
 * test sends real requests through the data source and repository to a development server, and
 * checks the request as well as the stop after a refusal. In both, time moves only when the test
 * advances the clock.
 */
#include "app/core/api/dio_client.h"
#include "app/core/api/endpoint_service.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_api.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/testing/rest_client_fixture.h"
#include "app/core/testing/wait.h"
#include "app/features/profile/data/presence_heartbeat_service.h"
#include "app/features/profile/data/presence_remote_data_source.h"
#include "app/features/profile/data/presence_repository_impl.h"

#include <QTest>

using namespace zorva;
using namespace zorva::testing;
using namespace std::chrono_literals;

namespace {

// Counts pings; each answers with the next scripted status (200 when none is left).
class CountingRepository final : public IPresenceRepository {
public:
    int pings = 0;
    QList<int> statuses;

    QCoro::Task<> ping() override
    {
        ++pings;
        // Taken from the front, so the first scripted status answers the first ping.
        const int status = statuses.isEmpty() ? 200 : statuses.takeFirst();
        // Status 0 stands for a failure without any HTTP answer, which the service must treat
        // differently from a 401.
        if (status == 0)
            throw std::runtime_error("offline");
        if (status != 200) {
            HttpResponse response;
            response.status = status;
            throw HttpFailure(HttpFailureKind::BadResponse, HttpRequest{}, response, QStringLiteral("refused"), true);
        }
        // Makes this function a coroutine, so the exceptions above surface where the task is
        // awaited and not at the call.
        co_return;
    }
    QCoro::Task<PresenceEntity> getPresence(QString) override { co_return PresenceEntity{}; }
};

}  // namespace

class PresenceHeartbeatServiceTest : public QObject {
    Q_OBJECT

private slots:
    // Steps: "in"/"out" sign in and out, "fg"/"bg" the foreground, "+N" advances N seconds. After
    // each script the number of pings so far and whether the timer runs.
    void followsSignInAndForeground_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QList<int>>("statuses");
        QTest::addColumn<int>("pings");
        QTest::addColumn<bool>("running");
        QTest::newRow("signed out: silent") << QStringList{"+90"} << QList<int>{} << 0 << false;
        // The sign-in ping comes at 0 s and the first tick is due at 30 s, so 29 s leaves the
        // count at 1.
        QTest::newRow("sign-in pings at once, then every 30 s")
            << QStringList{"in", "+29"} << QList<int>{} << 1 << true;
        // Pings at 0, 30 and 60 s.
        QTest::newRow("two ticks") << QStringList{"in", "+60"} << QList<int>{} << 3 << true;
        // The rhythm counts from the first sign-in: 20 + 10 reaches its tick at 30 s, giving pings
        // at 0 and 30 s.
        QTest::newRow("a second sign-in does not restart")
            << QStringList{"in", "+20", "in", "+10"} << QList<int>{} << 2 << true;
        // One ping at sign-in, none during the 90 s in the background, one on return; the next
        // tick would be due 30 s after the return.
        QTest::newRow("background stops, foreground pings at once")
            << QStringList{"in", "bg", "+90", "fg", "+29"} << QList<int>{} << 2 << true;
        // Returning to the foreground while signed out starts nothing, so the 90 s stay silent and
        // only the two sign-ins ping.
        QTest::newRow("sign-out in the background, sign-in in the foreground")
            << QStringList{"in", "bg", "out", "fg", "+90", "in"} << QList<int>{} << 2 << true;
        // The first ping uses up the 401 and ends the rhythm, so 90 s pass in silence; the second
        // sign-in pings again and is answered with 200.
        QTest::newRow("401 stops until the next sign-in")
            << QStringList{"in", "+90", "in"} << QList<int>{401} << 2 << true;
        // The ping at 0 s throws, the one at 30 s gets 500 and the one at 60 s succeeds: three
        // pings with the timer still running.
        QTest::newRow("other failures keep the rhythm") << QStringList{"in", "+60"} << QList<int>{0, 500} << 3 << true;
    }

    void followsSignInAndForeground()
    {
        QFETCH(QStringList, steps);
        QFETCH(QList<int>, statuses);
        QFETCH(int, pings);
        QFETCH(bool, running);
        FakeClock clock;
        CountingRepository repository;
        repository.statuses = statuses;
        PresenceHeartbeatService heartbeat(repository, clock);
        for (const QString& step : steps) {
            // Whatever is not one of the four words is read as an advance: "+29" loses its first
            // character and becomes 29 seconds.
            if (step == "in" || step == "out")
                heartbeat.setLoggedIn(step == "in");
            else if (step == "fg" || step == "bg")
                heartbeat.setForeground(step == "fg");
            else
                clock.advance(std::chrono::seconds(step.mid(1).toInt()));
            // Lets work queued by this step finish before the next one changes the state.
            QCoreApplication::processEvents();
        }
        QCOMPARE(repository.pings, pings);
        QCOMPARE(heartbeat.isRunning(), running);
    }

    // The real call: an authorised POST without a body; a token the server no longer takes turns
    // the heartbeat off.
    void pingsTheServerAndStopsWhenRefused()
    {
        DevServer server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        FakeClock clock;
        const QString base = server.baseUrl().toString();
        RestClientFixture rest(base, clock);
        rest.tokens->access = server.mintTokens({}, {{"username", "ann"}}).accessToken;
        PresenceRepositoryImpl repository(std::make_shared<PresenceRemoteDataSource>(rest.dio->rawClient()));
        // Declared after the repository and the clock because it holds references to both and must
        // be destroyed before them.
        PresenceHeartbeatService heartbeat(repository, clock);

        heartbeat.setLoggedIn(true);
        // The request completes through the event loop, so the journal is polled and not read
        // once.
        QTRY_COMPARE(server.journal("/presence/ping").size(), 1);
        const QJsonObject ping = server.journal("/presence/ping").first().toObject();
        QCOMPARE(ping["method"].toString(), "POST");
        QCOMPARE(ping["headers"].toObject()["Authorization"].toString(), "Bearer " + *rest.tokens->access);

        server.force401(1, "/presence/ping");
        // One full interval on the fake clock fires the repeating timer without waiting 30 real
        // seconds.
        clock.advance(PresenceHeartbeatService::kInterval);
        QTRY_VERIFY(!heartbeat.isLoggedIn());
        // Needs no polling: ping() clears the flag and stops the timer without suspending in
        // between.
        QVERIFY(!heartbeat.isRunning());
    }
};

QTEST_GUILESS_MAIN(PresenceHeartbeatServiceTest)
#include "presence_heartbeat_service_test.moc"
