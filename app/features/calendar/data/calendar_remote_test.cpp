/*
 * Checks how calendar events and tasks are turned into JSON and back, and how the remote data
 * sources behave against a DevServer. The tests up to the key order work without requests: they
 * call the conversions directly and compare results or whole body texts. The later ones send real
 * calls through the CalendarWorld, then look at the returned rows, the error type or the server's
 * journal. One server serves the whole run, while the world is built before and dropped after
 * every test function and data row. Where the server would not give the wanted answer by itself,
 * scriptAnswer puts it in place before the call.
 */
#include "app/core/api/api_exception.h"
#include "app/core/utils/json_reader.h"
#include "app/features/calendar/calendar_test_support.h"

#include <QJsonDocument>
#include <QTest>

using namespace zorva;
using namespace zorva::testing;

namespace {

// JSON written with single quotes, which keeps the test data readable.
QString quotedJson(QString text) { return text.replace('\'', '"'); }
// Text that does not parse gives an empty object and no error, so a row expected to fail must be
// valid JSON to prove what its name says. Since quotedJson turns each single quote into a double
// one, values cannot contain an apostrophe.
QJsonObject objectFrom(const QString& text) { return QJsonDocument::fromJson(quotedJson(text).toUtf8()).object(); }
// Bodies are compared as text because QJsonObject sorts its keys: comparing objects would not
// notice a wrong order.
QString textOf(const OrderedJson& json) { return QString::fromUtf8(json.toJson()); }

// The three instants entityFromServerJson requires. There is no comma at the end, so a row puts
// this last, just before its closing brace. The startAt carries 123 microseconds, which the
// reading test looks for.
const QString kServerTimes = "'startAt':'2026-12-16T07:00:00.000123Z','createdAt':'2026-12-01T08:00:00Z',"
                             "'updatedAt':'2026-12-02T08:00:00Z'";

}  // namespace

class CalendarRemoteTest : public QObject {
    Q_OBJECT

    DevServer server_;
    // Built on server_ and declared after it, so it is destroyed first.
    std::unique_ptr<CalendarWorld> w_;

private slots:
    // A failure here makes Qt Test skip all the test functions, so none of them runs without a
    // server.
    void initTestCase() { QVERIFY2(server_.start(), qPrintable(server_.errorString())); }
    void init() { w_ = std::make_unique<CalendarWorld>(server_); }
    // Dropping the world here ends the old one before init() builds the next; assigning alone
    // would construct the new one while the old still lived.
    void cleanup() { w_.reset(); }

    // ---- the server's form ---------------------------------------------------------------------

    void serverRowsAreReadLeniently_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("expected");  // "type|title|createdBy|recurrence" or "fails"
        // serverType upper-cases the text before looking it up, so "reminder" and "Call" both
        // match. A missing createdBy becomes MANUAL.
        QTest::newRow("lower-case reminder") << "{'id':'e','type':'reminder','title':'T'," + kServerTimes + "}"
                                             << "REMINDER|T|MANUAL|none";
        QTest::newRow("capitalised call") << "{'id':'e','type':'Call'," + kServerTimes + "}"
                                          << "CALL||MANUAL|none";
        // A type that is not known falls back to EVENT instead of failing the row, so a single new
        // type cannot stop a refresh from reading the list.
        QTest::newRow("unknown type") << "{'id':'e','type':'MEETING'," + kServerTimes + "}"
                                      << "EVENT||MANUAL|none";
        QTest::newRow("no type, null title") << "{'id':'e','title':null,'createdBy':'AI'," + kServerTimes + "}"
                                             << "EVENT||AI|none";
        // Only an object is taken as a recurrence; anything else counts as none and the row still
        // reads.
        QTest::newRow("recurrence a text") << "{'id':'e','recurrence':'weekly'," + kServerTimes + "}"
                                           << "EVENT||MANUAL|none";
        // The object is kept as it came: "until" is no date here, yet it must arrive unchanged.
        QTest::newRow("recurrence an object")
            << "{'id':'e','recurrence':{'frequency':'daily','interval':1,'until':'x'}," + kServerTimes + "}"
            << "EVENT||MANUAL|daily";
        QTest::newRow("no id") << "{" + kServerTimes + "}"
                               << "fails";
        // The times are written out because kServerTimes would bring the missing one along.
        QTest::newRow("no startAt")
            << "{'id':'e','createdAt':'2026-12-01T08:00:00Z','updatedAt':'2026-12-01T08:00:00Z'}"
            << "fails";
        QTest::newRow("no updatedAt")
            << "{'id':'e','startAt':'2026-12-16T07:00:00Z','createdAt':'2026-12-01T08:00:00Z'}"
            << "fails";
        // Leniency covers absent and null values, not wrong types: a null title reads as empty, a
        // number throws.
        QTest::newRow("title a number") << "{'id':'e','title':3," + kServerTimes + "}"
                                        << "fails";
        // One bad element fails the whole row; the list is not shortened to the ids that do read.
        QTest::newRow("contact ids of numbers") << "{'id':'e','contactIds':['u1',2]," + kServerTimes + "}"
                                                << "fails";
    }
    void serverRowsAreReadLeniently()
    {
        QFETCH(QString, row);
        QFETCH(QString, expected);
        const QJsonObject json = objectFrom(row);
        if (expected == "fails") {
            QVERIFY_THROWS_EXCEPTION(JsonDecodeError, CalendarRepositoryImpl::entityFromServerJson(json));
            return;
        }
        const CalendarEventEntity e = CalendarRepositoryImpl::entityFromServerJson(json);
        // "none" marks an absent recurrence; one without a frequency would give an empty text and
        // so stay distinguishable.
        const QString recurrence = e.recurrence ? e.recurrence->value("frequency").toString() : QString("none");
        // An empty title leaves two bars side by side: type CALL without a title gives
        // "CALL||MANUAL|none".
        QCOMPARE(QStringList({calendarEventTypeWire(e.type), e.title, e.createdBy, recurrence}).join('|'), expected);
        // The text "07:00:00.000123Z" must keep its microseconds: 0 milliseconds and 123
        // microseconds.
        QCOMPARE(e.startAt, Instant::fromUtc(2026, 12, 16, 7, 0, 0, 123));
        // A row from the server counts as settled. refresh() relies on this, since it leaves
        // events with localPending set untouched.
        QVERIFY(!e.localPending && !e.conflictedWith);
        if (e.recurrence)
            QCOMPARE(e.recurrence->value("until").toString(), QStringLiteral("x"));
    }

    void bodiesKeepTheirKeyOrder()
    {
        CalendarEventEntity bare;
        bare.id = "e1";
        bare.title = "Demo";
        // Held in local time; toServerJson calls toUtc(), so the text reads 07:00 with a Z in
        // whatever zone the test runs.
        bare.startAt = Instant::fromUtc(2026, 12, 16, 7).toLocal();
        // Unset optional fields are left out, not written as null. The id is missing too:
        // toServerJson does not write it, and createBody gets it as an argument of its own.
        const OrderedJson creation = CalendarRepositoryImpl::toServerJson(bare);
        QCOMPARE(textOf(creation),
                 quotedJson("{'title':'Demo','type':'EVENT','startAt':'2026-12-16T07:00:00.000Z',"
                            "'allDay':false,'contactIds':[],'createdBy':'MANUAL'}"));
        // Through the outbox the payload loses its order; the wire gets it back, "id" first.
        const QJsonObject payload = creation.toJsonValue().toObject();
        QCOMPARE(textOf(CalendarRemoteDataSource::createBody(payload, "e1")),
                 quotedJson("{'id':'e1','title':'Demo','type':'EVENT','startAt':'2026-12-16T07:00:00.000Z',"
                            "'allDay':false,'contactIds':[],'createdBy':'MANUAL'}"));

        CalendarEventEntity full = bare;
        full.description = "D";
        full.endAt = Instant::fromUtc(2026, 12, 16, 8);
        full.reminderAt = Instant::fromUtc(2026, 12, 16, 6, 45);
        full.displayTime = "16.12 10:00";
        full.recurrence = QJsonObject{{"frequency", "daily"}, {"interval", 1}};
        // Neither this flag nor localPending is written by toServerJson, so the expected text
        // lacks both.
        full.reminderSent = true;
        full.localPending = true;
        QCOMPARE(textOf(CalendarRemoteDataSource::eventBody(
                     CalendarRepositoryImpl::toServerJson(full).toJsonValue().toObject())),
                 quotedJson("{'title':'Demo','description':'D','type':'EVENT','startAt':'2026-12-16T07:00:00.000Z',"
                            "'endAt':'2026-12-16T08:00:00.000Z','allDay':false,'reminderAt':'2026-12-16T06:45:00.000Z',"
                            "'displayTime':'16.12 10:00','recurrence':{'frequency':'daily','interval':1},"
                            "'contactIds':[],'createdBy':'MANUAL'}"));

        // A change: "displayTime" always (null when none), the stamp last and in UTC.
        CalendarEventUpdate change;
        // Description, reminderAt and recurrence are neither set nor marked in change.clear, so
        // changeBody omits their keys; marked, they would be sent as null.
        change.title = "New";
        change.type = CalendarEventType::Reminder;
        change.startAt = Instant::fromUtc(2026, 12, 16, 9);
        change.contactIds = QStringList{"u2"};
        const QJsonObject changePayload = CalendarRepositoryImpl::changeBody(change).toJsonValue().toObject();
        // The stamp lies 5 microseconds past 08:00 and is passed in local time; the body must show
        // it as 08:00:00.000005Z, with no digit lost.
        QCOMPARE(
            textOf(CalendarRemoteDataSource::updateBody(changePayload,
                                                        Instant::fromUtc(2026, 12, 2, 8, 0, 0, 5).toLocal())),
            quotedJson("{'title':'New','type':'REMINDER','startAt':'2026-12-16T09:00:00.000Z','allDay':false,"
                       "'displayTime':null,'contactIds':['u2'],'expectedUpdatedAt':'2026-12-02T08:00:00.000005Z'}"));
        // Without a stamp the key itself must be gone, not present with null.
        QCOMPARE(textOf(CalendarRemoteDataSource::updateBody(changePayload, std::nullopt)).contains("expected"), false);

        QCOMPARE(textOf(TaskRemoteDataSource::statusBody(std::nullopt)), quotedJson("{'status':'done'}"));
        QCOMPARE(textOf(TaskRemoteDataSource::statusBody(QString("2026-12-16"))),
                 quotedJson("{'status':'done','occurrenceDate':'2026-12-16'}"));
        QCOMPARE(textOf(TaskRemoteDataSource::newTaskBody("Water", Instant::fromUtc(2026, 12, 16, 7).toLocal(),
                                                          std::nullopt, QJsonObject{{"frequency", "daily"}})),
                 quotedJson("{'title':'Water','due':'2026-12-16T07:00:00.000Z','recurrence':{'frequency':'daily'}}"));
    }

    // ---- the calls -----------------------------------------------------------------------------

    void creationTravelsWithItsIdFirst()
    {
        CalendarEventEntity event;
        event.id = "e-1";
        event.title = "Demo";
        event.startAt = Instant::fromUtc(2026, 12, 16, 7);
        const QJsonObject payload = CalendarRepositoryImpl::toServerJson(event).toJsonValue().toObject();
        const auto created = w_->value(w_->remote->create(payload, "e-1"));
        QVERIFY(created);
        QCOMPARE(created->value("id").toString(), QStringLiteral("e-1"));
        // The payload went through a QJsonObject, which sorted its keys, so this order can only
        // come from createBody. It is checked before the second create, while a single POST has
        // been sent.
        QCOMPARE(w_->bodyKeys("POST"),
                 (QList<QStringList>{{"id", "title", "type", "startAt", "allDay", "contactIds", "createdBy"}}));
        // The same id again is the same event.
        const auto again = w_->value(w_->remote->create(payload, "e-1"));
        // An unchanged updatedAt shows that the repeat did not write the event again; the single
        // row read below shows that it made no second one.
        QCOMPARE(again->value("updatedAt"), created->value("updatedAt"));

        const auto rows = w_->value(w_->remote->getEvents("2026-12-16T00:00:00.000Z", "2026-12-17T00:00:00.000Z"));
        QVERIFY(rows);
        QCOMPARE(rows->size(), 1);
        // The window's texts arrive whole.
        const QJsonArray gets = server_.journal("/calendar");
        QCOMPARE(gets.last().toObject().value("query").toString(),
                 QStringLiteral("from=2026-12-16T00:00:00.000Z&to=2026-12-17T00:00:00.000Z"));
    }

    void staleChangeThrowsTheServersCopy_data()
    {
        QTest::addColumn<QJsonValue>("scripted");  // null: the server's own 409
        QTest::addColumn<QString>("title");        // of the copy; empty: an empty copy
        // A default QJsonValue is null, so nothing is scripted and the server itself must notice
        // the stale stamp.
        QTest::newRow("server's answer") << QJsonValue() << "Touched";
        // A 409 without a usable copy must still surface as a conflict, with an empty
        // currentEvent, and not as a decoding error.
        QTest::newRow("no currentEvent") << QJsonValue(QJsonObject{{"message", "stale"}}) << "";
        QTest::newRow("currentEvent not an object")
            << QJsonValue(QJsonObject{{"message", "stale"}, {"currentEvent", "e-1"}}) << "";
    }
    void staleChangeThrowsTheServersCopy()
    {
        QFETCH(QJsonValue, scripted);
        QFETCH(QString, title);
        w_->serverEvents(QJsonArray{objectFrom("{'id':'e-1','title':'Mine','type':'EVENT'," + kServerTimes + "}")});
        // The update below sends the updatedAt the event was seeded with, 08:00 on 2 December. It
        // is this touch that makes that stamp stale.
        server_.request("POST", "/__test__/calendar/touch", {{"id", "e-1"}, {"title", "Touched"}});
        if (!scripted.isNull())
            server_.scriptAnswer("/calendar/e-1", 409, scripted, 1, "PATCH");
        const auto outcome =
            w_->result(w_->remote->update("e-1", QJsonObject{{"title", "Renamed"}}, Instant::fromUtc(2026, 12, 2, 8)));
        const auto conflict = outcome.errorAs<CalendarConflictException>();
        QVERIFY(conflict);
        QCOMPARE(conflict->currentEvent.value("title").toString(), title);
        // The title alone cannot tell an empty copy from one that merely lacks a title, so
        // emptiness is compared as well.
        QCOMPARE(conflict->currentEvent.isEmpty(), title.isEmpty());
    }

    void deletionsCountAGoneTargetAsDone_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("ok");
        // After a 404 the target is gone, which is what the deletion wanted; other refusals must
        // reach the caller as an ApiException with their status.
        QTest::newRow("event 404") << "/calendar/e-1" << 404 << true;
        QTest::newRow("event 403") << "/calendar/e-1" << 403 << false;
        QTest::newRow("task 404") << "/tasks/e-1" << 404 << true;
        QTest::newRow("task 500") << "/tasks/e-1" << 500 << false;
    }
    void deletionsCountAGoneTargetAsDone()
    {
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(bool, ok);
        server_.scriptAnswer(path, status, QJsonObject{{"message", "no"}}, 3, "DELETE");
        // World and path are parameters, not captures: parameters live in the coroutine's frame,
        // captures only in the lambda object. The co_return is reached only if remove() did not
        // throw, so a value means success.
        const Outcome<bool> done = w_->result([](CalendarWorld& w, QString path) -> QCoro::Task<bool> {
            if (path.startsWith("/tasks"))
                co_await w.taskRemote().remove("e-1");
            else
                co_await w.remote->remove("e-1");
            co_return true;
        }(*w_, path));
        QVERIFY(done.done);
        QCOMPARE(done.value.has_value(), ok);
        if (!ok)
            QCOMPARE(done.errorAs<ApiException>()->statusCode(), std::optional<int>(status));
    }

    void answersOfTheWrongShapeFail()
    {
        server_.scriptAnswer("/calendar", 200, QJsonObject{{"events", QJsonArray()}}, 1, "GET");
        QVERIFY(w_->result(w_->remote->getEvents("a", "b")).errorAs<JsonDecodeError>());
        // The outer shape is right here, but the element is a number where an object is expected.
        server_.scriptAnswer("/calendar/invites", 200, QJsonArray{1}, 1, "GET");
        QVERIFY(w_->result(w_->remote->getMyInvites()).errorAs<JsonDecodeError>());
        // The window is the server's to check.
        const auto refused = w_->result(w_->remote->getEvents("yesterday", "2026-12-17T00:00:00Z"));
        QCOMPARE(refused.errorAs<ApiException>()->statusCode(), std::optional<int>(400));
    }

    void invitationAnswersAndTasks()
    {
        const DevServer::Tokens other = server_.mintTokens({}, {{"username", "other"}});
        const QJsonObject event{
            {"title", "Party"}, {"startAt", "2026-12-20T18:00:00Z"}, {"contactIds", QJsonArray{w_->me.userId}}};
        // Sends the request as the second user, so that the event naming w_'s user in contactIds
        // becomes an invitation for that user.
        const QList<QPair<QByteArray, QByteArray>> asOther{{"Authorization", "Bearer " + other.accessToken.toUtf8()}};
        QCOMPARE(server_.request("POST", "/calendar", event, asOther).status, 201);
        const auto invites = w_->value(w_->remote->getMyInvites());
        QVERIFY(invites && invites->size() == 1);
        const QString inviteId = invites->first().value("id").toString();
        // "Maybe" must not close the invitation: the accept after it still has to go through.
        QVERIFY(w_->wait(w_->remote->maybeInvite(inviteId)));
        QVERIFY(w_->wait(w_->remote->acceptInvite(inviteId)));
        const QJsonArray answers = server_.journal("/calendar/invites/" + inviteId + "/accept");
        QCOMPARE(answers.size(), 1);
        QCOMPARE(answers[0].toObject()["method"].toString(), QStringLiteral("PATCH"));
        QCOMPARE(answers[0].toObject()["body"], QJsonValue(QJsonObject{}));
        // An accepted invitation leaves the list of those waiting for an answer.
        QVERIFY(w_->value(w_->remote->getMyInvites())->isEmpty());
        // A failed call would give no value, which differs from a count of 0.
        QCOMPARE(w_->value(w_->remote->countPendingInvites()), std::optional(0));

        TaskRemoteDataSource& tasks = w_->taskRemote();
        const auto task = w_->value(
            tasks.create(TaskRemoteDataSource::newTaskBody("Water", Instant::fromUtc(2026, 12, 16, 7), std::nullopt,
                                                           QJsonObject{{"frequency", "daily"}, {"interval", 1}})
                             .toJsonValue()
                             .toObject()));
        QVERIFY(task);
        const QString taskId = task->value("id").toString();
        // Reads the ids the calendar shows for 16 and 17 December; called again after each change
        // to the task.
        auto feed = [&] {
            QStringList out;
            const auto rows = w_->value(w_->remote->getEvents("2026-12-16T00:00:00Z", "2026-12-17T23:00:00Z"));
            for (const QJsonObject& row : rows.value_or(QList<QJsonObject>{}))
                out << row.value("id").toString();
            return out;
        };
        // The task repeats daily from the 16th, so the window holds two occurrences, each with the
        // date as the last part of its id.
        QCOMPARE(feed(), QStringList({"task:" + taskId + ":2026-12-16", "task:" + taskId + ":2026-12-17"}));
        QVERIFY(w_->value(tasks.setStatus(taskId, QString("2026-12-16"))));
        QCOMPARE(server_.journal("/tasks/" + taskId + "/status").last().toObject()["body"].toObject(),
                 (QJsonObject{{"status", "done"}, {"occurrenceDate", "2026-12-16"}}));
        // Marking the 16th as done removes that occurrence only; the 17th stays.
        QCOMPARE(feed(), QStringList({"task:" + taskId + ":2026-12-17"}));
        QVERIFY(w_->wait(tasks.remove(taskId)));
        // The second removal finds the task already gone and must still succeed.
        QVERIFY(w_->wait(tasks.remove(taskId)));
        QVERIFY(feed().isEmpty());
    }
};

QTEST_GUILESS_MAIN(CalendarRemoteTest)
#include "calendar_remote_test.moc"
