/*
 * Runs the calendar repository and its outbox replay handler against a local DevServer, checking
 * three places after a step: the event store, the outbox records and the journal of requests the
 * server got. A typical test creates or changes an event, lets the outbox pass settle, then
 * compares them. Going offline keeps records in the outbox so that their payloads and statuses can
 * be read before anything is sent. The replay tests hand a record straight to the handler, while
 * the refresh tests set up the server's list and look at what remains in the store.
 */
#include "app/core/api/api_exception.h"
#include "app/core/utils/json_reader.h"
#include "app/features/calendar/calendar_test_support.h"

#include <QJsonDocument>
#include <QTest>

#include <ctime>

using namespace zorva;
using namespace zorva::testing;
using namespace std::chrono_literals;

namespace {

// With the id left empty, the repository's create() makes one. The created and updated stamps are
// not set here, so a test that writes the draft straight into the store sets them itself where
// they matter.
CalendarEventEntity draft(const QString& title, const Instant& start, const QString& id = {})
{
    CalendarEventEntity e;
    e.id = id;
    e.title = title;
    e.startAt = start;
    return e;
}

// Type and start are copied because the body of a change carries them even when only the title
// differs. Description, end and contacts stay unset, which leaves the stored values as they are.
CalendarEventUpdate rename(const CalendarEventEntity& e, const QString& title)
{
    CalendarEventUpdate change;
    change.title = title;
    change.type = e.type;
    change.startAt = e.startAt;
    return change;
}

// "op:status" per outbox record, oldest first.
QStringList records(const QList<OutboxOp>& ops)
{
    QStringList out;
    for (const OutboxOp& op : ops)
        out << outboxOpKindName(op.op) + ':' + outboxOpStatusName(op.status);
    return out;
}

QString iso(const Instant& at) { return at.toIsoString(); }

}  // namespace

class CalendarRepositoryTest : public QObject {
    Q_OBJECT

    DevServer server_;
    // Replaced for each test function and data row. A test may also drop it and build another on
    // the same server to act as a restart of the program.
    std::unique_ptr<CalendarWorld> w_;

    // Each write starts a pass over the outbox; these wait for it to end.
    CalendarEventEntity create(const CalendarEventEntity& e)
    {
        // QVERIFY returns without a value on failure, so it cannot be used in a function that
        // returns an event. qFatal ends the run here instead of letting a test go on with an empty
        // optional.
        const auto created = w_->value(w_->repo->create(e));
        if (!created || !w_->settle())
            qFatal("create failed");
        // This copy was made before the pass ran: it is still marked pending and has the local
        // stamp. Read the store again to see the event as the server confirmed it.
        return *created;
    }
    std::optional<CalendarEventEntity> update(const QString& id, const CalendarEventUpdate& change)
    {
        // A failed change comes back as an empty optional, so callers wrap the call in QVERIFY.
        // The result of settle() is dropped here, which is why tests that depend on it call
        // settle() again.
        const auto updated = w_->value(w_->repo->update(id, change));
        w_->settle();
        return updated;
    }
    // An event the server and the store both hold, not pending, with the server's stamp.
    CalendarEventEntity known(const QString& id, const QString& title)
    {
        // The start lies inside the refresh window, otherwise the refresh would not ask for it.
        // The stamp has microseconds (.000123), so a version cut to milliseconds on its way into a
        // record would no longer equal the stored one.
        w_->serverEvents({QJsonObject{{"id", id},
                                      {"title", title},
                                      {"type", "EVENT"},
                                      {"startAt", "2026-12-16T07:00:00.000Z"},
                                      {"contactIds", QJsonArray()},
                                      {"createdAt", "2026-12-01T08:00:00.000Z"},
                                      {"updatedAt", "2026-12-02T08:00:00.000123Z"}}});
        w_->wait(w_->repo->refresh());
        // If the refresh stored nothing, the test gets an event with an empty id and fails in its
        // own checks, rather than reading an empty optional.
        return w_->local->getById(id).value_or(CalendarEventEntity{});
    }
    // A record that the engine is sending right now.
    void markInflight(OutboxOpKind kind)
    {
        // Matching is by kind and not by event, so a test should hold one record of that kind when
        // it calls this. A failed QVERIFY leaves this helper but not the test that called it.
        for (const OutboxOp& op : w_->outbox())
            if (op.op == kind)
                QVERIFY(w_->wait(w_->queue->markInflight(op.opId)));
    }

private slots:
    void initTestCase()
    {
        // Local times here are three hours ahead of UTC, all year.
        qputenv("TZ", "Europe/Moscow");
        // The C library reads TZ again here, so this has to come before the first local time is
        // converted.
        tzset();
        // One server serves the whole class. If it does not start, QTest skips the test functions,
        // since a failure in initTestCase ends the run.
        QVERIFY2(server_.start(), qPrintable(server_.errorString()));
    }
    void init() { w_ = std::make_unique<CalendarWorld>(server_); }
    void cleanup() { w_.reset(); }

    // ---- end to end ----------------------------------------------------------------------------

    void savedEventGoesOutAtOnceAndConflictsSurface()
    {
        // 10:00 at three hours ahead of UTC is 07:00Z, the start the POST body must show further
        // down.
        const Instant tenLocal = Instant::fromDateTime(QDateTime(QDate(2026, 12, 16), QTime(10, 0), Qt::LocalTime));
        // Starting at -1 makes the 0 below meaningful: it can only have come from the listener
        // being called while subscribing.
        int conflicts = -1;
        auto count = w_->repo->watchConflictCount([&](int n) { conflicts = n; });
        QCOMPARE(conflicts, 0);

        // The repository is called directly, not through the create() helper, because the helper
        // would wait for the pass and the pending state could no longer be seen.
        const CalendarEventEntity created = *w_->value(w_->repo->create(draft("Demo", tenLocal)));
        // 36 characters is the length of a UUID with its hyphens and without braces.
        QCOMPARE(created.id.size(), 36);
        QVERIFY(created.localPending);
        QCOMPARE(w_->local->getById(created.id), std::optional(created));
        // Nothing else asks for a drain: queuing it sends it.
        QVERIFY(w_->settle());
        const QJsonArray posts = server_.journal("/calendar");
        QCOMPARE(posts.size(), 1);
        QCOMPARE(posts[0].toObject()["method"].toString(), QStringLiteral("POST"));
        QCOMPARE(posts[0].toObject()["body"].toObject()["startAt"].toString(),
                 QStringLiteral("2026-12-16T07:00:00.000Z"));
        QCOMPARE(posts[0].toObject()["body"].toObject()["createdBy"].toString(), QStringLiteral("MANUAL"));
        // The draft has no description, end, reminder, display time or recurrence, and these keys
        // must be absent rather than null. The id is sent along, so the server's event and the
        // stored one share it.
        QCOMPARE(w_->bodyKeys("POST"),
                 (QList<QStringList>{{"id", "title", "type", "startAt", "allDay", "contactIds", "createdBy"}}));
        QVERIFY(w_->outbox().isEmpty());
        // The pending mark goes, and the event takes the server's stamp.
        const QJsonObject first =
            w_->value(w_->remote->getEvents("2026-12-16T00:00:00Z", "2026-12-17T00:00:00Z"))->first();
        const CalendarEventEntity settled = *w_->local->getById(created.id);
        QVERIFY(!settled.localPending);
        QCOMPARE(std::optional(settled.updatedAt), Instant::parse(first["updatedAt"].toString()));
        QCOMPARE(settled.startAt, tenLocal);
        // The reply is the server's copy after the touch. Its stamp is used twice below: as the
        // conflict's data and as the version that the repeated change must name.
        const QJsonObject onServer = w_->control("POST", "/calendar/touch", {{"id", created.id}});

        // The touch above made the server's copy newer: a rename now meets a conflict.
        server_.clearJournal();
        // The change is stamped with the version in the store, which the touch has just made out
        // of date, so the server refuses it.
        QVERIFY(update(created.id, rename(settled, "Demo, renamed")));
        QVERIFY(w_->settle());
        const QJsonArray patches = server_.journal("/calendar/" + created.id);
        QCOMPARE(patches.size(), 1);
        QCOMPARE(Instant::parse(patches[0].toObject()["body"].toObject()["expectedUpdatedAt"].toString()),
                 std::optional(settled.updatedAt));
        QCOMPARE(records(w_->outbox()), QStringList{"update:failedConflict"});
        // In a conflict the store keeps the user's title and the pending mark, with the server's
        // copy laid beside them in conflictedWith. Both sides are needed to settle it either way.
        const CalendarEventEntity conflicted = *w_->local->getById(created.id);
        QVERIFY(conflicted.localPending);
        QCOMPARE(conflicted.title, QStringLiteral("Demo, renamed"));
        QCOMPARE(conflicted.conflictedWith->value("updatedAt"), onServer.value("updatedAt"));
        QTRY_COMPARE(conflicts, 1);

        // Keep mine: the change goes again, on top of the server's version.
        server_.clearJournal();
        // Sending the old version again would meet the same conflict, so the repeated change has
        // to name the stamp the server returned with it.
        QVERIFY(w_->wait(w_->repo->resolveConflict(created.id, ConflictResolution::KeepMine)));
        QVERIFY(w_->settle());
        const QJsonArray again = server_.journal("/calendar/" + created.id);
        QCOMPARE(again.size(), 1);
        QCOMPARE(Instant::parse(again[0].toObject()["body"].toObject()["expectedUpdatedAt"].toString()),
                 Instant::parse(onServer.value("updatedAt").toString()));
        QVERIFY(w_->outbox().isEmpty());
        QCOMPARE(conflicts, 0);
        QVERIFY(!w_->local->getById(created.id)->localPending);

        // Accept the server's: its copy replaces mine.
        w_->control("POST", "/calendar/touch", {{"id", created.id}, {"title", "Theirs"}});
        // Using the older copy is harmless to the test: rename() takes type and start from it, and
        // no version. The new conflict comes from the second touch, which the store has not seen.
        QVERIFY(update(created.id, rename(settled, "Mine again")));
        QVERIFY(w_->settle());
        QTRY_COMPARE(conflicts, 1);
        // Accepting also drops the waiting change. If the record stayed in the outbox, a later
        // pass could send the title the user had just given up.
        QVERIFY(w_->wait(w_->repo->resolveConflict(created.id, ConflictResolution::AcceptServer)));
        const CalendarEventEntity accepted = *w_->local->getById(created.id);
        QCOMPARE(accepted.title, QStringLiteral("Theirs"));
        QVERIFY(!accepted.localPending && !accepted.conflictedWith);
        QVERIFY(w_->outbox().isEmpty());
        QCOMPARE(conflicts, 0);
        // Nothing is left to settle.
        QVERIFY(w_->wait(w_->repo->resolveConflict(created.id, ConflictResolution::KeepMine)));
        // Without a conflict, KeepMine neither marks the event pending nor alters it.
        QCOMPARE(w_->local->getById(created.id), std::optional(accepted));
    }

    // Shows that a waiting creation is kept on disk and not just in memory, and that it reaches
    // the server a single time after the restart.
    void queuedCreationSurvivesARestartAndGoesOnce()
    {
        w_->goOffline();
        const CalendarEventEntity created = create(draft("Offline", Instant::fromUtc(2026, 12, 16, 7)));
        QVERIFY(w_->settle());
        QCOMPARE(records(w_->outbox()), QStringList{"create:pending"});
        QVERIFY(w_->local->getById(created.id)->localPending);
        QCOMPARE(server_.journal("/calendar").size(), 0);

        // The next run of the program, with the server up.
        const DevServer::Tokens me = w_->me;
        // The old world must be gone before the next one opens the same data. The tokens are
        // copied beforehand because they are a member of it, and signing in as the same user is
        // what leads back to the same outbox.
        w_.reset();
        w_ = std::make_unique<CalendarWorld>(server_, me);
        QCOMPARE(records(w_->outbox()), QStringList{"create:pending"});
        QVERIFY(w_->drain());
        // The second pass would repeat the creation if the first had left its record behind; the
        // journal count of 1 rules that out.
        QVERIFY(w_->drain());
        QCOMPARE(server_.journal("/calendar").size(), 1);
        QVERIFY(w_->outbox().isEmpty());
        QVERIFY(!w_->local->getById(created.id)->localPending);
    }

    // ---- what the outbox holds -----------------------------------------------------------------

    void creationKeepsAGivenIdOrMakesOne()
    {
        w_->goOffline();
        // The creation stamp can be compared exactly, since the world's clock is set by the test
        // support and does not run on between this line and create().
        const Instant now = w_->clock->now().toUtc();
        const CalendarEventEntity given = create(draft("Given", Instant::fromUtc(2026, 12, 16, 7), "mine-1"));
        QCOMPARE(given.id, QStringLiteral("mine-1"));
        QCOMPARE(given.createdAt, now);
        QCOMPARE(given.updatedAt, given.createdAt);
        const CalendarEventEntity fresh = create(draft("Fresh", Instant::fromUtc(2026, 12, 16, 8)));
        QVERIFY(fresh.id != given.id && fresh.id.size() == 36);
        const QList<OutboxOp> ops = w_->outbox();
        QCOMPARE(records(ops), (QStringList{"create:pending", "create:pending"}));
        // Both records were made at the same clock reading, so the loop finds the event by id
        // instead of relying on their order.
        for (const OutboxOp& op : ops) {
            QVERIFY(op.entityId == fresh.id || op.entityId == given.id);
            QCOMPARE(op.feature, QStringLiteral("calendar"));
            QCOMPARE(op.payload,
                     std::optional(CalendarRepositoryImpl::toServerJson(op.entityId == fresh.id ? fresh : given)
                                       .toJsonValue()
                                       .toObject()));
            // A creation has no earlier server version to be checked against, so it must go
            // without one.
            QVERIFY(!op.expectedUpdatedAt);
        }
    }

    void changesBeforeTheCreationLeftAreMergedIntoIt()
    {
        w_->goOffline();
        const CalendarEventEntity e = create(draft("First", Instant::fromUtc(2026, 12, 16, 7)));
        CalendarEventUpdate change = rename(e, "Second");
        change.description = "Bring slides";
        QVERIFY(update(e.id, change));
        // This change says nothing about the description. Merging has to keep "Bring slides" from
        // the change before it while taking the title "Third" and the 08:00 end, so the one
        // creation ends up with all three.
        change = rename(e, "Third");
        change.endAt = Instant::fromUtc(2026, 12, 16, 8);
        QVERIFY(update(e.id, change));
        const QList<OutboxOp> ops = w_->outbox();
        QCOMPARE(records(ops), QStringList{"create:pending"});
        QCOMPARE(ops[0].payload->value("title").toString(), QStringLiteral("Third"));
        QCOMPARE(ops[0].payload->value("description").toString(), QStringLiteral("Bring slides"));
        QCOMPARE(ops[0].payload->value("endAt").toString(), QStringLiteral("2026-12-16T08:00:00.000Z"));
        // The stored event has everything; the server gets it in one creation.
        const CalendarEventEntity stored = *w_->local->getById(e.id);
        QCOMPARE(stored.description, std::optional<QString>("Bring slides"));
        QCOMPARE(stored.endAt, std::optional(Instant::fromUtc(2026, 12, 16, 8)));
        w_->goOnline();
        QVERIFY(w_->drain());
        // No PATCH may follow: the changes travelled inside the creation, and sending them again
        // would be a second write of the same data.
        QCOMPARE(w_->bodyKeys("PATCH").size(), 0);
        const QJsonObject sent = server_.journal("/calendar").last().toObject()["body"].toObject();
        QCOMPARE(sent["title"].toString(), QStringLiteral("Third"));
        QCOMPARE(sent["id"].toString(), e.id);
    }

    void aChangeDuringTheCreationsFlightFollowsIt()
    {
        w_->goOffline();
        const CalendarEventEntity e = create(draft("First", Instant::fromUtc(2026, 12, 16, 7)));
        // Being offline, the pass leaves the record pending, so the status is set by hand to stand
        // for a request under way.
        markInflight(OutboxOpKind::Create);
        QVERIFY(update(e.id, rename(e, "Second")));
        const QList<OutboxOp> ops = w_->outbox();
        QCOMPARE(records(ops), (QStringList{"create:inflight", "update:pending"}));
        // The record under way keeps "First", because its body may already have left. Merging
        // "Second" into it would lose the change when the record is removed.
        QCOMPARE(ops[0].payload->value("title").toString(), QStringLiteral("First"));
        QCOMPARE(ops[1].payload->value("title").toString(), QStringLiteral("Second"));
        // Until the creation lands, the only version known is the local stamp. The server gives
        // the event a stamp of its own, so this one has to be exchanged before the change is sent.
        QCOMPARE(ops[1].expectedUpdatedAt, std::optional(e.updatedAt));

        // The creation lands (the engine's restart puts it back to pending); the change follows on
        // the server's stamp, and both reach the server.
        w_->goOnline();
        QVERIFY(w_->wait(w_->queue->onBoot()));
        QVERIFY(w_->drain());
        QVERIFY(w_->drain());
        QVERIFY(w_->outbox().isEmpty());
        const QJsonArray patches = server_.journal("/calendar/" + e.id);
        QCOMPARE(patches.size(), 1);
        const QJsonObject serverCopy =
            w_->value(w_->remote->getEvents("2026-12-16T00:00:00Z", "2026-12-17T00:00:00Z"))->first();
        QCOMPARE(serverCopy["title"].toString(), QStringLiteral("Second"));
        const CalendarEventEntity stored = *w_->local->getById(e.id);
        QVERIFY(!stored.localPending);
        QCOMPARE(iso(stored.updatedAt), iso(*Instant::parse(serverCopy["updatedAt"].toString())));
    }

    void secondChangeReplacesTheFirst()
    {
        const CalendarEventEntity e = known("k1", "Known");
        w_->goOffline();
        CalendarEventUpdate first = rename(e, "One");
        // The description is set here and not in the second change, which tells the two outcomes
        // apart: a merged record would contain it, a replaced one does not.
        first.description = "only in the first";
        QVERIFY(update(e.id, first));
        QVERIFY(w_->settle());
        CalendarEventUpdate second = rename(e, "Two");
        second.contactIds = QStringList{"u2"};
        QVERIFY(update(e.id, second));
        const QList<OutboxOp> ops = w_->outbox();
        QCOMPARE(records(ops), QStringList{"update:pending"});
        QCOMPARE(ops[0].payload, std::optional(CalendarRepositoryImpl::changeBody(second).toJsonValue().toObject()));
        // The version is still the server's from known(). The first change was not confirmed, so
        // it must not move the version on.
        QCOMPARE(ops[0].expectedUpdatedAt, std::optional(e.updatedAt));
        // No end given keeps the stored one; no display time clears it.
        const CalendarEventEntity stored = *w_->local->getById(e.id);
        QCOMPARE(stored.description, std::optional<QString>("only in the first"));
        QCOMPARE(stored.contactIds, QStringList{"u2"});
        QVERIFY(stored.localPending);
        // QJsonObject gives an undefined value for a missing key, and isNull() is false for that.
        // The check therefore proves that the key is present with an explicit null, which is how a
        // change clears the display time.
        QVERIFY(ops[0].payload->value("displayTime").isNull());
    }

    void changeOfAnUnknownEventFails()
    {
        // result() is used instead of value() because the test needs the exception itself. The
        // error has to come before any write, so both the outbox and the store stay empty.
        const auto outcome =
            w_->result(w_->repo->update("ghost", rename(draft("x", Instant::fromUtc(2026, 12, 16)), "y")));
        QVERIFY(outcome.error);
        QCOMPARE(QString::fromUtf8(outcome.errorAs<CalendarEventMissing>()->what()),
                 QStringLiteral("Event ghost not in local store"));
        QVERIFY(w_->outbox().isEmpty());
        QVERIFY(w_->local->getAll().isEmpty());
    }

    void deletions_data()
    {
        QTest::addColumn<QString>("before");  // "queued" creation, "inflight" creation, "known" and changed
        QTest::addColumn<QStringList>("after");
        QTest::newRow("creation still queued: nothing is sent") << "queued" << QStringList{};
        QTest::newRow("creation on its way: deleted after it")
            << "inflight" << QStringList{"create:inflight", "delete:pending"};
        QTest::newRow("changed server event: the change gives way") << "known" << QStringList{"delete:pending"};
    }
    // In the two creation cases the change is merged into the waiting creation, leaving one
    // record. In the "known" case it is an update record of its own, which the deletion then
    // replaces.
    void deletions()
    {
        QFETCH(QString, before);
        QFETCH(QStringList, after);
        CalendarEventEntity e;
        if (before == "known") {
            e = known("k1", "Known");
            w_->goOffline();
            QVERIFY(update(e.id, rename(e, "Changed")));
        } else {
            w_->goOffline();
            e = create(draft("New", Instant::fromUtc(2026, 12, 16, 7)));
            QVERIFY(update(e.id, rename(e, "Changed")));
            // Marking comes after the change on purpose. The other way round, the change would be
            // queued as a separate update instead of being merged.
            if (before == "inflight")
                markInflight(OutboxOpKind::Create);
        }
        QVERIFY(w_->settle());
        QVERIFY(w_->wait(w_->repo->deleteEvent(e.id)));
        QVERIFY(w_->settle());
        QCOMPARE(records(w_->outbox()), after);
        // The event leaves the store at once in all three cases, even where the deletion itself
        // still waits to be sent.
        QVERIFY(!w_->local->getById(e.id));
    }

    // ---- refresh -------------------------------------------------------------------------------

    void refreshMergesTheWindow_data()
    {
        // The world's clock reads 2026-12-15T12:00Z: the window is 2026-11-15T12:00Z..2027-03-15T12:00Z.
        QTest::addColumn<QStringList>("stored");  // "id@start[:p]"; p: pending
        QTest::addColumn<QStringList>("server");  // "id@start"
        QTest::addColumn<QStringList>("deleting");
        QTest::addColumn<QStringList>("after");  // "id:title" by id; local copies are titled "local"
        const QString from = "2026-11-15T12:00:00Z";
        const QString to = "2027-03-15T12:00:00Z";
        QTest::newRow("server adds and overwrites what is not pending")
            << QStringList{"a@2026-12-16T07:00:00Z", "b@2026-12-17T07:00:00Z:p"}
            << QStringList{"a@2026-12-16T07:00:00Z", "b@2026-12-17T07:00:00Z", "c@2026-12-18T07:00:00Z"}
            << QStringList{} << QStringList{"a:server", "b:local", "c:server"};
        // "old" and "far" start outside the window, so their absence from the list says nothing
        // about them. "gone" is inside and not pending, so it is removed; "mine" is saved by its
        // pending mark.
        QTest::newRow("unlisted events go unless pending or outside")
            << QStringList{"gone@2026-12-16T07:00:00Z", "mine@2026-12-16T08:00:00Z:p", "old@2026-11-14T07:00:00Z",
                           "far@2027-04-01T07:00:00Z"}
            << QStringList{} << QStringList{} << QStringList{"far:local", "mine:local", "old:local"};
        // "before" starts one microsecond ahead of the window and stays, while events exactly on
        // either bound are removed. Comparing whole milliseconds or leaving out a bound would
        // break this row.
        QTest::newRow("bounds count as inside")
            << QStringList{"first@" + from, "last@" + to, "before@2026-11-15T11:59:59.999999Z"} << QStringList{}
            << QStringList{} << QStringList{"before:local"};
        QTest::newRow("a queued deletion is not undone")
            << QStringList{} << QStringList{"del@2026-12-16T07:00:00Z", "keep@2026-12-16T08:00:00Z"}
            << QStringList{"del"} << QStringList{"keep:server"};
    }
    void refreshMergesTheWindow()
    {
        QFETCH(QStringList, stored);
        QFETCH(QStringList, server);
        QFETCH(QStringList, deleting);
        QFETCH(QStringList, after);
        for (const QString& spec : stored) {
            const QStringList parts = spec.split('@');
            // The time itself contains colons, so the id is split off at '@' and the mark is
            // recognised as a suffix: "2026-12-17T07:00:00Z:p" loses its last two characters.
            const QString start = parts[1].endsWith(":p") ? parts[1].chopped(2) : parts[1];
            CalendarEventEntity e = draft("local", *Instant::parse(start), parts[0]);
            e.createdAt = e.updatedAt = Instant::fromUtc(2026, 12, 1);
            e.localPending = parts[1].endsWith(":p");
            w_->local->upsert(e);
        }
        QJsonArray rows;
        for (const QString& spec : server) {
            const QStringList parts = spec.split('@');
            rows.append(QJsonObject{{"id", parts[0]},
                                    {"title", "server"},
                                    {"type", "event"},
                                    {"startAt", parts[1]},
                                    {"createdAt", "2026-12-01T08:00:00Z"},
                                    {"updatedAt", "2026-12-02T08:00:00Z"}});
        }
        w_->serverEvents(rows);
        for (const QString& id : deleting) {
            OutboxOp op;
            op.opId = "op-" + id;
            op.feature = "calendar";
            op.op = OutboxOpKind::Delete;
            op.entityId = id;
            // A deletion that has failed for good still holds the server's row back. Otherwise the
            // next refresh would bring back an event the user had deleted.
            op.status = OutboxOpStatus::FailedDead;
            op.createdAt = w_->clock->now();
            QVERIFY(w_->wait(w_->queue->enqueue(op)));
        }
        QVERIFY(w_->wait(w_->repo->refresh()));
        QStringList got;
        for (const CalendarEventEntity& e : w_->local->getAll())
            got << e.id + ':' + e.title;
        // The expected lists are in id order, so sorting keeps the test from depending on the
        // order the store returns.
        got.sort();
        QCOMPARE(got, after);
        // The window asked for is the one the rows were checked against.
        const QString query = server_.journal("/calendar").last().toObject()["query"].toString();
        QCOMPARE(query, QStringLiteral("from=2026-11-15T12:00:00.000Z&to=2027-03-15T12:00:00.000Z"));
    }

    // The page refreshes as the editor closes, while the new event's creation is on its way: the list
    // the server made before the creation arrived must not take the event away once it is confirmed.
    void anEventConfirmedWhileTheListWasOnItsWayStays()
    {
        // Only the first GET is held for 800 ms. The creation's POST is not delayed and can be
        // confirmed in the meantime.
        server_.delayAnswer("/calendar", 800, 1, "GET");
        // A QCoro task starts running when it is called, so the request for the list is on its way
        // before the creation below begins.
        QCoro::Task<> refreshing = w_->repo->refresh();
        const CalendarEventEntity made = create(draft("Walk", w_->clock->now().toUtc().addSeconds(3600)));
        // The pending mark is already gone, so it can no longer protect the event from removal.
        // The refresh must know by other means that the event is newer than its list.
        QVERIFY(!w_->local->getById(made.id)->localPending);
        QVERIFY(w_->wait(std::move(refreshing)));
        QVERIFY(w_->local->getById(made.id).has_value());
        // The next list holds it, and an event the server no longer has still goes.
        CalendarEventEntity gone = draft("Gone", w_->clock->now().toUtc().addSeconds(7200), "gone");
        w_->local->upsert(gone);
        QVERIFY(w_->wait(w_->repo->refresh()));
        QVERIFY(w_->local->getById(made.id).has_value());
        QVERIFY(!w_->local->getById("gone").has_value());
    }

    // A refresh writes what changed, in one write: nothing when the server's rows are the stored ones.
    void refreshWritesOnlyWhatChanged()
    {
        QJsonArray rows;
        // Thirty events an hour apart, from 07:00Z on 16 December to 12:00Z on the 17th, well
        // inside the window. "type" is left out, which is read as an ordinary event.
        for (int i = 0; i < 30; ++i)
            rows.append(QJsonObject{{"id", QStringLiteral("e%1").arg(i)},
                                    {"title", "server"},
                                    {"startAt", Instant::fromUtc(2026, 12, 16, 7).addSeconds(i * 3600).toIsoString()},
                                    {"createdAt", "2026-12-01T08:00:00Z"},
                                    {"updatedAt", "2026-12-02T08:00:00Z"}});
        w_->serverEvents(rows);
        int changes = 0;
        // The box signals changes, so one signal for thirty new rows shows that they were written
        // together. Watchers would otherwise be called thirty times.
        QObject::connect(&w_->eventsBox(), &Box::changed, this, [&changes] { ++changes; });
        QVERIFY(w_->wait(w_->repo->refresh()));
        QCOMPARE(changes, 1);
        QCOMPARE(w_->local->getAll().size(), 30);

        QVERIFY(w_->wait(w_->repo->refresh()));
        QCOMPARE(changes, 1);

        QJsonObject renamed = rows.at(4).toObject();
        renamed["title"] = "renamed";
        renamed["updatedAt"] = "2026-12-03T08:00:00Z";
        rows.replace(4, renamed);
        w_->serverEvents(rows);
        // The raw text is kept, not the decoded event, so that even a rewrite with different
        // formatting would show.
        const QString untouched = *w_->eventsBox().getText("e5");
        QVERIFY(w_->wait(w_->repo->refresh()));
        QCOMPARE(changes, 2);
        QCOMPARE(w_->local->getById("e4")->title, QStringLiteral("renamed"));
        QCOMPARE(*w_->eventsBox().getText("e5"), untouched);
        QCOMPARE(w_->local->getAll().size(), 30);
    }

    void refreshThatCannotFinishChangesWhatItGot_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("offline") << 0 << QStringList{"stale:local"};
        QTest::newRow("server error") << 500 << QStringList{"stale:local"};
        // The good row ahead of the bad one is kept, but nothing is removed: a list that was not
        // read to its end cannot prove that "stale" is gone.
        QTest::newRow("a bad row stops it") << 200 << QStringList{"a:server", "stale:local"};
    }
    void refreshThatCannotFinishChangesWhatItGot()
    {
        QFETCH(int, status);
        QFETCH(QStringList, after);
        // Inside the window, not pending and not listed by the server, this event would be removed
        // by a refresh that finished.
        CalendarEventEntity stale = draft("local", Instant::fromUtc(2026, 12, 16), "stale");
        stale.createdAt = stale.updatedAt = Instant::fromUtc(2026, 12, 1);
        w_->local->upsert(stale);
        const QJsonObject good{{"id", "a"},
                               {"title", "server"},
                               {"startAt", "2026-12-16T07:00:00Z"},
                               {"createdAt", "2026-12-01T08:00:00Z"},
                               {"updatedAt", "2026-12-02T08:00:00Z"}};
        // Without "createdAt" and "updatedAt" the row cannot be decoded.
        const QJsonObject bad{{"id", "b"}, {"startAt", "2026-12-16T08:00:00Z"}};
        if (status == 0)
            w_->goOffline();
        else
            server_.scriptAnswer("/calendar", status,
                                 status == 200 ? QJsonValue(QJsonArray{good, bad, good})
                                               : QJsonValue(QJsonObject{{"message", "down"}}),
                                 1, "GET");
        // The refresh ends normally in these cases too: the failure is not passed on to the
        // caller.
        QVERIFY(w_->wait(w_->repo->refresh()));
        QStringList got;
        for (const CalendarEventEntity& e : w_->local->getAll())
            got << e.id + ':' + e.title;
        got.sort();
        QCOMPARE(got, after);
    }

    // ---- replay --------------------------------------------------------------------------------

    void replayOutcomeFollowsTheAnswer_data()
    {
        // Statuses 408, 429 and 503 and a time-out may pass, so they are retried. Repeating the
        // same body after a 400 or 404 would not help, and a 409 needs the user's choice.
        QTest::addColumn<int>("status");   // -1: the answer comes too late
        QTest::addColumn<int>("outcome");  // 0 success, 1 retry, 2 conflict, 3 dead
        QTest::addColumn<QString>("reason");
        QTest::newRow("200") << 200 << 0 << "";
        QTest::newRow("409") << 409 << 2 << "";
        QTest::newRow("404") << 404 << 3 << "HTTP 404: Nope";
        QTest::newRow("400") << 400 << 3 << "HTTP 400: Nope";
        QTest::newRow("408") << 408 << 1 << "HTTP 408: Nope";
        QTest::newRow("429") << 429 << 1 << "HTTP 429: Nope";
        QTest::newRow("503") << 503 << 1 << "HTTP 503: Nope";
        QTest::newRow("time-out") << -1 << 1 << "HTTP 0: error.timeout";
    }
    void replayOutcomeFollowsTheAnswer()
    {
        QFETCH(int, status);
        QFETCH(int, outcome);
        QFETCH(QString, reason);
        const CalendarEventEntity e = known("k1", "Known");
        w_->goOffline();
        QVERIFY(update(e.id, rename(e, "Renamed")));
        QVERIFY(w_->settle());
        const OutboxOp op = w_->outbox().first();
        const QString path = "/calendar/k1";
        const QJsonObject current{{"id", "k1"}, {"title", "Theirs"}, {"updatedAt", "2026-12-03T08:00:00Z"}};
        if (status == -1) {
            // The client gives up after 150 ms and the answer takes 600 ms, so the time-out is
            // certain to come first.
            w_->receiveTimeout = 150ms;
            server_.delay(path, 600, -1, "PATCH");
        } else if (status != 200) {
            // The current event is sent with every scripted status, which shows that the handler
            // puts it on the stored event for a 409 and ignores it otherwise.
            server_.scriptAnswer(path, status, QJsonObject{{"message", "Nope"}, {"currentEvent", current}}, 5, "PATCH");
        }
        w_->goOnline();
        const auto result = w_->result(w_->handler->replay(op));
        QVERIFY(result.value);
        // The table's numbers are positions in the result variant, so reordering its alternatives
        // means renumbering the table.
        QCOMPARE(int(result.value->index()), outcome);
        const CalendarEventEntity stored = *w_->local->getById("k1");
        if (outcome == 1)
            QCOMPARE(std::get<OutboxReplayRetry>(*result.value).reason, reason);
        if (outcome == 3)
            QCOMPARE(std::get<OutboxReplayDead>(*result.value).reason, reason);
        // A conflict shows on the event; anything but success leaves it pending.
        QCOMPARE(stored.conflictedWith, outcome == 2 ? std::optional(current) : std::nullopt);
        if (outcome == 2)
            QCOMPARE(std::get<OutboxReplayConflict>(*result.value).serverData, current);
        QCOMPARE(stored.localPending, outcome != 0);
        QCOMPARE(stored.title, QStringLiteral("Renamed"));
    }

    void deletionOfAnEventTheServerLostSucceeds()
    {
        OutboxOp op;
        op.opId = "op-1";
        op.feature = "calendar";
        op.op = OutboxOpKind::Delete;
        // The id holds slashes and ".." to show that it is escaped. Resolved as a path it would
        // lead to /calendar/there, and the check on the journal below would fail.
        op.entityId = "never/../there";
        op.createdAt = w_->clock->now();
        const auto result = w_->result(w_->handler->replay(op));
        QVERIFY(result.value);
        // The aim of a deletion is already met when the server has no such event, so it succeeds,
        // whereas a change answered with 404 is dead.
        QVERIFY(std::holds_alternative<OutboxReplaySuccess>(*result.value));
        // The id stayed inside the calendar's path.
        const QJsonArray sent = server_.journal();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].toObject()["method"].toString(), QStringLiteral("DELETE"));
        QVERIFY(sent[0].toObject()["path"].toString().startsWith("/calendar/never"));
    }
};

// Starts a QCoreApplication without a GUI, which supplies the event loop that the network calls
// and QTRY_COMPARE depend on. The moc include is needed because the Q_OBJECT class is declared in
// this source file.
QTEST_GUILESS_MAIN(CalendarRepositoryTest)
#include "calendar_repository_test.moc"
