/*
 * Exercises the timers and sleeps of a Clock on two kinds of time: virtual time, which a test
 * moves by hand so it can check the exact millisecond, and the system clock, where the event loop
 * has to run before a timer can fire. Coroutine bodies are started detached, so the tests watch
 * their progress through locals captured by reference. The long-wait rows check that an oversized
 * interval is cut rather than wrapped.
 */
#include "app/core/testing/fake_clock.h"
#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"

#include <QTest>

using namespace zorva;
using namespace std::chrono_literals;

class ClockTest : public QObject {
    Q_OBJECT
private slots:
    void fakeClockFiresTimersInDueOrder()
    {
        FakeClock clock;
        QStringList fired;
        auto late = clock.startTimer(300ms, false, [&] { fired << "late"; });
        auto early = clock.startTimer(100ms, false, [&] { fired << "early"; });
        // Due at 150 and again at 300, the same moment as "late"; the expected list has "late",
        // started first, win that tie.
        auto tick = clock.startTimer(150ms, true, [&] { fired << "tick"; });
        clock.advance(99ms);
        QVERIFY(fired.isEmpty());
        clock.advance(250ms);
        QCOMPARE(fired, QStringList({"early", "tick", "late", "tick"}));
        tick.reset();  // dropping a timer stops it
        clock.advance(1000ms);
        QCOMPARE(fired.size(), 4);
        QCOMPARE(clock.monotonicMs(), 1349);
        QCOMPARE(clock.now(), Instant::fromUtc(2026, 1, 1, 12).addMilliseconds(1349));
    }

    void sleepResumesOnVirtualTime()
    {
        FakeClock clock;
        QStringList steps;
        // The closure is a named local because the coroutine reads its captures through it after
        // each resume; a temporary would be gone by then.
        auto body = [&]() -> QCoro::Task<> {
            steps << "start";
            co_await clock.sleep(500ms);
            steps << "after 500";
            co_await clock.sleep(1000ms);
            steps << "after 1500";
        };
        startDetached(body(), QStringLiteral("[test]"));
        QCOMPARE(steps, QStringList({"start"}));
        clock.advance(499ms);
        QCOMPARE(steps.size(), 1);
        clock.advance(1ms);
        QCOMPARE(steps.size(), 2);
        clock.advance(1000ms);
        QCOMPARE(steps.last(), QStringLiteral("after 1500"));
    }

    void systemClockSleeps()
    {
        bool done = false;
        auto body = [&]() -> QCoro::Task<> {
            co_await Clock::system().sleep(5ms);
            done = true;
        };
        startDetached(body(), QStringLiteral("[test]"));
        QTRY_VERIFY_WITH_TIMEOUT(done, 2000);
    }

    // Waits longer than an int of milliseconds (a server's ping values can ask for them) once
    // wrapped to a negative interval (no timer at all) or to 0 ms (firing at once).
    void systemClockTimerOutlastsIntMilliseconds_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::newRow("2^31") << (qint64(1) << 31);
        QTest::newRow("2^32 wraps to 0") << (qint64(1) << 32);
        QTest::newRow("2^32 + 1 wraps to 1") << (qint64(1) << 32) + 1;
        QTest::newRow("2^53") << (qint64(1) << 53);
    }
    void systemClockTimerOutlastsIntMilliseconds()
    {
        QFETCH(qint64, ms);
        int fired = 0;
        auto timer = Clock::system().startTimer(std::chrono::milliseconds(ms), false, [&] { ++fired; });
        QVERIFY(timer->isActive());
        // Runs the event loop, so that an interval wrapped to 0 or 1 ms would fire and be counted
        // here.
        QTest::qWait(30);
        QCOMPARE(fired, 0);
        QVERIFY(timer->isActive());
    }
};

QTEST_GUILESS_MAIN(ClockTest)
#include "clock_test.moc"
