/*
 * Runs the outbox replay service over a queue in a fixture's box store, with scripted handlers and
 * a clock that the tests move by hand. A typical test registers a handler, puts records in with
 * add(), runs drain() to its end, then compares the handler's seen list and the text that stored()
 * reads back from the box. init() builds a new fixture, queue and service before each test and
 * data row. The clock is not rebuilt, so time that one test advances stays advanced for the next.
 */
#include "app/core/services/outbox_replay_service.h"
#include "app/core/testing/fake_clock.h"

#include "app/core/storage/outbox_queue.h"
#include "app/core/testing/storage_fixture.h"
#include "app/core/utils/clock.h"

#include <QCoroSignal>

#include <QTest>

#include <deque>
#include <functional>
#include <stdexcept>

using namespace zorva;

namespace {

// Holds replays open until the test opens it.
class Gate : public QObject {
    Q_OBJECT
signals:
    void opened();
};

// A handler whose answers the test scripts; it records what it was given.
class ScriptedHandler final : public OutboxReplayHandler {
public:
    explicit ScriptedHandler(QString feature, std::function<OutboxReplayResult(const OutboxOp&)> answer)
        : feature_(std::move(feature)), answer_(std::move(answer))
    {
    }
    QString feature() const override { return feature_; }
    // Records the op, waits at the gate if there is one, throws if told to, and only then asks the
    // scripted answer. The op is taken by value, so the coroutine's own copy survives the
    // suspension at the gate.
    QCoro::Task<OutboxReplayResult> replay(OutboxOp op) override
    {
        // Recorded before the wait, so a test can tell from seen that a replay has begun while the
        // gate still holds it.
        seen.push_back(op);
        if (gate)
            co_await qCoro(gate.get(), &Gate::opened);
        if (throws)
            throw std::runtime_error("socket closed");
        const OutboxReplayResult result = answer_(op);
        co_return result;
    }

    // Ops as they were handed over, in order, including those whose replay then threw.
    std::vector<OutboxOp> seen;
    bool throws = false;
    std::shared_ptr<Gate> gate;

private:
    QString feature_;
    std::function<OutboxReplayResult(const OutboxOp&)> answer_;
};

OutboxReplayResult success(const OutboxOp&) { return OutboxReplaySuccess{}; }

}  // namespace

class OutboxReplayServiceTest : public QObject {
    Q_OBJECT

private:
    // The declaration order matters: members are destroyed in reverse, so the service goes before
    // the queue, and both go before the clock and the fixture they were built from.
    std::unique_ptr<testing::StorageFixture> fx_;
    FakeClock clock_{Instant::fromUtc(2026, 3, 1, 10)};
    std::shared_ptr<OutboxQueue> queue_;
    std::unique_ptr<OutboxReplayService> service_;
    int created_ = 0;

    // Writes to the queue directly and so starts no drain, unlike the service's own enqueue(). The
    // attempts argument stands for failures counted earlier.
    OutboxOp add(const QString& id, const QString& feature = "notes", int attempts = 0)
    {
        OutboxOp op;
        op.opId = id;
        op.feature = feature;
        op.op = OutboxOpKind::Update;
        op.entityId = "e";
        op.attempts = attempts;
        // Gives each record of a test its own creation time, one second apart: the first gets
        // 09:00:01, the second 09:00:02. Replay order depends on it.
        op.createdAt = Instant::fromUtc(2026, 3, 1, 9).addSeconds(++created_);
        QCoro::waitFor(queue_->enqueue(op));
        return op;
    }
    // Reads the box itself, not the queue's view of it, so it shows what was really written;
    // nothing means that the record was removed.
    std::optional<OutboxOp> stored(const QString& id)
    {
        const auto text = fx_->boxes.openedBox("outbox_v1").getText(id);
        return text ? std::optional(OutboxOp::fromStoredText(text->toUtf8())) : std::nullopt;
    }
    void drain() { QCoro::waitFor(service_->drain()); }

private slots:
    void init()
    {
        // Taken down in the reverse of the order in which they are built below, because the
        // service was handed the queue, and the queue the fixture's boxes and owner.
        service_.reset();
        queue_.reset();
        fx_.reset();
        fx_ = std::make_unique<testing::StorageFixture>();
        // Somebody must be signed in before records are added, as a drain sends only records of
        // the signed-in account.
        fx_->signIn("alice");
        fx_->boxes.openBox("outbox_v1", BoxOptions{BoxValues::Text, {}, false});
        queue_ = std::make_shared<OutboxQueue>(fx_->boxes, *fx_->owner, clock_);
        service_ = std::make_unique<OutboxReplayService>(*queue_, *fx_->owner, clock_);
        created_ = 0;
    }

    // Each row starts from a record with 2 attempts and the error "earlier". A retry or a throw
    // counts the attempt (2 becomes 3) and replaces the error; a conflict or a dead result leaves
    // the count at 2, and the conflict keeps the old error too. For success the columns after
    // "removed" are fillers that are not compared.
    void resultsApplyToTheRecord_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("removed");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("attempts");
        QTest::addColumn<QString>("lastError");
        QTest::newRow("success") << 0 << true << 0 << 0 << "";
        QTest::newRow("retry") << 1 << false << int(OutboxOpStatus::Pending) << 3 << "HTTP 503";
        QTest::newRow("conflict") << 2 << false << int(OutboxOpStatus::FailedConflict) << 2 << "earlier";
        QTest::newRow("dead") << 3 << false << int(OutboxOpStatus::FailedDead) << 2 << "HTTP 404";
        QTest::newRow("handler throws") << 4 << false << int(OutboxOpStatus::Pending) << 3 << "socket closed";
    }
    void resultsApplyToTheRecord()
    {
        QFETCH(int, kind);
        QFETCH(bool, removed);
        QFETCH(int, status);
        QFETCH(int, attempts);
        QFETCH(QString, lastError);
        auto handler = std::make_shared<ScriptedHandler>("notes", [kind](const OutboxOp&) -> OutboxReplayResult {
            switch (kind) {
            case 1: return OutboxReplayRetry{"HTTP 503"};
            case 2: return OutboxReplayConflict{{{"title", "theirs"}}};
            case 3: return OutboxReplayDead{"HTTP 404"};
            // Serves kind 0. Kind 4 would land here too, but its handler throws before the answer
            // is asked for.
            default: return OutboxReplaySuccess{};
            }
        });
        handler->throws = kind == 4;
        service_->registerHandler(handler);
        add("a", "notes", 2);
        // Plants an earlier error, so that the rows can tell an error that was kept from one that
        // was replaced.
        QCoro::waitFor(queue_->markPending("a", 2, QString("earlier")));
        // Has to be announced before the drain. Qt Test fails the test if the message never comes,
        // so this also checks the warning's text.
        if (kind == 4)
            QTest::ignoreMessage(QtWarningMsg, "[outbox] handler threw for a: socket closed");
        drain();

        QCOMPARE(handler->seen.size(), size_t(1));
        // The handler gets the record as it was stored, with its status and earlier error
        // untouched by the start of the pass.
        QCOMPARE(handler->seen[0].status, OutboxOpStatus::Pending);
        QCOMPARE(handler->seen[0].lastError, std::optional<QString>("earlier"));
        const auto op = stored("a");
        QCOMPARE(!op.has_value(), removed);
        if (removed)
            return;
        QCOMPARE(int(op->status), status);
        QCOMPARE(op->attempts, attempts);
        QCOMPARE(op->lastError.value_or(QString()), lastError);
        QVERIFY(op->lastAttemptAt.has_value());
        if (kind == 2)
            QCOMPARE(op->serverData, std::optional(QJsonObject{{"title", "theirs"}}));
        QVERIFY(!service_->isDraining());
    }

    // The limit is applied when a record is next picked up, not when the failure is counted.
    // Starting at 8, the first drain makes it 9 and leaves it pending; the second finds 9 and
    // marks the record dead without calling the handler, so the count stays at 9.
    void ninthFailureIsTheLast()
    {
        auto handler =
            std::make_shared<ScriptedHandler>("notes", [](const OutboxOp&) { return OutboxReplayRetry{"again"}; });
        service_->registerHandler(handler);
        add("a", "notes", 8);
        drain();
        QCOMPARE(stored("a")->attempts, 9);
        QCOMPARE(stored("a")->status, OutboxOpStatus::Pending);
        drain();
        QCOMPARE(handler->seen.size(), size_t(1));
        QCOMPARE(stored("a")->status, OutboxOpStatus::FailedDead);
        QCOMPARE(stored("a")->lastError, std::optional<QString>("max attempts reached"));
        QCOMPARE(stored("a")->attempts, 9);
    }

    // A stored count already past 9, here 12, is given up as well, so the limit cannot be a test
    // for exactly 9.
    void recordsBeyondTheLimitAreNeverReplayed()
    {
        auto handler = std::make_shared<ScriptedHandler>("notes", success);
        service_->registerHandler(handler);
        add("a", "notes", 12);
        drain();
        QVERIFY(handler->seen.empty());
        QCOMPARE(stored("a")->status, OutboxOpStatus::FailedDead);
    }

    // A record that nobody can replay is marked dead with the feature's name in the error, and
    // stays in the box instead of waiting as pending.
    void aRecordWithoutHandlerIsGivenUp()
    {
        add("a", "mail");
        drain();
        QCOMPARE(stored("a")->status, OutboxOpStatus::FailedDead);
        QCOMPARE(stored("a")->lastError, std::optional<QString>("no handler for mail"));
    }

    // A pass picks up pending records only; the other two states stay stored and never reach the
    // handler.
    void conflictedAndDeadRecordsAreLeftAlone()
    {
        auto handler = std::make_shared<ScriptedHandler>("notes", success);
        service_->registerHandler(handler);
        add("a");
        add("b");
        QCoro::waitFor(queue_->markConflict("a", {}));
        QCoro::waitFor(queue_->markDead("b", "x"));
        drain();
        QVERIFY(handler->seen.empty());
        QVERIFY(stored("a") && stored("b"));
    }

    // Both handlers write to one list. A service that worked feature by feature would send "third"
    // before "second" or start with "second"; the expected order follows createdAt alone.
    void recordsGoOutInCreationOrderAcrossFeatures()
    {
        std::vector<QString> order;
        auto record = [&order](const OutboxOp& op) -> OutboxReplayResult {
            order.push_back(op.opId);
            return OutboxReplaySuccess{};
        };
        service_->registerHandler(std::make_shared<ScriptedHandler>("notes", record));
        service_->registerHandler(std::make_shared<ScriptedHandler>("calendar", record));
        add("first", "calendar");
        add("second", "notes");
        add("third", "calendar");
        drain();
        QCOMPARE(order, (std::vector<QString>{"first", "second", "third"}));
        QVERIFY(QCoro::waitFor(queue_->pending()).isEmpty());
    }

    // While a pass runs, further drain() calls return finished tasks at once, and the first call's
    // task ends only when "late" has gone out too. Two seen records show that "a" was not sent
    // twice.
    void aDrainDuringAPassRunsOneMorePassAfterIt()
    {
        auto handler = std::make_shared<ScriptedHandler>("notes", success);
        handler->gate = std::make_shared<Gate>();
        service_->registerHandler(handler);
        add("a");
        auto pass = service_->drain();
        // Spins the event loop until the handler has been entered; from here the pass is suspended
        // at the gate.
        QTRY_COMPARE(handler->seen.size(), size_t(1));
        QVERIFY(service_->isDraining());
        add("late");
        auto second = service_->drain();
        auto third = service_->drain();
        QVERIFY(second.isReady());
        QVERIFY(third.isReady());
        // Taking the gate from the handler lets "late" through without a wait. The local pointer
        // keeps the gate alive while its signal resumes the first replay.
        const std::shared_ptr<Gate> gate = std::move(handler->gate);
        emit gate->opened();
        QCoro::waitFor(std::move(pass));
        QCOMPARE(handler->seen.size(), size_t(2));
        QCOMPARE(handler->seen[1].opId, QString("late"));
        QVERIFY(!stored("a"));
        QVERIFY(!stored("late"));
        QVERIFY(!service_->isDraining());
    }

    // The true in the answer marks a retry for lack of a connection. Its error is stored but the
    // attempt is not counted: "a" stays at 8 through 12 drains, where one counted failure would
    // make it 9 and the next drain would give it up. The pass stops at "a", so "b" is never tried.
    void anOfflineRetryIsNotCountedAndEndsThePass()
    {
        auto handler = std::make_shared<ScriptedHandler>("notes", [](const OutboxOp&) -> OutboxReplayResult {
            return OutboxReplayRetry{"HTTP 0: error.noConnection", true};
        });
        service_->registerHandler(handler);
        add("a", "notes", 8);
        add("b");
        for (int i = 0; i < 12; ++i)
            drain();
        QCOMPARE(handler->seen.size(), size_t(12));
        for (const OutboxOp& op : handler->seen)
            QCOMPARE(op.opId, QString("a"));
        QCOMPARE(stored("a")->status, OutboxOpStatus::Pending);
        QCOMPARE(stored("a")->attempts, 8);
        QCOMPARE(stored("a")->lastError, std::optional<QString>("HTTP 0: error.noConnection"));
        QCOMPARE(stored("b")->attempts, 0);
    }

    // After a pass that ended with a retry the engine drains again by itself, waiting longer each
    // time; a pass that delivers everything stops that.
    void retriesDrainAgainWithABackoff()
    {
        // Ten failures, one for each wait below; the eleventh replay succeeds and ends the series.
        int failuresLeft = 10;
        auto handler =
            std::make_shared<ScriptedHandler>("notes", [&failuresLeft](const OutboxOp&) -> OutboxReplayResult {
                if (failuresLeft-- > 0)
                    return OutboxReplayRetry{"HTTP 0: error.timeout", true};
                return OutboxReplaySuccess{};
            });
        service_->registerHandler(handler);
        add("a");
        drain();
        // Seconds, doubling from 2 up to 256; the next step would be 512 and is capped at 300.
        const std::vector<int> waits{2, 4, 8, 16, 32, 64, 128, 256, 300, 300};
        for (size_t i = 0; i < waits.size(); ++i) {
            QCOMPARE(service_->scheduledRetry(), std::optional(std::chrono::milliseconds(waits[i] * 1000)));
            const size_t before = handler->seen.size();
            // Stops one millisecond short to show that nothing fires early; for the first wait
            // that is 1999 ms, then 1 ms more.
            clock_.advance(std::chrono::milliseconds(waits[i] * 1000 - 1));
            QCOMPARE(handler->seen.size(), before);
            clock_.advance(std::chrono::milliseconds(1));
            QTRY_COMPARE(handler->seen.size(), before + 1);
            // The handler is seen before its answer is applied, so the pass must end before the
            // next wait can be read.
            QTRY_VERIFY(!service_->isDraining());
        }
        QVERIFY(!stored("a"));
        QCOMPARE(service_->scheduledRetry(), std::nullopt);

        // The back-off starts again at 2 s.
        failuresLeft = 1;
        add("b");
        drain();
        QCOMPARE(service_->scheduledRetry(), std::optional(std::chrono::milliseconds(2000)));
    }

    // Counted retries follow the same back-off: the first failure sets 2 s, the second 4 s, with
    // attempts going from 1 to 2.
    void aCountedRetryAlsoDrainsAgain()
    {
        auto handler =
            std::make_shared<ScriptedHandler>("notes", [](const OutboxOp&) { return OutboxReplayRetry{"HTTP 503"}; });
        service_->registerHandler(handler);
        add("a");
        drain();
        clock_.advance(std::chrono::seconds(2));
        QTRY_COMPARE(handler->seen.size(), size_t(2));
        QTRY_VERIFY(!service_->isDraining());
        QCOMPARE(stored("a")->attempts, 2);
        QCOMPARE(service_->scheduledRetry(), std::optional(std::chrono::milliseconds(4000)));
    }

    // Guards against a pass that works from a list of copies taken at its start: "b" must go out
    // with the merged payload, and "c" must not go out at all.
    void aPassReplaysRecordsAsStoredNow()
    {
        // While "a" is out, the feature merges a change into "b" (same id) and removes "c".
        auto handler = std::make_shared<ScriptedHandler>("notes", [this](const OutboxOp& op) -> OutboxReplayResult {
            if (op.opId == "a") {
                OutboxOp merged = *stored("b");
                merged.payload = QJsonObject{{"title", "merged"}};
                Box& box = fx_->boxes.openedBox("outbox_v1");
                box.putText("b", QString::fromUtf8(merged.toStoredText()));
                box.remove("c");
            }
            return OutboxReplaySuccess{};
        });
        service_->registerHandler(handler);
        add("a");
        add("b");
        add("c");
        drain();
        QCOMPARE(handler->seen.size(), size_t(2));
        QCOMPARE(handler->seen[1].opId, QString("b"));
        QCOMPARE(handler->seen[1].payload, std::optional(QJsonObject{{"title", "merged"}}));
        QVERIFY(QCoro::waitFor(queue_->pending()).isEmpty());
    }

    // The owner matters between records and not only at the start of a pass: the sign-in changes
    // while "alice-1" is out, so "alice-2" is held back, still pending.
    void anAccountSwitchDuringAPassHoldsBackTheFormerAccountsRecords()
    {
        auto handler = std::make_shared<ScriptedHandler>("notes", [this](const OutboxOp&) -> OutboxReplayResult {
            fx_->signIn("bob");
            return OutboxReplaySuccess{};
        });
        service_->registerHandler(handler);
        add("alice-1");
        add("alice-2");
        drain();
        QCOMPARE(handler->seen.size(), size_t(1));
        QCOMPARE(stored("alice-2")->status, OutboxOpStatus::Pending);
        drain();  // the next pass drops it, under bob's sign-in
        QCOMPARE(handler->seen.size(), size_t(1));
        QVERIFY(!stored("alice-2"));
    }

    void enqueueStartsADrain()
    {
        auto handler = std::make_shared<ScriptedHandler>("contacts", success);
        service_->registerHandler(handler);
        OutboxOp op;
        op.opId = "c1";
        op.feature = "contacts";
        op.entityId = "u2";
        op.createdAt = clock_.now();
        QCoro::waitFor(service_->enqueue(op));
        // Polled, because the drain that enqueue() starts may still be running when the awaited
        // task is done.
        QTRY_VERIFY(!stored("c1"));
        QCOMPARE(handler->seen.size(), size_t(1));
    }

    // One handler is kept per feature name; registering "notes" again displaces the first, so the
    // record is not sent twice.
    void aLaterHandlerReplacesTheEarlier()
    {
        auto first = std::make_shared<ScriptedHandler>("notes", success);
        auto second = std::make_shared<ScriptedHandler>("notes", success);
        service_->registerHandler(first);
        service_->registerHandler(second);
        add("a");
        drain();
        QVERIFY(first->seen.empty());
        QCOMPARE(second->seen.size(), size_t(1));
    }

    // With nobody signed in, alice's record is kept and not sent. Once bob is signed in, it is
    // deleted unsent, while his own record goes out.
    void anotherAccountsRecordsAreDroppedNotSent()
    {
        auto handler = std::make_shared<ScriptedHandler>("notes", success);
        service_->registerHandler(handler);
        add("alice-1");
        fx_->signOut();
        drain();  // nobody signed in: owned records wait
        QVERIFY(handler->seen.empty());
        QVERIFY(stored("alice-1"));

        fx_->signIn("bob");
        add("bob-1");
        drain();
        QCOMPARE(handler->seen.size(), size_t(1));
        QCOMPARE(handler->seen[0].opId, QString("bob-1"));
        QVERIFY(!stored("alice-1"));
    }

    // The closed box makes the queue fail, and the error must reach the caller of drain(). The
    // flag must still be cleared, since a drain() during a supposed pass returns at once and
    // nothing would be sent again.
    void queueFailureEndsThePassAndClearsTheFlag()
    {
        service_->registerHandler(std::make_shared<ScriptedHandler>("notes", success));
        add("a");
        fx_->boxes.closeBox("outbox_v1");
        // Turns the exception into a value to verify. The lambda is kept in a variable because a
        // coroutine reads its captures from the closure object, which must outlive it.
        auto attempt = [this]() -> QCoro::Task<bool> {
            try {
                co_await service_->drain();
            } catch (const std::exception&) {
                co_return true;
            }
            co_return false;
        };
        QVERIFY(QCoro::waitFor(attempt()));
        QVERIFY(!service_->isDraining());
    }
};

QTEST_GUILESS_MAIN(OutboxReplayServiceTest)
#include "outbox_replay_service_test.moc"
