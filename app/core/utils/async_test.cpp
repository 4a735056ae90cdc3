/*
 * Checks the coroutine helpers, the logging of failures and the reading of a token's subject. The
 * timeout cases drive a FakeClock by hand, so the limit is exact, while the outcomes still travel
 * through the real event loop. The token cases are table-driven: jwtSubject_data() supplies the
 * rows and jwtSubject() runs once for each.
 */
#include "app/core/testing/fake_clock.h"
#include "app/core/testing/log_capture.h"
#include "app/core/testing/wait.h"
#include "app/core/utils/async.h"
#include "app/core/utils/jwt.h"
#include "app/core/utils/log.h"

#include <QTest>
#include <QThread>

#include <stdexcept>

using namespace zorva;
using namespace std::chrono_literals;

class AsyncTest : public QObject {
    Q_OBJECT
private slots:
    void offUiThreadWorkComesBackOnTheUiThread()
    {
        QThread* ui = QThread::currentThread();
        QThread* worker = nullptr;
        // The pointers come in as parameters because a coroutine copies those into its frame;
        // captures would stay in the lambda object.
        const auto out = testing::run([](QThread* ui, QThread** worker) -> QCoro::Task<int> {
            auto work = [worker] {
                *worker = QThread::currentThread();
                return 42;
            };
            const int value = co_await runOffUiThread(std::move(work));
            // -1 stands for resuming on the wrong thread, so the one comparison below checks both
            // the value and the thread.
            co_return QThread::currentThread() == ui ? value : -1;
        }(ui, &worker));
        QCOMPARE(out.value, std::optional<int>(42));
        QVERIFY(worker && worker != ui);

        // An exception thrown on the worker must reach the awaiting side with its type and text
        // intact.
        const auto failed = testing::run(runOffUiThread([]() -> int { throw std::runtime_error("decode failed"); }));
        QVERIFY(failed.done);
        QCOMPARE(QString::fromUtf8(failed.errorAs<std::runtime_error>()->what()), QString("decode failed"));
    }

    void timeoutGivesTheValueInTimeAndNoneAfterTheLimit()
    {
        FakeClock clock;
        Completer<QString> answer;
        // Wraps a completer as a task. The copy shares its outcome, so completing the original
        // ends the task.
        auto waitFor = [](Completer<QString> c) -> QCoro::Task<QString> { co_return co_await c.wait(); };

        auto inTime = testing::Outcome<std::optional<QString>>();
        testing::start(withTimeout(waitFor(answer), clock, 1000ms), inTime);
        // One millisecond short of the limit, the task must still be pending.
        clock.advance(999ms);
        QVERIFY(!inTime.done);
        answer.complete("ok");
        // Completers resume their waiters through zero-delay timers, so the result is not there
        // until the event loop has run.
        QVERIFY(testing::waitFor(inTime));
        QCOMPARE(*inTime.value, std::optional<QString>("ok"));

        Completer<QString> never;
        auto late = testing::Outcome<std::optional<QString>>();
        testing::start(withTimeout(waitFor(never), clock, 1000ms), late);
        // Reaching the limit exactly already counts as a time-out.
        clock.advance(1000ms);
        QVERIFY(testing::waitFor(late));
        QCOMPARE(*late.value, std::optional<QString>());
        never.complete("too late");  // dropped, nothing breaks
        // Lets the task still waiting on `never` resume; its value meets a completer that already
        // holds nullopt and is ignored.
        QCoreApplication::processEvents();
    }

    void aDetachedFailureIsLoggedWithItsTag()
    {
        testing::LogCapture log;
        startDetached(
            []() -> QCoro::Task<> {
                // The co_return after the throw is what makes this lambda a coroutine, so the
                // exception is stored in the task instead of escaping the call.
                throw std::runtime_error("boom");
                co_return;
            }(),
            QStringLiteral("[outbox]"));
        // No event loop is needed: the task starts at once and fails without suspending, so the
        // line is logged before startDetached returns.
        QCOMPARE(log.matching("[outbox] background task failed: boom").size(), 1);
    }

    void aHandledFailureLeavesOneTaggedLine()
    {
        testing::LogCapture log;
        logHandled(lcOutbox, QStringLiteral("[outbox] record unreadable"),
                   std::runtime_error("refused: Authorization: Bearer abc.def.ghi"));
        logHandled(lcOutbox, QStringLiteral("[outbox] replay stopped"));
        QCOMPARE(log.lines().size(), 2);
        QVERIFY(log.lines().at(0).startsWith("zorva.outbox"));
        QVERIFY(log.lines().at(0).contains("[outbox] record unreadable: refused: "));
        // The token must be gone from the line, while the harmless start of the message stays
        // readable.
        QVERIFY(!log.lines().at(0).contains("abc.def.ghi"));
        QVERIFY(log.lines().at(1).contains("[outbox] replay stopped"));
    }

    void jwtSubject_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("subject");  // empty: none
        const auto part = [](const QByteArray& json, bool padded) {
            const QByteArray::Base64Options options =
                padded ? QByteArray::Base64UrlEncoding : QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
            return QString::fromLatin1(json.toBase64(options));
        };
        const QString head = part("{\"alg\":\"HS256\"}", false);
        QTest::newRow("unpadded") << head + "." + part("{\"sub\":\"u-1\"}", false) + ".sig"
                                  << "u-1";
        QTest::newRow("padded") << head + "." + part("{\"sub\":\"u-123\"}", true) + ".sig"
                                << "u-123";
        QTest::newRow("no sub") << head + "." + part("{\"id\":\"u\"}", false) + ".sig"
                                << "";
        QTest::newRow("empty sub") << head + "." + part("{\"sub\":\"\"}", false) + ".sig"
                                   << "";
        // A numeric subject counts as none; it is not turned into "7".
        QTest::newRow("number sub") << head + "." + part("{\"sub\":7}", false) + ".sig"
                                    << "";
        // The payload is readable, but without a third part the token has no subject.
        QTest::newRow("two parts") << head + "." + part("{\"sub\":\"u\"}", false) << "";
        QTest::newRow("not base64") << head + ".***.sig"
                                    << "";
        // Valid base64 whose decoded text is not JSON, so this fails one step later than the row
        // above.
        QTest::newRow("not json") << head + "." + part("sub", false) + ".sig"
                                  << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void jwtSubject()
    {
        QFETCH(QString, token);
        QFETCH(QString, subject);
        // An empty column means nullopt, so the "empty sub" row demands no subject rather than an
        // empty one. The qualifier is needed because this slot hides the function of the same
        // name.
        QCOMPARE(zorva::jwtSubject(token), subject.isEmpty() ? std::nullopt : std::optional<QString>(subject));
    }
};

QTEST_GUILESS_MAIN(AsyncTest)
#include "async_test.moc"
