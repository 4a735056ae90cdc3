/*
 * Exercises the choice of base URL: failover, probing, remembering and the media fallback. Time
 * comes from a FakeClock that the tests advance by hand, so the 300 s rest needs no waiting.
 * Storage is a real box store shared by the tests, and init() clears the endpoint box before each
 * one; tests that pass an empty opener run without storage. The probe tests with several
 * candidates talk to a local DevServer, whose journal shows which requests arrived.
 */
#include "app/core/api/endpoint_service.h"
#include "app/core/storage/box/box_store.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_api.h"
#include "app/core/testing/wait.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace zorva;
using namespace zorva::testing;
using namespace std::chrono_literals;

namespace {

const QString A = QStringLiteral("https://a.example");
const QString B = QStringLiteral("https://b.example");
const QString C = QStringLiteral("https://c.example");

// The endpoint memory over the real box store, in a temporary directory.
BoxStore boxes_;

// Counts openings when given a counter, which must outlive the opener. The returned functions hold
// a reference to the box, not a copy.
EndpointCacheOpener boxOpener(int* opens = nullptr)
{
    return [opens] {
        if (opens)
            ++*opens;
        Box& box = boxes_.openBox(QString::fromLatin1(EndpointService::kCacheBox));
        return EndpointCache{
            [&box] { return box.get(QString::fromLatin1(EndpointService::kCacheKey)); },
            [&box](const QString& url) { box.putText(QString::fromLatin1(EndpointService::kCacheKey), url); },
        };
    };
}

// Reads the box directly, so a test checks what was written rather than what the service holds in
// memory.
std::optional<QString> remembered()
{
    Box& box = boxes_.openBox(QString::fromLatin1(EndpointService::kCacheBox));
    return box.getText(QString::fromLatin1(EndpointService::kCacheKey));
}

}  // namespace

class EndpointServiceTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

private slots:
    // Qt Test calls this before each test function. The store outlives the tests, so a URL
    // remembered by one could otherwise be restored by the next.
    void init()
    {
        boxes_.closeAll();
        boxes_.setDirectory(dir_.path());
        boxes_.deleteBoxFromDisk(QString::fromLatin1(EndpointService::kCacheBox));
    }

    void singleCandidateDoesNothing()
    {
        FakeClock clock;
        int opens = 0;
        EndpointService s({A, {}, {A}}, boxOpener(&opens), clock);
        QVERIFY(run([](EndpointService& e) -> QCoro::Task<bool> {
                    co_await e.init();
                    co_await e.probe();
                    co_return true;
                }(s))
                    .value);
        // With fewer than two candidates init() returns before it calls the opener.
        QCOMPARE(opens, 0);
        s.reportSuccess();
        QVERIFY(!s.reportFailureAndFallback());
        QCOMPARE(s.baseUrl(), A);
        QCOMPARE(s.mediaBaseUrl(), A);
        QVERIFY(!boxes_.boxExists(QString::fromLatin1(EndpointService::kCacheBox)));
    }

    void candidatesAreUniqueAndOrdered()
    {
        FakeClock clock;
        // The slash is trimmed before the duplicate check, so the input A/, B, A, B, C leaves
        // three entries.
        EndpointService s({A + "/", {B, A, B, C}, {}}, {}, clock);
        QCOMPARE(s.candidates(), QStringList({A, B, C}));
    }

    void failoverRotatesAndComesBack()
    {
        FakeClock clock;
        EndpointService s({A, {B}, {A}}, {}, clock);
        QSignalSpy changed(&s, &EndpointService::baseUrlChanged);
        QVERIFY(s.reportFailureAndFallback());
        QCOMPARE(s.baseUrl(), B);
        // A's failure is now 10 s old and B's will be 0 s old, so the rotation accepts neither. No
        // success was reported, so the pick is the oldest failure other than the current URL,
        // which is A.
        clock.advance(10s);
        QVERIFY(s.reportFailureAndFallback());  // B failed within 300 s: back to the oldest failure
        QCOMPARE(s.baseUrl(), A);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.at(0).at(0).toString(), B);
    }

    void restedCandidateIsTakenAgain()
    {
        FakeClock clock;
        EndpointService s({A, {B, C}, {A}}, {}, clock);
        s.setActive(B, false);
        QVERIFY(s.reportFailureAndFallback());  // B fails; C next
        QCOMPARE(s.baseUrl(), C);
        s.setActive(A, false);
        // 600 s is past the 300 s rest. Without the advance B would still be resting and the
        // rotation would go on to C, which never failed.
        clock.advance(10min);
        // A fails now, B failed 10 minutes ago: the rotation takes B.
        QVERIFY(s.reportFailureAndFallback());
        QCOMPARE(s.baseUrl(), B);
    }

    void prefersCandidatesThatWorkedWhenAllFailed()
    {
        FakeClock clock;
        EndpointService s({A, {B, C}, {A}}, {}, clock);
        s.setActive(C, false);
        s.reportSuccess();  // C worked once
        // The steps put the failures at 1 s for C, 2 s for A and 3 s for B. All lie within 300 s,
        // so the third call finds no rested candidate and looks first among those with a reported
        // success, here only C.
        clock.advance(1s);
        s.reportFailureAndFallback();  // C fails → A
        QCOMPARE(s.baseUrl(), A);
        clock.advance(1s);
        s.reportFailureAndFallback();  // A fails → B
        QCOMPARE(s.baseUrl(), B);
        clock.advance(1s);
        // B fails: all failed recently; C has worked before, so C wins over the older A.
        s.reportFailureAndFallback();
        QCOMPARE(s.baseUrl(), C);
    }

    void remembersWhatWorked()
    {
        FakeClock clock;
        {
            EndpointService s({A, {B}, {A}}, boxOpener(), clock);
            // init() opens the box; without it reportSuccess() would have nowhere to write.
            run([](EndpointService& e) -> QCoro::Task<bool> {
                co_await e.init();
                co_return true;
            }(s));
            s.reportFailureAndFallback();
            QCOMPARE(remembered(), std::nullopt);  // a failover alone is not remembered
            s.reportSuccess();
            QCOMPARE(remembered(), B);
        }
        EndpointService again({A, {B}, {A}}, boxOpener(), clock);
        // Attached before init(), which emits while restoring: the index moves from A to B.
        QSignalSpy changed(&again, &EndpointService::baseUrlChanged);
        run([](EndpointService& e) -> QCoro::Task<bool> {
            co_await e.init();
            co_return true;
        }(again));
        QCOMPARE(again.baseUrl(), B);
        QCOMPARE(changed.count(), 1);

        // A remembered URL that is no longer a candidate is ignored.
        EndpointService other({A, {C}, {A}}, boxOpener(), clock);
        // The box still holds B, which is not in the list A, C, so the index stays 0.
        run([](EndpointService& e) -> QCoro::Task<bool> {
            co_await e.init();
            co_return true;
        }(other));
        QCOMPARE(other.baseUrl(), A);

        // A box that cannot be opened leaves the first candidate.
        EndpointService broken(
            {A, {B}, {A}}, []() -> EndpointCache { throw std::runtime_error("damaged"); }, clock);
        run([](EndpointService& e) -> QCoro::Task<bool> {
            co_await e.init();
            co_return true;
        }(broken));
        QCOMPARE(broken.baseUrl(), A);
        broken.reportSuccess();  // no box: works from memory
    }

    void probePicksFirstHealthyCandidate()
    {
        DevServer server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        const QString live = server.baseUrl().toString();
        const QString dead = closedPortUrl();
        FakeClock clock;

        // The dead URL is first and so current: its probe fails, the loop goes on to the live one,
        // and a 200 makes that current and stores it.
        EndpointService s({dead, {live}, {dead}}, boxOpener(), clock);
        run([](EndpointService& e) -> QCoro::Task<bool> {
            co_await e.init();
            co_await e.probe(1s, 1s);
            co_return true;
        }(s));
        QCOMPARE(s.baseUrl(), live);
        QCOMPARE(remembered(), live);
        QCOMPARE(s.mediaBaseUrl(), dead);  // the current base URL does not serve media

        // 503 and 204 do not count; the current candidate is asked first.
        server.scriptAnswer("/health", 204);
        EndpointService t({dead, {live}, {dead}}, {}, clock);
        t.setActive(live, false);
        // The order is live, then dead. The 204 is not accepted and the dead URL's request never
        // reaches this server, so the journal grows by one.
        run([](EndpointService& e) -> QCoro::Task<bool> {
            co_await e.probe(1s, 1s);
            co_return true;
        }(t));
        QCOMPARE(t.baseUrl(), live);                    // nothing answered 200: unchanged
        QCOMPARE(server.journal("/health").size(), 2);  // the first probe's and this one's
    }

    void probeMovesOnFromAnUnhealthyCurrentCandidate()
    {
        // Two names of one server: the Host header shows which candidate each probe asked.
        DevServer server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        const QString first = server.baseUrl().toString();
        const QString second = QStringLiteral("http://localhost:%1").arg(server.port());
        FakeClock clock;
        EndpointService s({first, {second}, {first}}, boxOpener(), clock);
        // The 503 must cover the first request only: the second has to get 200 for the switch to
        // happen.
        server.scriptAnswer("/health", 503);
        run([](EndpointService& e) -> QCoro::Task<bool> {
            co_await e.init();
            co_await e.probe(1s, 1s);
            co_return true;
        }(s));
        const QJsonArray asked = server.journal("/health");
        QCOMPARE(asked.size(), 2);
        QCOMPARE(asked.at(0).toObject().value("headers").toObject().value("Host").toString(), QUrl(first).authority());
        QCOMPARE(asked.at(1).toObject().value("headers").toObject().value("Host").toString(), QUrl(second).authority());
        QCOMPARE(s.baseUrl(), second);
        QCOMPARE(remembered(), second);
    }

    void mediaBaseUrlFollowsTheList()
    {
        FakeClock clock;
        // A and C serve no media, so the search through the candidates finds B; with B current it
        // is returned directly.
        EndpointService s({A, {B, C}, {B}}, {}, clock);
        QCOMPARE(s.mediaBaseUrl(), B);
        s.setActive(C, false);
        QCOMPARE(s.mediaBaseUrl(), B);
        s.setActive(B, false);
        QCOMPARE(s.mediaBaseUrl(), B);
    }
};

// Runs the slots under a QCoreApplication, so the network tests have an event loop without a GUI.
QTEST_GUILESS_MAIN(EndpointServiceTest)
#include "endpoint_service_test.moc"
