/*
 * Runs the notes' store, repository and replay handler against a DevServer, with the clock, the
 * connection and the server's refusals under the tests' control. A typical test changes notes
 * through w_, sends the outbox with drain() and then compares three places: the local store, the
 * outbox records and the server's notes. The server lives for the whole run, while init builds a
 * new world before each test and each data row. Scripted answers and held requests must be set up
 * before the drain that is to meet them.
 */
#include "app/core/api/api_exception.h"
#include "app/features/notes/notes_test_support.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include <stdexcept>

using namespace zorva;
using namespace zorva::testing;
using namespace std::chrono_literals;

namespace {

QJsonObject parseObject(const QByteArray& text) { return QJsonDocument::fromJson(text).object(); }

}  // namespace

class NotesStoreTest : public QObject {
    Q_OBJECT

    DevServer server_;
    // Built from server_ and declared after it, so it is destroyed first even if cleanup did not
    // run. The tests compare exact numbers of requests and notes, which needs each new world to
    // start with none.
    std::unique_ptr<NotesWorld> w_;

    // The text the user last gave a note must be on the server, or carried by a record of it (one
    // still owed, or one given up, which leaves the note marked unsent), or visible as a conflict of
    // the stored note.
    void expectKept(const QString& id, const QString& title, const QString& content)
    {
        // A failed check returns from this helper only; the test is marked as failed but its
        // remaining lines still run. The text in the store is checked first because a stored note
        // with the wrong text has lost the edit, whatever the server or a record holds.
        const std::optional<NoteEntity> stored = w_->local->getById(id);
        QVERIFY2(stored, qPrintable("note " + id + " is gone"));
        QCOMPARE(stored->title, title);
        QCOMPARE(stored->content, content);
        // A note the server does not have reads as an empty object, whose title and content are
        // empty strings. It would therefore match a note with both texts empty, so callers must
        // pass some text.
        const QJsonObject onServer = w_->serverNotes().value(id);
        if (onServer.value("title").toString() == title && onServer.value("content").toString() == content)
            return;
        // The stored note was just seen to hold the user's text, and conflictedWith puts the
        // server's version beside it, so both sides are still there to choose from.
        if (stored->conflictedWith)
            return;
        for (const OutboxOp& op : w_->outbox()) {
            if (op.entityId != id || !op.payload)
                continue;
            // A refused record alone is not enough: without conflictedWith on the note, checked
            // above, nothing would show the user that a choice is due. Both keys must match, so a
            // record of a title-only edit does not count.
            if (op.status != OutboxOpStatus::FailedConflict && op.payload->value("title").toString() == title
                && op.payload->value("content").toString() == content)
                return;
        }
        QFAIL(qPrintable("the edit of " + id + " is on neither the server nor a record nor a conflict"));
    }
    // Made online and confirmed by the server.
    NoteEntity syncedNote(const QString& title = "Plan", const QString& content = "first")
    {
        // The note is read again after the drain because the one create returned is still marked
        // pending and has this device's time. The stored one has the server's updatedAt, which
        // later edits name as the version they are based on.
        const NoteEntity note = w_->create(title, content);
        w_->drain();
        return *w_->local->getById(note.id);
    }
    void serverEdit(const QString& id, const QJsonObject& change)
    {
        // The edit bypasses the client, so the stored note keeps its older updatedAt. An update
        // queued before the next refresh is then based on an outdated version, which is how the
        // tests bring about a conflict.
        QCOMPARE(server_.request("PATCH", "/__test__/notes/" + id, change).status, 200);
    }
    void hold(const QByteArray& method, const QString& path)
    {
        // Must come before the drain whose request is to be held. That drain cannot finish until
        // release is called with the same method and path.
        server_.request("POST", "/__test__/notes/hold", {{"method", QString::fromLatin1(method)}, {"path", path}});
    }
    int release(const QByteArray& method, const QString& path)
    {
        // Gives the number of requests the server had held. A missing or non-numeric "held" reads
        // as 0, so a caller that expects 1 also notices a hold that caught nothing.
        return server_
            .request("POST", "/__test__/notes/release", {{"method", QString::fromLatin1(method)}, {"path", path}})
            .json()
            .value("held")
            .toInt();
    }
    // Waits, without moving the fake clock, until the server has seen `count` notes requests.
    bool waitForRequests(int count)
    {
        // Waits at most 500 times 10 ms, about 5 s of real time. qWait keeps the event loop
        // running, which a suspended drain needs to get its request out; a plain sleep would block
        // it.
        for (int i = 0; i < 500; ++i) {
            if (w_->requests().size() >= count)
                return true;
            QTest::qWait(10);
        }
        return false;
    }

private slots:
    // When this check fails, Qt Test runs none of the tests, so they need not ask whether the
    // server is up.
    void initTestCase() { QVERIFY2(server_.start(), qPrintable(server_.errorString())); }
    // Qt Test calls this before every data row as well as every test function, so rows do not
    // inherit each other's notes, records or clock.
    void init() { w_ = std::make_unique<NotesWorld>(server_); }
    void cleanup() { w_.reset(); }

    // ---- the local store ---------------------------------------------------------------------

    void storeSkipsUnreadableRecordsAndLeavesThem()
    {
        // Writes beneath the store, straight into the box it reads. The first record is
        // well-formed JSON with a source the store does not accept, the second is not JSON at all,
        // so both ways of being unreadable are covered.
        Box& box = w_->storage->boxes.openedBox("notes_local");
        QJsonObject bad{{"id", "bad"},
                        {"title", "t"},
                        {"content", "c"},
                        {"source", "VOICE"},
                        {"createdAt", "2026-03-01T09:00:00Z"},
                        {"updatedAt", "2026-03-01T09:00:00Z"}};
        box.putText("bad", QString::fromUtf8(QJsonDocument(bad).toJson()));
        box.putText("junk", "not json");
        const NoteEntity older = w_->create("older", "");
        // Both notes take their times from this clock. Without the step the times would be equal
        // and would not decide the order checked below, newest first.
        w_->clock->advance(1s);
        const NoteEntity newer = w_->create("newer", "");
        const QList<NoteEntity> all = w_->local->getAll();
        QCOMPARE(all.size(), 2);
        QCOMPARE(all[0].id, newer.id);
        QCOMPARE(all[1].id, older.id);
        QVERIFY(!w_->local->getById("bad"));
        // Skipping must not turn into deleting: the raw entries stay in the box although neither
        // getAll nor getById returns them.
        QVERIFY(box.containsKey("bad") && box.containsKey("junk"));
        // There is nothing to compare afterwards; the test passes if removing an unknown id
        // returns without throwing.
        w_->local->remove("absent");
    }

    void watchDeliversTheWholeListAfterEachChange()
    {
        QList<int> sizes;
        // The listener hears the current list before watchAll returns, so the first comparison
        // needs no waiting. Later deliveries come through the event loop, hence QTRY_COMPARE after
        // the create.
        auto watch = w_->local->watchAll([&sizes](const QList<NoteEntity>& notes) { sizes << int(notes.size()); });
        QCOMPARE(sizes, QList<int>{0});
        w_->create("a", "b");
        QTRY_COMPARE(sizes, (QList<int>{0, 1}));
        // Destroying the returned object ends the watch. The short wait after the next create
        // gives a delivery that should not happen time to show up.
        watch.reset();
        w_->create("c", "d");
        QTest::qWait(20);
        QCOMPARE(sizes, (QList<int>{0, 1}));
    }

    void tombstoneAges_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("live");
        // The rows hold only if the world's clock stands at this same instant. The limit itself is
        // included: exactly 24 h is still live, and one microsecond more is expired.
        const Instant now = Instant::fromUtc(2026, 3, 1, 12);
        QTest::newRow("23 h") << now.addSeconds(-23 * 3600).toIsoString() << true;
        QTest::newRow("24 h") << now.addSeconds(-24 * 3600).toIsoString() << true;
        QTest::newRow("24 h + 1 us") << now.addSeconds(-24 * 3600).addMicroseconds(-1).toIsoString() << false;
        QTest::newRow("25 h") << now.addSeconds(-25 * 3600).toIsoString() << false;
        QTest::newRow("not a date") << "yesterday" << false;
    }
    void tombstoneAges()
    {
        QFETCH(QString, value);
        QFETCH(bool, live);
        Box& stones = w_->storage->boxes.openedBox("notes_tombstones");
        stones.putText("n1", value);
        // tombstonedIds() drops expired and unreadable entries while it reads, so it has to be
        // called before the box is looked at. An entry left out of the answer must be gone from
        // the box too.
        QCOMPARE(w_->local->tombstonedIds().contains("n1"), live);
        QCOMPARE(stones.containsKey("n1"), live);
    }

    // ---- records the repository writes ---------------------------------------------------------

    void editsFoldIntoAnUnsentCreate()
    {
        // Offline, the create stays Pending, so update() finds it as an unsent create and rewrites
        // its payload under the same opId. One record remains, with the new title and content and
        // the source from the create.
        w_->goOffline();
        const NoteEntity note = w_->create("Shop", "milk");
        w_->update(note.id, "Shop!", "milk, eggs");
        QList<OutboxOp> ops = w_->outbox();
        QCOMPARE(ops.size(), 1);
        QCOMPARE(ops[0].op, OutboxOpKind::Create);
        QCOMPARE(ops[0].payload,
                 std::optional(QJsonObject{{"title", "Shop!"}, {"content", "milk, eggs"}, {"source", "MANUAL"}}));

        w_->goOnline();
        QVERIFY(w_->drain());
        QCOMPARE(w_->requests(), QStringList{"POST /notes"});
        // The body's keys go out in their fixed order.
        const QString journal = QString::fromUtf8(server_.request("GET", "/__test__/journal?path=/notes").body);
        // The journal is compared as raw text because a parsed QJsonObject sorts its keys and
        // would hide the order in which they were sent.
        const QString body = QString("\"body\": {\"id\": \"%1\", \"title\": \"Shop!\", \"content\": \"milk, eggs\", "
                                     "\"source\": \"MANUAL\"}")
                                 .arg(note.id);
        QVERIFY2(journal.contains(body), qPrintable(journal));
        const std::optional<NoteEntity> stored = w_->local->getById(note.id);
        QVERIFY(!stored->localPending);
        // The note was made with this device's time; once the write is confirmed it must hold the
        // server's, or the next edit would name a version the server never had.
        QCOMPARE(stored->updatedAt.toIsoString(), w_->serverNotes().value(note.id).value("updatedAt").toString());
        QVERIFY(w_->outbox().isEmpty());
    }

    void aDeleteBeforeSendingSendsNothing()
    {
        w_->goOffline();
        const NoteEntity note = w_->create("Draft", "x");
        // With the create still unsent, remove() drops the note's records and queues no delete, as
        // the server has nothing to delete. The tombstone is written all the same.
        QVERIFY(w_->wait(w_->repo->remove(note.id)));
        QVERIFY(w_->outbox().isEmpty());
        QVERIFY(!w_->local->getById(note.id));
        QVERIFY(w_->local->tombstonedIds().contains(note.id));
        w_->goOnline();
        w_->restart();
        QVERIFY(w_->requests().isEmpty());
    }

    void twoEditsOfASyncedNoteLeaveOneUpdate()
    {
        const NoteEntity note = syncedNote();
        w_->goOffline();
        w_->update(note.id, "one", "1");
        w_->update(note.id, "two", "2");
        const std::optional<QString> titleOnly = QString("three");
        QVERIFY(w_->result(w_->repo->update(note.id, titleOnly, std::nullopt)).value);
        const QList<OutboxOp> ops = w_->outbox();
        QCOMPARE(ops.size(), 1);
        QCOMPARE(ops[0].op, OutboxOpKind::Update);
        QCOMPARE(ops[0].payload, std::optional(QJsonObject{{"title", "three"}}));
        // Local edits leave the stored updatedAt alone, so after three of them the record still
        // names the version the server confirmed. A time taken from this device would make the
        // server see a conflict.
        QCOMPARE(ops[0].expectedUpdatedAt, std::optional(note.updatedAt));

        // The waiting update is dropped when the delete is queued; sending an edit of a note about
        // to be deleted would be a wasted request.
        QVERIFY(w_->wait(w_->repo->remove(note.id)));
        const QList<OutboxOp> after = w_->outbox();
        QCOMPARE(after.size(), 1);
        QCOMPARE(after[0].op, OutboxOpKind::Delete);

        // update() looks the note up before it touches the outbox, so an unknown id fails without
        // leaving a record behind.
        const auto missing = w_->result(w_->repo->update("nope", QString("t"), QString("c")));
        QCOMPARE(missing.errorAs<std::logic_error>().value().what(), std::string("Note nope not in local store"));
    }

    // A create given up (its server kept refusing) is not lost by a later edit, nor brought back
    // by a later delete.
    void aDeadCreateIsTakenUpAgainByAnEditAndDroppedByADelete()
    {
        // A 400 is final, so a single refusal is enough to give the create up; there is no need to
        // go through the retries.
        server_.scriptAnswer("/notes", 400, QJsonObject{{"message", "bad"}}, 1, "POST");
        const NoteEntity note = w_->create("Shop", "milk");
        QVERIFY(w_->drain());
        QCOMPARE(w_->outbox().value(0).status, OutboxOpStatus::FailedDead);
        QCOMPARE(w_->outbox().value(0).lastError, std::optional<QString>("HTTP 400: bad"));

        // The edit folds into the dead create and puts it back to Pending with no attempts and no
        // error. A separate update would be for a note the server has never had.
        w_->update(note.id, "Shop", "milk, bread");
        QCOMPARE(w_->outbox().size(), 1);
        QCOMPARE(w_->outbox().value(0).status, OutboxOpStatus::Pending);
        QCOMPARE(w_->outbox().value(0).attempts, 0);
        QVERIFY(w_->drain());
        QCOMPARE(w_->serverNotes().value(note.id).value("content").toString(), QString("milk, bread"));

        server_.scriptAnswer("/notes", 400, QJsonObject{{"message", "bad"}}, 1, "POST");
        const NoteEntity second = w_->create("Other", "x");
        QVERIFY(w_->drain());
        // A dead create counts as never sent, so the delete clears the outbox and leaves no Delete
        // record that a later pass would send.
        QVERIFY(w_->wait(w_->repo->remove(second.id)));
        QVERIFY(w_->outbox().isEmpty());
    }

    // ---- sending ------------------------------------------------------------------------------

    void offlineStartsThenOnlineDeliverEachNoteOnce()
    {
        w_->goOffline();
        QStringList ids;
        for (int i = 0; i < 10; ++i) {
            ids << w_->create(QString("Note %1").arg(i), "text").id;
            // Each restart makes the new world find the earlier notes and records in storage, so
            // by the tenth note the first record has been through ten starts.
            w_->restart();
        }
        // Being offline must not cost attempts. If it did, a device started often enough without a
        // connection would give its notes up before the server ever saw them.
        for (const OutboxOp& op : w_->outbox())
            QCOMPARE(op.attempts, 0);
        w_->goOnline();
        QVERIFY(w_->drain());
        // Ten requests for ten notes also shows that no restart doubled a record, which the
        // server's notes alone would not reveal, since a repeated create has the same id.
        QCOMPARE(w_->requests().size(), 10);
        QCOMPARE(w_->serverNotes().size(), 10);
        for (const QString& id : ids) {
            QVERIFY(w_->serverNotes().contains(id));
            QVERIFY(!w_->local->getById(id)->localPending);
        }
        QVERIFY(w_->outbox().isEmpty());
    }

    void serverFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("times");
        QTest::addColumn<bool>("delivered");
        QTest::addColumn<QString>("lastError");
        // "times" is how many POSTs are refused before the server answers normally. With three the
        // fourth attempt delivers the note; with nine the note is given up on the ninth, just
        // before an attempt that would have succeeded.
        QTest::newRow("3 x 503, then success") << 503 << 3 << true << "";
        QTest::newRow("9 x 503") << 503 << 9 << false << "max attempts reached";
        QTest::newRow("400") << 400 << 1 << false << "HTTP 400: nope";
    }
    void serverFailures()
    {
        QFETCH(int, status);
        QFETCH(int, times);
        QFETCH(bool, delivered);
        QFETCH(QString, lastError);
        server_.scriptAnswer("/notes", status, QJsonObject{{"message", "nope"}}, times, "POST");
        const NoteEntity note = w_->create("Shop", "milk");
        // Twelve passes are more than any row needs, so the failing rows also show that a record
        // given up is not sent again.
        for (int i = 0; i < 12; ++i)
            QVERIFY(w_->drain());
        QCOMPARE(w_->serverNotes().contains(note.id), delivered);
        if (delivered) {
            QVERIFY(w_->outbox().isEmpty());
            QVERIFY(!w_->local->getById(note.id)->localPending);
            return;
        }
        // Counted before the refresh below, which makes GET requests of its own. Equal to "times"
        // means that no POST followed the last refusal.
        QCOMPARE(w_->requests().size(), times);
        const OutboxOp op = w_->outbox().value(0);
        QCOMPARE(op.status, OutboxOpStatus::FailedDead);
        QCOMPARE(op.lastError, std::optional(lastError));
        // Given up, still the user's: shown as unsent, kept by a refresh and a restart.
        QVERIFY(w_->wait(w_->repo->refresh()));
        w_->restart();
        expectKept(note.id, "Shop", "milk");
        QVERIFY(w_->local->getById(note.id)->localPending);
    }

    // A note written offline meets an expired session when it is first sent: the token refresh
    // fails on the way, or the session has ended and the user signs in again. The note waits,
    // says so, survives refreshes and new starts without using up its attempts, and goes out once,
    // as soon as the session works.
    void aNoteRefusedForAnExpiredSessionGoesOutOnceTheSessionWorks_data()
    {
        QTest::addColumn<bool>("sessionEnded");
        QTest::newRow("the refresh fails on the way") << false;
        QTest::newRow("the session has ended") << true;
    }
    void aNoteRefusedForAnExpiredSessionGoesOutOnceTheSessionWorks()
    {
        QFETCH(bool, sessionEnded);
        // Gives the client a refresh token, so that a 401 leads to an attempt to renew the session
        // before the refusal reaches the note.
        w_->tokens->refresh = w_->me.refreshToken;
        w_->goOffline();
        const NoteEntity note = w_->create("Trip", "passport");
        w_->restart();

        // From here the access token gets a 401. Then either the refresh token is refused too, or
        // the refresh endpoint answers 503, scripted 1000 times so that it outlasts all the passes
        // below.
        server_.revokeToken(w_->me.accessToken);
        if (sessionEnded)
            server_.revokeToken(w_->me.refreshToken);
        else
            server_.scriptAnswer("/auth/refresh", 503, QJsonObject{{"message", "busy"}}, 1000, "POST");
        w_->goOnline();
        int waiting = -1;
        std::unique_ptr<QObject> watch = w_->repo->watchWaitingForSession([&waiting](int count) { waiting = count; });
        // The record is owed but has not met a 401 yet, so the watch starts at 0. The initial -1
        // keeps a watch that never reports from passing as 0.
        QCOMPARE(waiting, 0);

        auto expectWaiting = [&] {
            QVERIFY(!w_->serverNotes().contains(note.id));
            const QList<OutboxOp> ops = w_->outbox();
            QCOMPARE(ops.size(), 1);
            QCOMPARE(ops.first().status, OutboxOpStatus::Pending);
            QCOMPARE(ops.first().attempts, 0);
            // Only the start is compared, as the message after the status may differ between the
            // two rows. This text matters beyond the display: waitsForSession reads the last error
            // to tell that a record waits for a session.
            QVERIFY2(ops.first().lastError.value_or(QString()).startsWith("HTTP 401"),
                     qPrintable(ops.first().lastError.value_or("none")));
            QVERIFY(w_->local->getById(note.id)->localPending);
        };
        QVERIFY(w_->drain());
        expectWaiting();
        QTRY_COMPARE(waiting, 1);
        // Twelve more passes, a refresh and a new start do not give it up.
        for (int i = 0; i < 12; ++i)
            QVERIFY(w_->drain());
        // The session is still broken, so the fetch inside fails. refresh() catches that and ends
        // normally, which is why the wait succeeds and the stored note is untouched.
        QVERIFY(w_->wait(w_->repo->refresh()));
        watch.reset();
        w_->restart();
        expectWaiting();
        // The new watch must report 1 at once: the count comes from the last error kept with the
        // record, so it survives the restart.
        watch = w_->repo->watchWaitingForSession([&waiting](int count) { waiting = count; });
        QCOMPARE(waiting, 1);

        if (sessionEnded) {
            QVERIFY(!w_->tokens->access);  // the refused refresh signed the client out
            // Stands for signing in again as the same user. The note was written under this
            // account and has to go out under it.
            const DevServer::Tokens again = server_.mintTokens(w_->me.userId);
            QCoro::waitFor(w_->tokens->saveTokens(again.accessToken, again.refreshToken));
        } else {
            // With the scripted 503s gone the renewal works again, so the next 401 ends in a new
            // access token and the create goes through without a sign-in.
            server_.clearScripts();
        }
        QVERIFY(w_->drain());
        QCOMPARE(w_->serverNotes().value(note.id).value("content").toString(), QString("passport"));
        QCOMPARE(w_->serverNotes().size(), 1);
        QVERIFY(w_->outbox().isEmpty());
        QVERIFY(!w_->local->getById(note.id)->localPending);
        QTRY_COMPARE(waiting, 0);
    }

    // A write an earlier version gave up on an expired session is taken up again by a refresh.
    void aWriteGivenUpOnAnExpiredSessionIsTakenUpAgain()
    {
        const NoteEntity note = w_->create("Old", "kept");
        OutboxOp op = w_->outbox().value(0);
        op.status = OutboxOpStatus::FailedDead;
        op.lastError = QStringLiteral("HTTP 401: Unauthorized");
        // Enqueuing a record under an opId already in the queue replaces it. This leaves a single
        // record in the state to be tested, with the 401 text by which the repository recognises
        // it.
        QCoro::waitFor(w_->queue->enqueue(op));
        QVERIFY(w_->drain());
        // A pass leaves dead records alone, so the note is still missing from the server. Without
        // this check the test could not tell that the refresh is what revived the write.
        QVERIFY(!w_->serverNotes().contains(note.id));
        // The refresh puts the record back to Pending; the drain after it makes sure the write has
        // gone out before the server is checked.
        QVERIFY(w_->wait(w_->repo->refresh()));
        QVERIFY(w_->drain());
        QVERIFY(w_->serverNotes().contains(note.id));
        QVERIFY(w_->outbox().isEmpty());
    }

    void replayResults_data()
    {
        QTest::addColumn<int>("kind");    // OutboxOpKind
        QTest::addColumn<int>("status");  // 0: no server
        QTest::addColumn<QString>("result");
        // Each expected text is only the beginning of the one built in the test: the kind of
        // result, "offline" where the retry is marked so, then the reason. The 401 row stops after
        // the status and leaves the message open.
        QTest::newRow("no answer") << int(OutboxOpKind::Update) << 0 << "retry offline HTTP 0: error.noConnection";
        QTest::newRow("400") << int(OutboxOpKind::Update) << 400 << "dead HTTP 400: m";
        QTest::newRow("401 after refresh") << int(OutboxOpKind::Update) << 401 << "retry offline HTTP 401";
        QTest::newRow("404 on update: gone elsewhere") << int(OutboxOpKind::Update) << 404 << "conflict";
        QTest::newRow("404 on delete") << int(OutboxOpKind::Delete) << 404 << "success";
        QTest::newRow("408") << int(OutboxOpKind::Update) << 408 << "retry HTTP 408: m";
        QTest::newRow("409") << int(OutboxOpKind::Update) << 409 << "conflict";
        QTest::newRow("429") << int(OutboxOpKind::Update) << 429 << "retry HTTP 429: m";
        QTest::newRow("500") << int(OutboxOpKind::Delete) << 500 << "retry HTTP 500: m";
        QTest::newRow("503") << int(OutboxOpKind::Create) << 503 << "retry HTTP 503: m";
    }
    void replayResults()
    {
        QFETCH(int, kind);
        QFETCH(int, status);
        QFETCH(QString, result);
        OutboxOp op;
        op.opId = "op-1";
        op.feature = "notes";
        op.op = OutboxOpKind(kind);
        op.entityId = "n1";
        op.payload = QJsonObject{{"title", "t"}, {"content", "c"}};
        op.expectedUpdatedAt = Instant::fromUtc(2026, 3, 1, 9);
        if (status == 0) {
            w_->goOffline();
        } else {
            const QByteArray method = kind == int(OutboxOpKind::Create) ? "POST"
                : kind == int(OutboxOpKind::Update)                     ? "PATCH"
                                                                        : "DELETE";
            const QString path = kind == int(OutboxOpKind::Create) ? QString("/notes") : QString("/notes/n1");
            server_.scriptAnswer(path, status, QJsonObject{{"message", "m"}}, 2, method);
            if (status == 401)
                server_.scriptAnswer("/auth/refresh", 401, QJsonObject{{"message", "m"}}, 1);
        }
        // The handler is called directly, with no queue pass around it. Note "n1" is in neither
        // the store nor the outbox, so the success and conflict rows also show that it copes with
        // a note it cannot find.
        const OutboxReplayResult answer = w_->result(w_->handler->replay(op)).value.value();
        QString text;
        if (std::holds_alternative<OutboxReplaySuccess>(answer))
            text = "success";
        else if (const auto* retry = std::get_if<OutboxReplayRetry>(&answer))
            text = QString("retry ") + (retry->offline ? "offline " : "") + retry->reason;
        else if (std::holds_alternative<OutboxReplayConflict>(answer))
            text = "conflict";
        else
            text = "dead " + std::get<OutboxReplayDead>(answer).reason;
        QVERIFY2(text.startsWith(result), qPrintable(text));
    }

    // ---- conflicts -------------------------------------------------------------------------------

    void conflicts_data()
    {
        QTest::addColumn<bool>("keepMine");
        QTest::newRow("keep mine") << true;
        QTest::newRow("accept the server's") << false;
    }
    void conflicts()
    {
        QFETCH(bool, keepMine);
        const NoteEntity note = syncedNote();
        // The order matters: the edit here comes after the server's but is still based on the time
        // of the sync, so the server refuses it with a 409.
        serverEdit(note.id, {{"title", "Theirs"}, {"content", "server text"}});
        w_->update(note.id, "Mine", "my text");
        QVERIFY(w_->drain());

        // The refusal reaches the note: the banner counts it and the dialog shows both versions.
        int count = -1;
        auto counter = w_->repo->watchConflictCount([&count](int n) { count = n; });
        QTRY_COMPARE(count, 1);
        counter.reset();
        // After the restart the conflict can only come from storage, so the checks below show that
        // both versions and the refused record were saved.
        w_->restart();
        counter = w_->repo->watchConflictCount([&count](int n) { count = n; });
        std::optional<NoteEntity> stored = w_->local->getById(note.id);
        QCOMPARE(stored->conflictedWith.value_or(QJsonObject()).value("title").toString(), QString("Theirs"));
        QVERIFY(stored->localPending);
        expectKept(note.id, "Mine", "my text");
        QCOMPARE(w_->outbox().value(0).status, OutboxOpStatus::FailedConflict);

        // Read before the choice is made, because sending one's own version gives the note a new
        // time on the server.
        const QString serverTime = w_->serverNotes().value(note.id).value("updatedAt").toString();
        const ConflictResolution choice = keepMine ? ConflictResolution::KeepMine : ConflictResolution::AcceptServer;
        // KeepMine swaps the refused record for a new update based on the server's time;
        // AcceptServer drops it and stores the server's version. The drain has something to send
        // only in the first case.
        QVERIFY(w_->wait(w_->repo->resolveConflict(note.id, choice)));
        QVERIFY(w_->drain());
        stored = w_->local->getById(note.id);
        QVERIFY(!stored->conflictedWith);
        QVERIFY(!stored->localPending);
        QVERIFY(w_->outbox().isEmpty());
        const QJsonObject onServer = w_->serverNotes().value(note.id);
        if (keepMine) {
            // The journal also holds the PATCH that was refused, so the last entry is the one sent
            // after the choice. It must name the server's time, or it would be refused again.
            const QJsonArray patches = server_.journal("/notes/" + note.id);
            QCOMPARE(patches.last().toObject().value("body").toObject().value("expectedUpdatedAt").toString(),
                     serverTime);
            QCOMPARE(onServer.value("content").toString(), QString("my text"));
            QCOMPARE(stored->content, QString("my text"));
        } else {
            QCOMPARE(onServer.value("content").toString(), QString("server text"));
            QCOMPARE(stored->title, QString("Theirs"));
            QCOMPARE(stored->content, QString("server text"));
        }
        QTRY_COMPARE(count, 0);
    }

    // A refusal without the server's version: nothing crashes, the text stays, and a choice that
    // cannot read the server's version fails without changing anything.
    void aConflictWithoutTheServersVersion()
    {
        const NoteEntity note = syncedNote();
        w_->update(note.id, "Mine", "my text");
        // The answer has no "currentNote", so the exception carries an empty object and the note
        // gets a conflict with nothing in it.
        server_.scriptAnswer("/notes/" + note.id, 409, QJsonObject{{"message", "changed"}}, 1, "PATCH");
        QVERIFY(w_->drain());
        QCOMPARE(w_->outbox().value(0).status, OutboxOpStatus::FailedConflict);
        expectKept(note.id, "Mine", "my text");
        // Both choices run on the same note, because a failed one must leave everything in place
        // for the next. KeepMine stops at the missing "updatedAt" and AcceptServer at reading the
        // version, each before the queue or the store is written.
        for (const ConflictResolution choice : {ConflictResolution::KeepMine, ConflictResolution::AcceptServer}) {
            QVERIFY(w_->fails(w_->repo->resolveConflict(note.id, choice)));
            QCOMPARE(w_->outbox().size(), 1);
            QCOMPARE(w_->outbox().value(0).status, OutboxOpStatus::FailedConflict);
            QVERIFY(w_->local->getById(note.id)->conflictedWith);
        }
    }

    void aDeleteWinsOverARemoteEdit()
    {
        const NoteEntity note = syncedNote();
        serverEdit(note.id, {{"content", "edited elsewhere"}});
        // Unlike an update, a delete record carries no expectedUpdatedAt, so the newer edit on the
        // server does not lead to a conflict.
        QVERIFY(w_->wait(w_->repo->remove(note.id)));
        QVERIFY(w_->drain());
        QVERIFY(!w_->serverNotes().contains(note.id));
        QVERIFY(w_->wait(w_->repo->refresh()));
        w_->restart();
        QVERIFY(!w_->local->getById(note.id));
        QVERIFY(w_->outbox().isEmpty());
    }

    // An edit made here of a note deleted elsewhere waits for the user's word instead of waiting
    // for ever: it is a conflict whose server side is the deletion, settled either way.
    void aLocalEditOfANoteDeletedElsewhere_data() { conflicts_data(); }
    void aLocalEditOfANoteDeletedElsewhere()
    {
        QFETCH(bool, keepMine);
        const NoteEntity note = syncedNote();
        // The PATCH that follows gets a 404. The handler reports this as a conflict, not as a dead
        // record, and marks the note so that isDeletedOnServer recognises it.
        QCOMPARE(server_.request("DELETE", "/__test__/notes/" + note.id).status, 200);
        w_->update(note.id, "Kept", "mine");
        QVERIFY(w_->drain());
        int count = -1;
        auto counter = w_->repo->watchConflictCount([&count](int n) { count = n; });
        QTRY_COMPARE(count, 1);
        QCOMPARE(w_->outbox().value(0).status, OutboxOpStatus::FailedConflict);
        // The server's list no longer has this note, and a record in conflict does not count as
        // owed. Only the pending mark keeps the refresh from removing the note, and the user's
        // text with it.
        QVERIFY(w_->wait(w_->repo->refresh()));
        counter.reset();
        w_->restart();
        counter = w_->repo->watchConflictCount([&count](int n) { count = n; });
        QVERIFY(w_->wait(w_->repo->refresh()));
        expectKept(note.id, "Kept", "mine");
        QVERIFY(isDeletedOnServer(w_->local->getById(note.id)->conflictedWith.value_or(QJsonObject())));

        const ConflictResolution choice = keepMine ? ConflictResolution::KeepMine : ConflictResolution::AcceptServer;
        // KeepMine queues a create with the stored text under the old id; AcceptServer removes the
        // note here. Either way the note's old records go first.
        QVERIFY(w_->wait(w_->repo->resolveConflict(note.id, choice)));
        QVERIFY(w_->drain());
        QVERIFY(w_->outbox().isEmpty());
        QTRY_COMPARE(count, 0);
        // The refresh checks that the outcome lasts: a note made again is now in the server's
        // list, and one given up does not come back.
        QVERIFY(w_->wait(w_->repo->refresh()));
        const std::optional<NoteEntity> stored = w_->local->getById(note.id);
        if (keepMine) {
            QCOMPARE(w_->serverNotes().value(note.id).value("content").toString(), QString("mine"));
            QVERIFY(stored && !stored->localPending && !stored->conflictedWith);
            QCOMPARE(stored->title, QString("Kept"));
        } else {
            QVERIFY(!w_->serverNotes().contains(note.id));
            QVERIFY(!stored);
        }
    }

    void refreshKeepsAPendingEditThenItConflicts()
    {
        const NoteEntity note = syncedNote();
        serverEdit(note.id, {{"content", "server text"}});
        w_->update(note.id, "Plan", "my text");
        // The edit is owed, so the refresh passes over the server's version. Its record still
        // names the time of the sync, and the PATCH in the next drain is refused instead of
        // overwriting "server text".
        QVERIFY(w_->wait(w_->repo->refresh()));
        expectKept(note.id, "Plan", "my text");
        QVERIFY(w_->drain());
        expectKept(note.id, "Plan", "my text");
        QVERIFY(w_->local->getById(note.id)->conflictedWith);
    }

    // ---- sending while online --------------------------------------------------------------------

    // With the replay engine's drain given, typing goes out once it pauses for 3 s of the clock (the
    // edits folded into the create), a later edit as its own write, and a settled conflict at once.
    void changesGoOutWhenTypingPausesAndAConflictOnceSettled()
    {
        NotesWorld* w = w_.get();
        // Replaces the world's repository with one that can send by itself. The callback holds a
        // plain pointer to the world, which owns the repository, so the pointer is good for as
        // long as the repository is.
        w->repo = std::make_unique<NotesRepositoryImpl>(*w->local, *w->remote, *w->queue, *w->storage->owner, *w->clock,
                                                        [w] { return w->replay->drain(); });
        server_.clearJournal();
        const NoteEntity note = w->create("Shop", "m");
        // The create falls at 0 s and the edits at 2, 4 and 6 s. Each change restarts the 3 s
        // wait, so the outbox is due at 9 s; a wait that was not restarted would have sent "mi" at
        // 3 s.
        for (const QString& typed : QStringList{"mi", "mil", "milk"}) {
            w->clock->advance(2s);
            w->update(note.id, "Shop", typed);
        }
        // Brings the clock to 8.9 s, just short of the end of the wait. The real 50 ms after it
        // let a request sent too early reach the server before the check; the next 100 ms complete
        // the wait.
        w->clock->advance(2900ms);
        QTest::qWait(50);
        QVERIFY(w->requests().isEmpty());
        w->clock->advance(100ms);
        QVERIFY(w->settle());
        QCOMPARE(w->requests(), QStringList{"POST /notes"});
        QCOMPARE(w->serverNotes().value(note.id).value("content").toString(), QString("milk"));
        QVERIFY(!w->local->getById(note.id)->localPending);

        w->update(note.id, "Shop", "milk, eggs");
        w->clock->advance(3s);
        QVERIFY(w->settle());
        QCOMPARE(w->requests().value(1), "PATCH /notes/" + note.id);
        QCOMPARE(w->serverNotes().value(note.id).value("content").toString(), QString("milk, eggs"));

        serverEdit(note.id, {{"content", "bread"}});
        w->update(note.id, "Shop", "milk, eggs, tea");
        w->clock->advance(3s);
        QVERIFY(w->settle());
        QVERIFY(w->local->getById(note.id)->conflictedWith);
        QCOMPARE(w->outbox().value(0).status, OutboxOpStatus::FailedConflict);

        // The clock moves only as far as the test or the world advances it. Less than 3000 ms
        // between here and the delivery shows that the settled conflict did not go through the
        // typing delay.
        const std::int64_t before = w->clock->monotonicMs();
        QVERIFY(w->wait(w->repo->resolveConflict(note.id, ConflictResolution::KeepMine)));
        QVERIFY(w->settle());
        QTRY_COMPARE(w->serverNotes().value(note.id).value("content").toString(), QString("milk, eggs, tea"));
        QVERIFY(w->clock->monotonicMs() - before < 3000);
        QVERIFY(w->outbox().isEmpty());
    }

    // ---- edits while a write is out --------------------------------------------------------------

    void anEditWhileTheWriteIsOut_data()
    {
        QTest::addColumn<bool>("create");
        QTest::newRow("while the PATCH is out") << false;
        QTest::newRow("while the POST is out") << true;
    }
    void anEditWhileTheWriteIsOut()
    {
        QFETCH(bool, create);
        NoteEntity note;
        QByteArray method;
        QString path;
        if (create) {
            note = w_->create("Plan", "first");
            method = "POST";
            path = "/notes";
        } else {
            note = syncedNote();
            w_->update(note.id, "Plan", "second");
            method = "PATCH";
            path = "/notes/" + note.id;
        }
        // Requests made while preparing the note must not count, or waitForRequests(1) could
        // return before the held write has arrived.
        server_.clearJournal();
        hold(method, path);
        // The task starts running at once and suspends on the held request. It is kept in a
        // variable so that the test can edit meanwhile and wait for it later.
        QCoro::Task<> pass = w_->replay->drain();
        QVERIFY(waitForRequests(1));
        // The write is in flight, so this edit cannot fold into a create already sent and becomes
        // an update record of its own. It is based on the old time and is rebased once the held
        // write is confirmed.
        w_->update(note.id, "Plan", "third");
        // Exactly one held request proves that the edit was made while the write was still out.
        QCOMPARE(release(method, path), 1);
        QCoro::waitFor(std::move(pass));
        QVERIFY(w_->drain());
        QVERIFY(w_->drain());

        QCOMPARE(w_->serverNotes().value(note.id).value("content").toString(), QString("third"));
        QVERIFY(w_->outbox().isEmpty());
        const std::optional<NoteEntity> stored = w_->local->getById(note.id);
        QVERIFY(!stored->localPending);
        // Without the rebase the third text would name the version from before the held write, and
        // the server would refuse it because of this device's own change.
        QVERIFY(!stored->conflictedWith);
        QCOMPARE(stored->updatedAt.toIsoString(), w_->serverNotes().value(note.id).value("updatedAt").toString());
    }

    // A create whose answer was lost is sent again with the edits folded in since; the server
    // answers with the note it took first, and the edit still goes out.
    void aCreateSentAgainCarriesTheLaterEdit()
    {
        const NoteEntity note = w_->create("Plan", "first");
        // Plays the create whose answer was lost: the server takes the note, while the outbox here
        // still holds it as Pending and knows nothing of that.
        QCOMPARE(server_
                     .request("POST", "/notes", {{"id", note.id}, {"title", "Plan"}, {"content", "first"}},
                              {{"Authorization", "Bearer " + w_->me.accessToken.toUtf8()}})
                     .status,
                 201);
        w_->update(note.id, "Plan", "second");
        // One pass has to do both: send the create again, and send the newer text when the answer
        // comes back with "first".
        QVERIFY(w_->drain());
        QCOMPARE(w_->serverNotes().value(note.id).value("content").toString(), QString("second"));
        QVERIFY(!w_->local->getById(note.id)->localPending);
    }

    // ---- refresh -----------------------------------------------------------------------------------

    void refreshReadsEveryPage()
    {
        // A page holds 200 notes, so 250 need two: the first is full and asks for more, the second
        // has 50 and ends the list. That gives the two GETs compared below.
        server_.request("POST", "/__test__/notes/seed", {{"userId", w_->me.userId}, {"count", 250}});
        QVERIFY(w_->wait(w_->repo->refresh()));
        QCOMPARE(w_->local->getAll().size(), 250);
        QCOMPARE(w_->requests(), (QStringList{"GET /notes", "GET /notes"}));
        // The second pass finds each note equal to the stored one; the count must stay at 250,
        // with nothing doubled or removed.
        QVERIFY(w_->wait(w_->repo->refresh()));
        QCOMPARE(w_->local->getAll().size(), 250);
    }

    void refreshRespectsTombstones_data()
    {
        QTest::addColumn<int>("hoursAgo");
        QTest::addColumn<bool>("back");
        QTest::newRow("23 h") << 23 << false;
        QTest::newRow("25 h") << 25 << true;
    }
    void refreshRespectsTombstones()
    {
        QFETCH(int, hoursAgo);
        QFETCH(bool, back);
        const QString id = server_.request("POST", "/__test__/notes/seed", {{"userId", w_->me.userId}, {"count", 1}})
                               .json()
                               .value("ids")
                               .toArray()
                               .first()
                               .toString();
        // The tombstone is written by hand to give it an age. At 23 h it still hides the seeded
        // note from the refresh; at 25 h it has expired, is dropped, and the note comes in as new.
        w_->storage->boxes.openedBox("notes_tombstones")
            .putText(id, w_->clock->now().addSeconds(-hoursAgo * 3600).toIsoString());
        QVERIFY(w_->wait(w_->repo->refresh()));
        QCOMPARE(w_->local->getById(id).has_value(), back);
    }

    void refreshOfflineChangesNothing()
    {
        const NoteEntity note = syncedNote();
        w_->goOffline();
        // The fetch throws before anything is applied and refresh() swallows the error, so the
        // wait succeeds. The whole note is then compared, not just its text.
        QVERIFY(w_->wait(w_->repo->refresh()));
        QCOMPARE(w_->local->getById(note.id), std::optional(note));
    }

    // ---- accounts ---------------------------------------------------------------------------------

    void anotherAccountNeverSeesOrSendsTheNotes()
    {
        // Claiming for the account that already owns the store reports false; the claim for the
        // other account below must report true.
        QVERIFY(!w_->local->claimFor(w_->me.userId));
        w_->goOffline();
        const NoteEntity note = w_->create("Private", "secret");
        const DevServer::Tokens other = server_.mintTokens({}, {{"username", "other"}});
        w_->storage->signIn(other.userId);
        w_->tokens->access = other.accessToken;
        // The other account's token is in place before going online, so a note or record left over
        // would be sent as that user and show up in the checks.
        QVERIFY(w_->local->claimFor(other.userId));
        w_->goOnline();
        QVERIFY(w_->drain());
        QVERIFY(w_->local->getAll().isEmpty());
        QVERIFY(w_->outbox().isEmpty());
        QVERIFY(w_->requests().isEmpty());
        QVERIFY(w_->local->tombstonedIds().isEmpty());
        Q_UNUSED(note);
    }
};

// The tests need an event loop for the timers and the network but no windows, so the program runs
// without a GUI application.
QTEST_GUILESS_MAIN(NotesStoreTest)
#include "notes_store_test.moc"
