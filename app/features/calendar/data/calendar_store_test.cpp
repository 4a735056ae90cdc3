/*
 * Checks how calendar events are written to and read from a box of texts, and how
 * CalendarLocalDataSource keeps them in memory, lists them and streams changes. A fresh fixture,
 * box and source are built before every test, and the tests also write to the box directly to play
 * another writer. The preload tests depend on two facts: the read runs on the shared thread pool,
 * and its result is taken only when this thread's event loop runs. PoolHold and waitForDone
 * therefore decide whether a write lands before the worker reads, or after it has read but before
 * the result is taken.
 */
#include "app/core/storage/box/box_store.h"
#include "app/core/testing/storage_fixture.h"
#include "app/features/calendar/data/calendar_local_data_source.h"

#include <QJsonDocument>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <atomic>

using namespace zorva;
using namespace zorva::testing;

namespace {

// JSON written with single quotes, which keeps the test data readable.
QString quoted(QString text) { return text.replace('\'', '"'); }

// The smallest valid record: fields not set here keep the entity's defaults. Both bookkeeping
// times are fixed, so the stored text can be compared to the letter.
CalendarEventEntity stored(const QString& id, const Instant& start)
{
    CalendarEventEntity e;
    e.id = id;
    e.title = "Event " + id;
    e.startAt = start;
    e.createdAt = Instant::fromUtc(2026, 12, 1, 8);
    e.updatedAt = Instant::fromUtc(2026, 12, 1, 8);
    return e;
}

// The whole record, every field set.
CalendarEventEntity full()
{
    CalendarEventEntity e = stored("e1", Instant::fromUtc(2026, 12, 16, 7));
    e.description = "Room 4";
    e.type = CalendarEventType::Call;
    // The last argument is microseconds, written as ".000250", so a loss of precision below the
    // millisecond would show in the round trip.
    e.endAt = Instant::fromUtc(2026, 12, 16, 8, 0, 0, 250);
    e.allDay = true;
    e.reminderAt = Instant::fromUtc(2026, 12, 16, 6, 45);
    e.reminderSent = true;
    e.displayTime = "16.12 10:00";
    e.recurrence = QJsonObject{{"frequency", "weekly"}, {"interval", 1}};
    e.contactIds = {"u2", "u3"};
    e.createdBy = "AI";
    e.localPending = true;
    e.conflictedWith = QJsonObject{{"title", "Theirs"}};
    return e;
}

// Reduces a list to its ids in the order given, so one comparison checks both membership and
// sorting.
QStringList ids(const QList<CalendarEventEntity>& events)
{
    QStringList out;
    for (const CalendarEventEntity& e : events)
        out << e.id;
    return out;
}

// Holds every worker of the shared pool until released (or ten seconds have passed), so that work
// queued meanwhile has not begun.
class PoolHold {
public:
    // Starts one waiting job for each thread the pool may have. With the pool idle beforehand,
    // whatever is queued next has to wait for a free thread.
    PoolHold()
    {
        QThreadPool& pool = *QThreadPool::globalInstance();
        for (int i = 0; i < pool.maxThreadCount(); ++i)
            pool.start([released = released_] {
                for (int waited = 0; !*released && waited < 10000; ++waited)
                    QThread::msleep(1);
            });
    }
    // A failed check returns early from a test, and the destructor then still frees the workers.
    ~PoolHold() { release(); }
    void release() { *released_ = true; }

private:
    // Each job holds its own share of the flag, so it can go on reading it after the PoolHold is
    // gone. It is atomic because this thread writes it while the workers read it.
    std::shared_ptr<std::atomic<bool>> released_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace

// QtTest runs the private slots as tests; a slot ending in "_data" supplies the rows for the slot
// of the same name without it.
class CalendarStoreTest : public QObject {
    Q_OBJECT

    std::unique_ptr<StorageFixture> storage_;
    // Built on the fixture's boxes, so it has to go before storage_. Members are destroyed in
    // reverse order of declaration, which gives the same order as cleanup().
    std::unique_ptr<CalendarLocalDataSource> local_;

    // The very box the source uses. A write through it bypasses the source, as one from another
    // part of the program would.
    Box& box() { return storage_->boxes.openedBox(CalendarLocalDataSource::kBoxName); }

private slots:
    // Runs before every test and every data row, so no row sees what an earlier one stored. The
    // box is opened first because the source and box() both work on the opened box.
    void init()
    {
        storage_ = std::make_unique<StorageFixture>();
        storage_->boxes.openBox(CalendarLocalDataSource::kBoxName, {BoxValues::Text, {}, false});
        local_ = std::make_unique<CalendarLocalDataSource>(storage_->boxes);
    }
    // Also runs after a failed test. The source is released before the boxes it was built on.
    void cleanup()
    {
        local_.reset();
        storage_.reset();
    }

    // ---- the record ----------------------------------------------------------------------------

    void storedJsonKeepsEveryKeyInOrder()
    {
        // Compares the whole text, which pins the key order and the rule that unset fields are
        // still written: null for the optional ones, [] for contactIds and false for the flags.
        QCOMPARE(QString::fromUtf8(stored("e0", Instant::fromUtc(2026, 12, 16, 7)).toStoredText()),
                 quoted("{'id':'e0','title':'Event e0','description':null,'type':'EVENT',"
                        "'startAt':'2026-12-16T07:00:00.000Z','endAt':null,'allDay':false,'reminderAt':null,"
                        "'reminderSent':false,'displayTime':null,'recurrence':null,'contactIds':[],"
                        "'createdBy':'MANUAL','createdAt':'2026-12-01T08:00:00.000Z',"
                        "'updatedAt':'2026-12-01T08:00:00.000Z','localPending':false,'conflictedWith':null}"));
        // The fraction has three digits when there are no microseconds ("00.000Z") and six when
        // there are ("00.000250Z").
        QCOMPARE(QString::fromUtf8(full().toStoredText()),
                 quoted("{'id':'e1','title':'Event e1','description':'Room 4','type':'CALL',"
                        "'startAt':'2026-12-16T07:00:00.000Z','endAt':'2026-12-16T08:00:00.000250Z','allDay':true,"
                        "'reminderAt':'2026-12-16T06:45:00.000Z','reminderSent':true,'displayTime':'16.12 10:00',"
                        "'recurrence':{'frequency':'weekly','interval':1},'contactIds':['u2','u3'],"
                        "'createdBy':'AI','createdAt':'2026-12-01T08:00:00.000Z',"
                        "'updatedAt':'2026-12-01T08:00:00.000Z','localPending':true,"
                        "'conflictedWith':{'title':'Theirs'}}"));
    }

    // Covers full, sparse and local-time records. The last row mixes kinds within one record: the
    // start, end and creation times are local while the reminder and update times stay UTC.
    void recordsRoundTripWithTheirTimeKinds_data()
    {
        QTest::addColumn<CalendarEventEntity>("event");
        QTest::newRow("every field, UTC") << full();
        QTest::newRow("nothing optional") << stored("e0", Instant::fromUtc(2026, 12, 16, 7));
        CalendarEventEntity local = full();
        // toLocal keeps the moment and changes only the kind, so this row fails if the stored text
        // loses the difference between local and UTC.
        local.startAt = local.startAt.toLocal();
        local.endAt = local.endAt->toLocal();
        local.createdAt = local.createdAt.toLocal();
        QTest::newRow("local times") << local;
    }
    void recordsRoundTripWithTheirTimeKinds()
    {
        QFETCH(CalendarEventEntity, event);
        local_->upsert(event);
        // The first check goes through the source, the second through the text form alone, so a
        // failure shows which of the two lost something.
        QCOMPARE(local_->getById(event.id), std::optional(event));
        QCOMPARE(CalendarEventEntity::fromStoredText(QString::fromUtf8(event.toStoredText())), event);
        // The same instant in the other kind is another value, also for the hash.
        CalendarEventEntity other = event;
        // Flips only the kind of the start, whichever it was, and leaves the moment as it is.
        other.startAt = event.startAt.isUtc() ? event.startAt.toLocal() : event.startAt.toUtc();
        QVERIFY(other != event);
        QVERIFY(qHash(other) != qHash(event));
        // A copy is equal to its original and so has to hash alike, or hashed containers would not
        // find it.
        QCOMPARE(qHash(CalendarEventEntity(event)), qHash(event));
    }

    void copyReplacesChosenFieldsAndCanClearOptionalOnes()
    {
        const CalendarEventEntity e = full();
        // A field left out of the braces keeps its value, while an empty optional passed
        // explicitly clears it. Here endAt is cleared and reminderAt, which is not named, stays.
        const CalendarEventEntity copy = e.copyWith({.endAt = std::optional<Instant>(), .localPending = false});
        QVERIFY(!copy.endAt);
        QVERIFY(!copy.localPending);
        QCOMPARE(copy.reminderAt, e.reminderAt);
        QCOMPARE(copy.conflictedWith, e.conflictedWith);
        // Naming no field gives an equal record.
        QCOMPARE(e.copyWith({}), e);
        QCOMPARE(e.copyWith({.conflictedWith = std::optional<QJsonObject>()}).conflictedWith, std::nullopt);
    }

    void textFormNamesEveryField()
    {
        // This form is separate from the stored one: the type reads "CalendarEventType.call" here
        // and "CALL" in the JSON, and the text fields carry no quotes.
        QCOMPARE(full().toString(),
                 QStringLiteral("CalendarEventEntity(id: e1, title: Event e1, description: Room 4, "
                                "type: CalendarEventType.call, startAt: 2026-12-16T07:00:00.000Z, "
                                "endAt: 2026-12-16T08:00:00.000250Z, allDay: true, "
                                "reminderAt: 2026-12-16T06:45:00.000Z, reminderSent: true, "
                                "displayTime: 16.12 10:00, recurrence: {\"frequency\":\"weekly\",\"interval\":1}, "
                                "contactIds: [u2, u3], createdBy: AI, createdAt: 2026-12-01T08:00:00.000Z, "
                                "updatedAt: 2026-12-01T08:00:00.000Z, localPending: true, "
                                "conflictedWith: {\"title\":\"Theirs\"})"));
        QCOMPARE(calendarEventTypeText(CalendarEventType::Reminder), QStringLiteral("CalendarEventType.reminder"));
    }

    void unreadableEntriesAreInvisibleAndKept_data()
    {
        // The five fields a record cannot do without. The rows below add optional keys to them, or
        // spell the record out anew with one of the five missing or of the wrong kind.
        const QString base = "'id':'x','title':'X','startAt':'2026-12-16T07:00:00Z',"
                             "'createdAt':'2026-12-01T08:00:00Z','updatedAt':'2026-12-01T08:00:00Z'";
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("readable");
        QTest::newRow("defaults when absent") << "{" + base + "}" << true;
        // A null counts the same as an absent key, so it gives the default and does not make the
        // entry unreadable.
        QTest::newRow("nulls") << "{" + base
                + ",'type':null,'allDay':null,'contactIds':null,'recurrence':null,"
                  "'localPending':null,'conflictedWith':null}"
                               << true;
        // Type names match only in their exact upper-case spelling; there is no fallback to EVENT
        // for a text that is not known.
        QTest::newRow("type in lower case") << "{" + base + ",'type':'event'}" << false;
        QTest::newRow("type capitalised") << "{" + base + ",'type':'Call'}" << false;
        QTest::newRow("unknown type") << "{" + base + ",'type':'MEETING'}" << false;
        QTest::newRow("no updatedAt") << "{'id':'x','title':'X','startAt':'2026-12-16T07:00:00Z',"
                                         "'createdAt':'2026-12-01T08:00:00Z'}"
                                      << false;
        QTest::newRow("title a number") << "{'id':'x','title':7,'startAt':'2026-12-16T07:00:00Z',"
                                           "'createdAt':'2026-12-01T08:00:00Z','updatedAt':'2026-12-01T08:00:00Z'}"
                                        << false;
        QTest::newRow("start not a time") << "{'id':'x','title':'X','startAt':'soon',"
                                             "'createdAt':'2026-12-01T08:00:00Z','updatedAt':'2026-12-01T08:00:00Z'}"
                                          << false;
        // An optional field of the wrong kind hides the whole entry; it is not replaced by its
        // default.
        QTest::newRow("allDay a text") << "{" + base + ",'allDay':'yes'}" << false;
        QTest::newRow("contactIds of numbers") << "{" + base + ",'contactIds':[1]}" << false;
        QTest::newRow("recurrence a text") << "{" + base + ",'recurrence':'weekly'}" << false;
        QTest::newRow("conflictedWith a list") << "{" + base + ",'conflictedWith':[]}" << false;
        QTest::newRow("a list") << "['x']" << false;
        QTest::newRow("not JSON") << "{oops" << false;
    }
    void unreadableEntriesAreInvisibleAndKept()
    {
        // This local variable hides the helper function of the same name, which is why the next
        // call is written ::stored.
        QFETCH(QString, stored);
        QFETCH(bool, readable);
        // A good neighbour shows that one bad entry does not take the others with it: the list has
        // two events when "x" is readable and one when it is not.
        local_->upsert(::stored("a", Instant::fromUtc(2026, 12, 16, 9)));
        // Written straight to the box, since upsert takes an entity and could not produce these
        // broken texts.
        box().putText("x", quoted(stored));
        QCOMPARE(local_->getAll().size(), readable ? 2 : 1);
        QCOMPARE(local_->getById("x").has_value(), readable);
        // Both readable rows have to end in the same defaults.
        if (readable) {
            const CalendarEventEntity e = *local_->getById("x");
            QCOMPARE(e.type, CalendarEventType::Event);
            QVERIFY(!e.allDay && !e.localPending && !e.reminderSent);
            QVERIFY(e.contactIds.isEmpty());
            QCOMPARE(e.createdBy, QStringLiteral("MANUAL"));
            QVERIFY(e.startAt.isUtc());
        }
        // Reading must not delete what it cannot parse; the entry stays in the box although the
        // source does not show it.
        QVERIFY(box().containsKey("x"));
        // A read on a worker sees the same.
        CalendarLocalDataSource fresh(storage_->boxes);
        fresh.preload();
        // The result arrives through the event loop, which this macro keeps running while it
        // waits.
        QTRY_VERIFY_WITH_TIMEOUT(!fresh.isPreloading(), 30000);
        QCOMPARE(fresh.getAll().size(), readable ? 2 : 1);
    }

    // ---- the store -----------------------------------------------------------------------------

    void listIsSortedByStartAndKeepsTies()
    {
        // Stored out of order on purpose, with two events sharing 18 December.
        local_->upsert(stored("late", Instant::fromUtc(2026, 12, 20)));
        local_->upsert(stored("tie-b", Instant::fromUtc(2026, 12, 18)));
        // The same instant written in local time still sorts by the instant.
        local_->upsert(stored("early", Instant::fromUtc(2026, 12, 10).toLocal()));
        local_->upsert(stored("tie-a", Instant::fromUtc(2026, 12, 18)));
        // Only the first and last places are checked exactly. The two tied events must both be
        // present, but their order between themselves is left open.
        const QStringList order = ids(local_->getAll());
        QCOMPARE(order.size(), 4);
        QCOMPARE(order.first(), QStringLiteral("early"));
        QCOMPARE(order.last(), QStringLiteral("late"));
        QVERIFY(order.contains("tie-a") && order.contains("tie-b"));
        // Removing an id that was never stored changes nothing, so four events less "late" leaves
        // three.
        local_->remove("nobody");
        local_->remove("late");
        QVERIFY(!local_->getById("late"));
        QCOMPARE(local_->getAll().size(), 3);
    }

    void sharedStreamFollowsItsListeners()
    {
        // The stream exists before anything is stored. It still delivers "a" later, because it
        // reads when its first listener arrives and not when it is created.
        const std::shared_ptr<CalendarEventsStream> stream = local_->watchAll();
        local_->upsert(stored("a", Instant::fromUtc(2026, 12, 16)));
        QList<QStringList> first;
        auto one = stream->listen([&](const QList<CalendarEventEntity>& events) { first << ids(events); });
        // The first listener is given the current list before listen returns, with no turn of the
        // event loop.
        QCOMPARE(first, QList<QStringList>{{"a"}});
        QVERIFY(stream->isWatching());

        // A late listener gets no list of its own, only later ones.
        QList<QStringList> second;
        auto two = stream->listen([&](const QList<CalendarEventEntity>& events) { second << ids(events); });
        QVERIFY(second.isEmpty());

        // One complete list per change, to every listener.
        local_->upsert(stored("a", Instant::fromUtc(2026, 12, 16)).copyWith({.title = QString("Renamed")}));
        local_->upsert(stored("b", Instant::fromUtc(2026, 12, 15)));
        // The event "b" starts a day before "a", so it is listed first although it was stored
        // later.
        QCOMPARE(first, (QList<QStringList>{{"a"}, {"a"}, {"b", "a"}}));
        QCOMPARE(second, (QList<QStringList>{{"a"}, {"b", "a"}}));
        // One apply stores "c" and removes "a" as a single change, so the listener gets one new
        // list, its fourth, and never one with the change half done.
        local_->apply({stored("c", Instant::fromUtc(2026, 12, 17))}, {"a"});
        QCOMPARE(first.last(), (QStringList{"b", "c"}));
        QCOMPARE(first.size(), 4);

        // The watch of the box ends with the last listener; a new first listener reads afresh.
        one.reset();
        // With its first listener gone the stream still serves the second: the emptied box reaches
        // "second" as an empty list, and "first" stays at four.
        box().clear();
        QCOMPARE(first.size(), 4);
        QCOMPARE(second.last(), QStringList{});
        two.reset();
        QVERIFY(!stream->isWatching());
        // Written while nobody listens, so "second" stays at its four lists. The next first
        // listener finds "d" in the list it is given on arrival.
        local_->upsert(stored("d", Instant::fromUtc(2026, 12, 16)));
        QCOMPARE(second.size(), 4);
        QList<QStringList> third;
        auto three = stream->listen([&](const QList<CalendarEventEntity>& events) { third << ids(events); });
        QCOMPARE(third, QList<QStringList>{{"d"}});
    }

    // The source answers reads from memory; what others write to the box is read again, and a
    // listener of the box's change already sees the source's own write.
    void readsFollowEveryWriterOfTheBox()
    {
        local_->upsert(stored("a", Instant::fromUtc(2026, 12, 16)));
        QCOMPARE(ids(local_->getAll()), QStringList{"a"});
        QStringList seenInChange;
        // The handler reads the source from inside the box's own change signal. The source must
        // have its memory up to date by then, or the list would lack the event just written.
        QObject::connect(&box(), &Box::changed, this, [&] { seenInChange = ids(local_->getAll()); });
        local_->upsert(stored("b", Instant::fromUtc(2026, 12, 15)));
        QCOMPARE(seenInChange, (QStringList{"b", "a"}));

        // Another writer of the same box.
        box().putText("c", QString::fromUtf8(stored("c", Instant::fromUtc(2026, 12, 17)).toStoredText()));
        QCOMPARE(ids(local_->getAll()), (QStringList{"b", "a", "c"}));
        box().remove("a");
        QCOMPARE(ids(local_->getAll()), (QStringList{"b", "c"}));
        // Stores "d" and removes "b" in one write; "d" starts on 1 December and so comes first.
        box().write({{"d", QString::fromUtf8(stored("d", Instant::fromUtc(2026, 12, 1)).toStoredText())}}, {"b"});
        QCOMPARE(ids(local_->getAll()), (QStringList{"d", "c"}));

        // The source's own writes after that still show at once.
        local_->apply({stored("e", Instant::fromUtc(2026, 12, 2))}, {"c"});
        // Having reread after foreign writes, the source still has its own writes in memory before
        // the signal: "e" of 2 December is in and "c" is out.
        QCOMPARE(seenInChange, (QStringList{"d", "e"}));
        local_->clear();
        QCOMPARE(seenInChange, QStringList{});
        QCOMPARE(local_->getAll().size(), 0);
    }

    // ---- the first read on a worker --------------------------------------------------------------

    // The source's own writes made while a worker reads the box land over what it read, whether the
    // worker read before them or after; a stream waits for the read and hands out one complete list.
    void ownWritesDuringTheWorkersReadAreKept_data()
    {
        // Each row gives the same writes with the opposite timing; the outcome has to be
        // identical.
        QTest::addColumn<bool>("readFirst");
        QTest::newRow("worker read before the writes") << true;
        QTest::newRow("worker read after the writes") << false;
    }
    void ownWritesDuringTheWorkersReadAreKept()
    {
        QFETCH(bool, readFirst);
        // The store of an earlier run, not read yet.
        QList<QPair<QString, QJsonValue>> earlier;
        // Ids run from "e00" to "e39". The hour wraps at 24, so "e00" and "e24" start together and
        // ties are part of the data.
        for (int i = 0; i < 40; ++i) {
            const QString id = QStringLiteral("e%1").arg(i, 2, 10, QLatin1Char('0'));
            earlier.append({id, QString::fromUtf8(stored(id, Instant::fromUtc(2026, 12, 1, i % 24)).toStoredText())});
        }
        // Goes to the box directly, which leaves the source with nothing in memory and a real
        // first read to do.
        box().write(earlier);

        // Keeps the read from starting until the writes below are done. When the worker is to read
        // first, the hold is dropped again at once.
        auto hold = std::make_unique<PoolHold>();
        if (readFirst)
            hold.reset();
        local_->preload();
        // True in both rows: even a read finished on the worker counts as running until the event
        // loop hands it over.
        QVERIFY(local_->isPreloading());
        // Done on the worker; what it read reaches the source only through the event loop.
        if (readFirst)
            QThreadPool::globalInstance()->waitForDone();
        QList<QStringList> lists;
        auto sub = local_->watchAll()->listen([&](const QList<CalendarEventEntity>& events) { lists << ids(events); });
        // While the read runs a new listener gets nothing, not even a partial list.
        QVERIFY(lists.isEmpty());

        // The event "n" is added, removed by the apply and added again a day earlier, so only the
        // last of the writes to one id may count. "e01" is replaced, while "e02" and "e03" are
        // removed.
        local_->upsert(stored("n", Instant::fromUtc(2026, 11, 30)));
        local_->upsert(stored("e01", Instant::fromUtc(2026, 12, 1, 1)).copyWith({.title = QString("Renamed")}));
        local_->remove("e02");
        local_->apply({stored("m", Instant::fromUtc(2026, 12, 2))}, {"e03", "n"});
        local_->upsert(stored("n", Instant::fromUtc(2026, 11, 29)));
        hold.reset();

        QTRY_VERIFY_WITH_TIMEOUT(!local_->isPreloading(), 30000);
        // All five writes and the read together come to one list.
        QTRY_COMPARE_WITH_TIMEOUT(lists.size(), 1, 30000);
        const QList<CalendarEventEntity> all = local_->getAll();
        QCOMPARE(lists.first(), ids(all));
        // Forty stored, less "e02" and "e03", plus "m" and "n".
        QCOMPARE(all.size(), 40 - 2 + 2);
        QCOMPARE(all.first().id, QStringLiteral("n"));
        QCOMPARE(all.first().startAt, Instant::fromUtc(2026, 11, 29));
        QCOMPARE(all.last().id, QStringLiteral("m"));
        QVERIFY(!ids(all).contains("e02") && !ids(all).contains("e03"));
        QCOMPARE(local_->getById("e01")->title, QStringLiteral("Renamed"));
        // What is in memory is what the file holds.
        CalendarLocalDataSource reread(storage_->boxes);
        // A second source has no memory of these writes, so it can only give what the box holds.
        QCOMPARE(reread.getAll(), all);
        QCOMPARE(lists.size(), 1);
    }

    // A box of many events is parsed in pieces, on several workers where the pool has them: what
    // it gives is what a read on this thread gives (texts with escapes and other scripts, unreadable
    // entries among them), with the source's own writes made meanwhile laid over it.
    void aReadInPiecesGivesWhatTheFileHolds()
    {
        QList<QPair<QString, QJsonValue>> earlier;
        for (int i = 0; i < 1000; ++i) {
            const QString id = QStringLiteral("e%1").arg(i, 4, 10, QLatin1Char('0'));
            // 7919 shares no factor with 1000, so each event gets a half-hour slot of its own, in
            // an order unlike that of the ids. Event 1 takes slot 919, which is 20 December at
            // 03:30 UTC. Without ties the two lists compared at the end have just one right order.
            CalendarEventEntity e = stored(id, Instant::fromUtc(2026, 12, 1).addSeconds((i * 7919) % 1000 * 1800));
            // Quotes, a backslash, control characters, an astral character and Arabic letters.
            e.description =
                QStringLiteral("\"%1\" \\ line\n\ttab \x01 \U0001F600 \u0645\u0631\u062D\u0628\u0627").arg(i);
            earlier.append({id, QString::fromUtf8(e.toStoredText())});
        }
        // These two ids are already in the list. The later text replaces the good one, which
        // leaves two unreadable entries in the middle of the data.
        earlier.append({"e0100", QStringLiteral("{oops")});
        earlier.append({"e0200", QStringLiteral("[1]")});
        box().write(earlier);

        auto hold = std::make_unique<PoolHold>();
        local_->preload();
        // Written while the pool is held. The new start on 1 November lies before all the others,
        // so the event must come first in the result.
        local_->upsert(stored("e0500", Instant::fromUtc(2026, 11, 1)).copyWith({.title = QString("Moved")}));
        local_->remove("e0999");
        hold.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!local_->isPreloading(), 30000);
        const QList<CalendarEventEntity> all = local_->getAll();
        // A thousand ids, less the two unreadable entries and the one removed.
        QCOMPARE(all.size(), 1000 - 2 - 1);
        QCOMPARE(all.first().title, QStringLiteral("Moved"));
        QVERIFY(!ids(all).contains("e0999") && !ids(all).contains("e0100") && !ids(all).contains("e0200"));
        // A read on this thread, over the general parser.
        CalendarLocalDataSource reread(storage_->boxes);
        // Compares whole records, so a text decoded differently on the worker would show here, not
        // only a missing event.
        QCOMPARE(reread.getAll(), all);
    }

    // The events of an account that signs out while the read runs never come back: the read is
    // given up, whether it had begun or was done but not yet taken, and the box is emptied.
    void aSignOutDuringTheReadLeavesNothing_data()
    {
        QTest::addColumn<bool>("readDone");
        QTest::newRow("read not begun") << false;
        QTest::newRow("read done, not taken") << true;
    }
    void aSignOutDuringTheReadLeavesNothing()
    {
        QFETCH(bool, readDone);
        QList<QPair<QString, QJsonValue>> earlier;
        // Starts differ only by hour and repeat; this test looks at the number of events, not at
        // their order.
        for (int i = 0; i < 600; ++i) {
            const QString id = QStringLiteral("e%1").arg(i, 4, 10, QLatin1Char('0'));
            earlier.append({id, QString::fromUtf8(stored(id, Instant::fromUtc(2026, 12, 1, i % 24)).toStoredText())});
        }
        box().write(earlier);

        // Held, the read cannot begin before the sign-out. Released at once, it can finish on the
        // worker.
        auto hold = std::make_unique<PoolHold>();
        if (readDone)
            hold.reset();
        local_->preload();
        QVERIFY(local_->isPreloading());
        QList<int> lists;
        auto sub =
            local_->watchAll()->listen([&](const QList<CalendarEventEntity>& events) { lists << int(events.size()); });
        // The worker is done, but no event loop has run since preload, so its result is still
        // waiting to be taken.
        if (readDone)
            QThreadPool::globalInstance()->waitForDone();
        // As the account's sign-out does it.
        local_->dropPreload();
        // Comes after the preload is dropped, so the emptied box is not met by a read still in
        // progress.
        box().clear();
        // Giving up takes effect at once, without waiting for the worker.
        QVERIFY(!local_->isPreloading());
        hold.reset();
        // Lets a job already queued run to its end, so a late result would have its chance to do
        // harm before the checks.
        QThreadPool::globalInstance()->waitForDone();
        QTRY_VERIFY_WITH_TIMEOUT(!lists.isEmpty(), 30000);
        // Delivers whatever the worker may still have posted to this thread.
        QCoreApplication::processEvents();
        QCOMPARE(lists.last(), 0);
        QCOMPARE(local_->getAll().size(), 0);
        // A new preload after a dropped one has to work, and finds the box empty.
        local_->preload();
        QTRY_VERIFY_WITH_TIMEOUT(!local_->isPreloading(), 30000);
        QCOMPARE(local_->getAll().size(), 0);
        // The old account's 600 events must not have reached the listener at any moment, even if
        // an empty list followed.
        QVERIFY(!lists.contains(600));
    }

    // A change of the box by another writer while the worker reads makes what it read old: the
    // source reads again (on a worker, or at once for a read that cannot wait), and no list of the
    // old box is handed out.
    void aBoxChangedByAnotherWriterIsReadAgain_data()
    {
        // When true, the test calls getAll before the event loop has run, so the source cannot
        // leave the reread to a worker.
        QTest::addColumn<bool>("readWaits");
        QTest::newRow("read again on a worker") << false;
        QTest::newRow("a read that cannot wait") << true;
    }
    void aBoxChangedByAnotherWriterIsReadAgain()
    {
        QFETCH(bool, readWaits);
        box().write({{"a", QString::fromUtf8(stored("a", Instant::fromUtc(2026, 12, 16)).toStoredText())},
                     {"b", QString::fromUtf8(stored("b", Instant::fromUtc(2026, 12, 15)).toStoredText())}});
        local_->preload();
        // The worker has read "a" and "b" by now, but the source has not taken them, so the write
        // below makes that result out of date.
        QThreadPool::globalInstance()->waitForDone();
        QList<QStringList> lists;
        auto sub = local_->watchAll()->listen([&](const QList<CalendarEventEntity>& events) { lists << ids(events); });
        box().write({{"c",
                      QString::fromUtf8(stored("c", Instant::fromUtc(2026, 12, 17))
                                            .copyWith({.conflictedWith = QJsonObject{{"title", "Theirs"}}})
                                            .toStoredText())}},
                    {"b"});
        // An own write on top of the foreign one: it has to survive the second read as well.
        local_->upsert(stored("d", Instant::fromUtc(2026, 12, 1)));
        const QStringList expected{"d", "a", "c"};
        if (readWaits) {
            // The call answers with the full current list, and the preload counts as finished from
            // then on.
            QCOMPARE(ids(local_->getAll()), expected);
            QVERIFY(!local_->isPreloading());
        }
        QTRY_VERIFY_WITH_TIMEOUT(!local_->isPreloading(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(lists.size(), 1, 30000);
        // Exactly one list, and the right one: nothing with "b" in it went out first.
        QCOMPARE(lists, QList<QStringList>{expected});
        QVERIFY(local_->getAll().last().conflictedWith.has_value());
    }

    // Another stream over the same box is a stream of its own.
    void streamsAreIndependent()
    {
        // Two calls of watchAll give two streams, so each listener is the first on its own and
        // gets the current list at once. As the second on a shared stream, it would have counted 0
        // here.
        int a = 0;
        int b = 0;
        auto first = local_->watchAll()->listen([&](const QList<CalendarEventEntity>&) { ++a; });
        auto second = local_->watchAll()->listen([&](const QList<CalendarEventEntity>&) { ++b; });
        QCOMPARE(a, 1);
        QCOMPARE(b, 1);
        local_->upsert(stored("a", Instant::fromUtc(2026, 12, 16)));
        // One write reaches both streams, once each.
        QCOMPARE(a, 2);
        QCOMPARE(b, 2);
    }
};

// Makes a main with a QCoreApplication and no GUI, which supplies the event loop the waiting
// checks need. The moc file is included below because the Q_OBJECT class is defined in this source
// file.
QTEST_GUILESS_MAIN(CalendarStoreTest)
#include "calendar_store_test.moc"
