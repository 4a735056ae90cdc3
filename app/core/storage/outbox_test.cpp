/*
 * Checks the stored JSON form of an outbox record and what each queue operation leaves in the box.
 * The first tests encode and decode records without the queue; the later ones run queue calls to
 * their end with QCoro::waitFor, then look at pending() or read the box directly through stored().
 * Every test starts from the new fixture, queue and empty-handed box setup in init(), so no test
 * depends on another's records. Time comes from a fake clock that no test moves.
 */
#include "app/core/storage/outbox_op.h"
#include "app/core/storage/outbox_queue.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/testing/storage_fixture.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/json_reader.h"

#include <QTest>

#include <limits>

using namespace zorva;

namespace {

// Fills in what a record needs and leaves attempts, status, dates and owner at their defaults. The
// entity id follows from the id: record("x", ...) has "e-x", which the debug text test spells out.
OutboxOp record(const QString& id, const Instant& createdAt, const QString& feature = "notes")
{
    OutboxOp op;
    op.opId = id;
    op.feature = feature;
    op.op = OutboxOpKind::Update;
    op.entityId = "e-" + id;
    op.createdAt = createdAt;
    return op;
}

}  // namespace

class OutboxTest : public QObject {
    Q_OBJECT

private:
    // Since the clock stands still, a time stamped by the queue can be compared with clock_.now()
    // afterwards.
    FakeClock clock_{Instant::fromUtc(2026, 3, 1, 10, 0, 0)};
    // Declared before queue_, so it is destroyed after it: the queue holds references to the
    // fixture's box store and owner.
    std::unique_ptr<testing::StorageFixture> fx_;
    std::unique_ptr<OutboxQueue> queue_;

    Box& box() { return fx_->boxes.openedBox("outbox_v1"); }
    QList<OutboxOp> pending() { return QCoro::waitFor(queue_->pending()); }
    // Reads past the queue, straight from the box. None means that the id is missing; text that
    // does not decode throws instead, so use it only on ids expected to hold a good record.
    std::optional<OutboxOp> stored(const QString& id)
    {
        const auto text = box().getText(id);
        return text ? std::optional(OutboxOp::fromStoredText(text->toUtf8())) : std::nullopt;
    }

private slots:
    // Qt Test calls this before every test function, and before every row of a data-driven one.
    void init()
    {
        // The old queue goes first, because replacing the fixture destroys the box store it refers
        // to.
        queue_.reset();
        fx_ = std::make_unique<testing::StorageFixture>();
        queue_ = std::make_unique<OutboxQueue>(fx_->boxes, *fx_->owner, clock_);
        // The queue does not open its box itself, so this must come before the first queue call.
        fx_->boxes.openBox("outbox_v1", BoxOptions{BoxValues::Text, {}, false});
    }

    // The text is compared byte for byte, which fixes key order, date forms and the writing of
    // empty fields as null. The one exception is ownerId: it is left out when there is none, as
    // the first row shows, and comes last when there is one.
    void storedFormIsExact_data()
    {
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<bool>("full");
        QTest::newRow("new record") << QByteArray(
            "{\"opId\":\"op-1\",\"feature\":\"notes\",\"op\":\"create\",\"entityId\":\"n1\",\"payload\":null,"
            "\"expectedUpdatedAt\":null,"
            "\"attempts\":0,\"status\":\"pending\",\"createdAt\":\"2026-03-01T10:00:00.000Z\",\"lastAttemptAt\":null,"
            "\"lastError\":null,\"serverData\":null}")
                                    << false;
        // The dates differ on purpose: createdAt has three fraction digits, expectedUpdatedAt
        // keeps its microseconds (.123456), and lastAttemptAt has no "Z" because it is a local
        // time.
        QTest::newRow("every field") << QByteArray(
            "{\"opId\":\"op-1\",\"feature\":\"calendar\",\"op\":\"delete\",\"entityId\":\"n1\",\"payload\":{\"a\":[1,"
            "\"x\"],\"b\":null},"
            "\"expectedUpdatedAt\":\"2026-02-28T09:30:15.123456Z\",\"attempts\":3,\"status\":\"failedConflict\","
            "\"createdAt\":\"2026-03-01T10:00:00.000Z\",\"lastAttemptAt\":\"2026-03-01T11:00:00.250\","
            "\"lastError\":\"HTTP 503\",\"serverData\":{\"title\":\"server \\\"copy\\\"\"},\"ownerId\":\"u1\"}")
                                     << true;
    }
    void storedFormIsExact()
    {
        QFETCH(QByteArray, expected);
        QFETCH(bool, full);
        OutboxOp op;
        op.opId = "op-1";
        op.feature = "notes";
        op.op = OutboxOpKind::Create;
        op.entityId = "n1";
        op.createdAt = Instant::fromUtc(2026, 3, 1, 10);
        if (full) {
            op.feature = "calendar";
            op.op = OutboxOpKind::Delete;
            // Given as b, a but expected as a, b: QJsonObject keeps its keys sorted, so the stored
            // text does not depend on the order of insertion.
            op.payload = QJsonObject{{"b", QJsonValue::Null}, {"a", QJsonArray{1, "x"}}};
            op.expectedUpdatedAt = Instant::fromUtc(2026, 2, 28, 9, 30, 15, 123456);
            op.attempts = 3;
            op.status = OutboxOpStatus::FailedConflict;
            op.lastAttemptAt = *Instant::parse("2026-03-01T11:00:00.250");
            op.lastError = "HTTP 503";
            op.serverData = QJsonObject{{"title", "server \"copy\""}};
            op.ownerId = "u1";
        }
        // Both directions are checked against the same fixed text, so a mistake shared by encoder
        // and decoder cannot cancel itself out as it could in a plain round trip.
        QCOMPARE(op.toStoredText(), expected);
        QCOMPARE(OutboxOp::fromStoredText(expected), op);
    }

    // In rows that must fail, attempts and status are fillers, since decoding() returns before
    // looking at them. In rows that must pass, a status of 0 is Pending.
    void decoding_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("attempts");
        QTest::addColumn<int>("status");
        const QByteArray base = "\"opId\":\"a\",\"feature\":\"notes\",\"op\":\"update\",\"entityId\":\"e\","
                                "\"createdAt\":\"2026-03-01T10:00:00Z\"";
        // The extra text lands just before the closing brace, so it has to begin with its own
        // comma.
        auto with = [&](const char* extra) { return "{" + base + extra + "}"; };
        QTest::newRow("minimal") << with("") << true << 0 << int(OutboxOpStatus::Pending);
        QTest::newRow("status null") << with(",\"status\":null") << true << 0 << int(OutboxOpStatus::Pending);
        QTest::newRow("status dead") << with(",\"status\":\"failedDead\"") << true << 0
                                     << int(OutboxOpStatus::FailedDead);
        // An unknown status makes the whole record undecodable; only a missing or null one falls
        // back to pending.
        QTest::newRow("status done") << with(",\"status\":\"done\"") << false << 0 << 0;
        QTest::newRow("status number") << with(",\"status\":1") << false << 0 << 0;
        // Fractions are cut off, not rounded: 2.7 gives 2.
        QTest::newRow("attempts fraction") << with(",\"attempts\":2.7") << true << 2 << int(OutboxOpStatus::Pending);
        QTest::newRow("attempts null") << with(",\"attempts\":null") << true << 0 << int(OutboxOpStatus::Pending);
        // 4294967295 would become -1 if it were squeezed into a 32-bit int. The decoder has to
        // limit the number before converting it, which gives 9.
        QTest::newRow("attempts beyond int") << with(",\"attempts\":4294967295") << true << 9 << 0;
        QTest::newRow("attempts int max") << with(",\"attempts\":2147483647") << true << 9 << 0;
        // The limit itself is 9, so 10 is already brought down, while a negative count is raised
        // to 0.
        QTest::newRow("attempts above the limit") << with(",\"attempts\":10") << true << 9 << 0;
        QTest::newRow("attempts negative") << with(",\"attempts\":-3") << true << 0 << 0;
        QTest::newRow("ownerId null") << with(",\"ownerId\":null") << true << 0 << 0;
        // Null counts as no owner, but a value of the wrong type is an error and is not converted
        // to text.
        QTest::newRow("ownerId number") << with(",\"ownerId\":7") << false << 0 << 0;
        QTest::newRow("attempts text") << with(",\"attempts\":\"2\"") << false << 0 << 0;
        // A payload is an object or null; other JSON, such as a list, is refused.
        QTest::newRow("payload list") << with(",\"payload\":[1]") << false << 0 << 0;
        QTest::newRow("serverData text") << with(",\"serverData\":\"x\"") << false << 0 << 0;
        QTest::newRow("lastError number") << with(",\"lastError\":5") << false << 0 << 0;
        QTest::newRow("expectedUpdatedAt not a date") << with(",\"expectedUpdatedAt\":\"soon\"") << false << 0 << 0;
        QTest::newRow("lastAttemptAt number") << with(",\"lastAttemptAt\":12") << false << 0 << 0;
        QTest::newRow("dates null") << with(",\"lastAttemptAt\":null,\"expectedUpdatedAt\":null") << true << 0 << 0;
        // A record with keys this code does not know still loads.
        QTest::newRow("unknown keys ignored") << with(",\"extra\":true") << true << 0 << 0;
        // From here on each row breaks something required: a key is missing, has the wrong type or
        // holds an unknown value, or the text is not a JSON object at all.
        QTest::newRow("op missing") << QByteArray(
            "{\"opId\":\"a\",\"feature\":\"notes\",\"entityId\":\"e\",\"createdAt\":\"2026-03-01T10:00:00Z\"}")
                                    << false << 0 << 0;
        QTest::newRow("op other") << QByteArray("{\"opId\":\"a\",\"feature\":\"notes\",\"op\":\"patch\",\"entityId\":"
                                                "\"e\",\"createdAt\":\"2026-03-01T10:00:00Z\"}")
                                  << false << 0 << 0;
        QTest::newRow("opId number") << QByteArray("{\"opId\":1,\"feature\":\"notes\",\"op\":\"update\",\"entityId\":"
                                                   "\"e\",\"createdAt\":\"2026-03-01T10:00:00Z\"}")
                                     << false << 0 << 0;
        QTest::newRow("createdAt missing")
            << QByteArray("{\"opId\":\"a\",\"feature\":\"notes\",\"op\":\"update\",\"entityId\":\"e\"}") << false << 0
            << 0;
        QTest::newRow("createdAt garbage") << QByteArray(
            "{\"opId\":\"a\",\"feature\":\"notes\",\"op\":\"update\",\"entityId\":\"e\",\"createdAt\":\"yesterday\"}")
                                           << false << 0 << 0;
        QTest::newRow("empty object") << QByteArray("{}") << false << 0 << 0;
        QTest::newRow("not json") << QByteArray("opId=a") << false << 0 << 0;
        QTest::newRow("json list") << QByteArray("[]") << false << 0 << 0;
    }
    void decoding()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, ok);
        QFETCH(int, attempts);
        QFETCH(int, status);
        if (!ok) {
            // Every kind of bad input has to end in this one exception type, including text that
            // is not JSON.
            QVERIFY_THROWS_EXCEPTION(JsonDecodeError, OutboxOp::fromStoredText(text));
            return;
        }
        const OutboxOp op = OutboxOp::fromStoredText(text);
        QCOMPARE(op.attempts, attempts);
        QCOMPARE(int(op.status), status);
        // The row text has no fraction digits, yet it must equal the same instant that is stored
        // as 10:00:00.000Z.
        QCOMPARE(op.createdAt, Instant::fromUtc(2026, 3, 1, 10));
    }

    void debugTextNamesEnumerations()
    {
        // Enumerations appear with their type name here, as in OutboxOpKind.update, whereas the
        // stored form has the bare "update". No owner is printed for a record that has none.
        OutboxOp op = record("x", Instant::fromUtc(2026, 3, 1, 10));
        QCOMPARE(
            op.debugText(),
            QString("OutboxOp(opId: x, feature: notes, op: OutboxOpKind.update, entityId: e-x, payload: null, "
                    "expectedUpdatedAt: null, attempts: 0, status: OutboxOpStatus.pending, "
                    "createdAt: 2026-03-01T10:00:00.000Z, lastAttemptAt: null, lastError: null, serverData: null)"));
    }

    void pendingIsOldestFirstAndKeepsFailedRecords()
    {
        // Added in the order c, a, b with seconds 3, 1, 2, so that listing by insertion would give
        // the wrong answer.
        QCoro::waitFor(queue_->enqueue(record("c", Instant::fromUtc(2026, 3, 1, 10, 0, 3))));
        QCoro::waitFor(queue_->enqueue(record("a", Instant::fromUtc(2026, 3, 1, 10, 0, 1))));
        QCoro::waitFor(queue_->enqueue(record("b", Instant::fromUtc(2026, 3, 1, 10, 0, 2))));
        // One dead and one conflicted record show that a failed status neither hides a record nor
        // moves it in the list.
        QCoro::waitFor(queue_->markDead("a", "gone"));
        QCoro::waitFor(queue_->markConflict("b", {{"v", 2}}));
        QStringList ids;
        for (const OutboxOp& op : pending())
            ids << op.opId;
        QCOMPARE(ids, QStringList({"a", "b", "c"}));
    }

    void enqueueReplacesAndStoresNulls()
    {
        OutboxOp op = record("a", clock_.now());
        QCoro::waitFor(queue_->enqueue(op));
        const QString text = *box().getText("a");
        // Looks at the raw text, because a decoded record cannot tell a key written as null from
        // one left out.
        QVERIFY(text.contains("\"lastAttemptAt\":null,\"lastError\":null,\"serverData\":null"));
        // The opId stays the same, so the second enqueue must overwrite the first and leave one
        // record.
        op.entityId = "changed";
        QCoro::waitFor(queue_->enqueue(op));
        QCOMPARE(pending().size(), 1);
        QCOMPARE(pending().first().entityId, QString("changed"));
    }

    // All marks are applied in turn to one record, so each step also checks that what earlier
    // marks wrote survives unless the new mark owns that field.
    void marksChangeOnlyTheirFields()
    {
        QCoro::waitFor(queue_->enqueue(record("a", clock_.now())));
        QCoro::waitFor(queue_->markInflight("a"));
        auto op = *stored("a");
        QCOMPARE(op.status, OutboxOpStatus::Inflight);
        // The stamp is the clock's time turned to local time, and it must still be local after
        // being stored and read back.
        QCOMPARE(op.lastAttemptAt, std::optional(clock_.now().toLocal()));
        QVERIFY(!op.lastAttemptAt->isUtc());

        QCoro::waitFor(queue_->markPending("a", 1, QString("timeout")));
        op = *stored("a");
        QCOMPARE(op.status, OutboxOpStatus::Pending);
        QCOMPARE(op.attempts, 1);
        QCOMPARE(op.lastError, std::optional<QString>("timeout"));
        // Going back to pending keeps the time of the last attempt.
        QVERIFY(op.lastAttemptAt.has_value());

        QCoro::waitFor(queue_->markConflict("a", {{"title", "server"}}));
        op = *stored("a");
        QCOMPARE(op.status, OutboxOpStatus::FailedConflict);
        // A conflict adds the server's data but leaves the attempt count and the last error from
        // the timeout alone.
        QCOMPARE(op.attempts, 1);
        QCOMPARE(op.lastError, std::optional<QString>("timeout"));
        QCOMPARE(op.serverData, std::optional(QJsonObject{{"title", "server"}}));

        // Passing no error clears the old one; it does not mean "keep what is there".
        QCoro::waitFor(queue_->markPending("a", 2, std::nullopt));
        QVERIFY(!stored("a")->lastError);
        QCoro::waitFor(queue_->markDead("a", "gave up"));
        QCOMPARE(stored("a")->status, OutboxOpStatus::FailedDead);
        // markDead takes no count, so the 2 set by markPending must remain.
        QCOMPARE(stored("a")->attempts, 2);
    }

    void marksOnMissingOrDamagedRecordsChangeNothing()
    {
        // Two kinds of damage: "{}" is valid JSON without the required keys, while the other is
        // not JSON.
        box().putText("broken", "{}");
        box().putText("junk", "not json");
        QCoro::waitFor(queue_->markPending("missing", 1, QString("x")));
        QCoro::waitFor(queue_->markDead("broken", "x"));
        QCoro::waitFor(queue_->onBoot());
        // The key list also proves that marking "missing" did not create a record.
        QCOMPARE(box().keys(), QStringList({"broken", "junk"}));
        QCOMPARE(box().getText("broken"), std::optional<QString>("{}"));
        QVERIFY(pending().isEmpty());
        // An undecodable record can still be removed by its id, and removing it a second time is
        // no error.
        QCoro::waitFor(queue_->remove("junk"));
        QCoro::waitFor(queue_->remove("junk"));
        QCOMPARE(box().keys(), QStringList({"broken"}));
    }

    void bootCountsTheInterruptedReplay()
    {
        QCoro::waitFor(queue_->enqueue(record("a", clock_.now())));
        QCoro::waitFor(queue_->enqueue(record("b", clock_.now())));
        // The count must be set before the record goes in flight, since markPending would
        // otherwise end the flight. markInflight adds nothing itself: 4 stays 4 until onBoot()
        // makes it 5.
        QCoro::waitFor(queue_->markPending("a", 4, QString("x")));
        QCoro::waitFor(queue_->markInflight("a"));
        const auto before = *stored("a");
        QCoro::waitFor(queue_->onBoot());
        const auto after = *stored("a");
        QCOMPARE(after.status, OutboxOpStatus::Pending);
        QCOMPARE(after.attempts, 5);
        // The boot keeps the time at which the interrupted replay began.
        QCOMPARE(after.lastAttemptAt, before.lastAttemptAt);
        // Record b was pending, not in flight, so no attempt is counted for it.
        QCOMPARE(stored("b")->attempts, 0);
    }

    void anInterruptedRecordAtTheLimitStaysAtTheLimit()
    {
        // Stored by hand, as a damaged or foreign file would have it.
        OutboxOp op = record("a", clock_.now());
        op.status = OutboxOpStatus::Inflight;
        QByteArray text = op.toStoredText();
        // The count is changed in the text, which works only while toStoredText() writes
        // "attempts":0 without a space.
        text.replace("\"attempts\":0", "\"attempts\":2147483647");
        box().putText("a", QString::fromUtf8(text));
        QCoro::waitFor(queue_->onBoot());
        // The huge number is decoded as the limit, and the attempt added at boot must not carry it
        // past that.
        QCOMPARE(stored("a")->attempts, OutboxOp::kMaxAttempts);
        QCOMPARE(stored("a")->status, OutboxOpStatus::Pending);
    }

    // Three records cover the cases: owner taken from the signed-in account, owner already given,
    // and nobody signed in.
    void recordsCarryTheirAccount()
    {
        fx_->signIn("alice");
        QCoro::waitFor(queue_->enqueue(record("a", clock_.now())));
        OutboxOp given = record("g", clock_.now());
        given.ownerId = "gina";
        // Alice is signed in here, but an owner already on the record is not replaced.
        QCoro::waitFor(queue_->enqueue(given));
        fx_->signOut();
        QCoro::waitFor(queue_->enqueue(record("legacy", clock_.now())));
        QCOMPARE(stored("a")->ownerId, std::optional<QString>("alice"));
        QCOMPARE(stored("g")->ownerId, std::optional<QString>("gina"));
        QVERIFY(!stored("legacy")->ownerId);

        // Only Gina's record goes, so the answer is 1; the one without an owner stays beside
        // Alice's own.
        QCOMPARE(QCoro::waitFor(queue_->dropRecordsNotOwnedBy("alice")), 1);
        QCOMPARE(box().keys(), QStringList({"a", "legacy"}));
    }
};

// Runs with a QCoreApplication and needs no display.
QTEST_GUILESS_MAIN(OutboxTest)
#include "outbox_test.moc"
