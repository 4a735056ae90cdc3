/*
 * Runs the contacts box, the repository and the outbox replay against a local development server.
 * A test stores rows or scripts server answers, acts through the repository or the handler, and
 * compares the box as short summary texts. The server is shared by the whole run, while the world
 * holding boxes, queue and repository is new for each test. Going offline before a decision keeps
 * it queued, so a test can look at it before it is delivered.
 */
#include "app/core/services/contacts_cache_service.h"
#include "app/features/contacts/contacts_test_support.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace zorva;
using namespace zorva::testing;
using namespace std::chrono_literals;

namespace {

ContactItemEntity item(const QString& userId, const QString& name, ContactStatus status)
{
    ContactItemEntity c;
    c.userId = userId;
    c.name = name;
    c.status = status;
    return c;
}

// JSON written with single quotes, which keeps the test data readable.
QString json(QString text) { return text.replace('\'', '"'); }
// Text that does not parse gives an empty array, not an error, so a typing slip in the test data
// looks like an empty list.
QJsonArray parseArray(const QString& text) { return QJsonDocument::fromJson(json(text).toUtf8()).array(); }

// "userId:status[:flags]" per stored record, in list order; flags: c=conversationId, r=requestId,
// t=requestSentAt, p=localPending.
QStringList summary(const QList<ContactItemEntity>& items)
{
    QStringList out;
    for (const ContactItemEntity& c : items) {
        QString flags;
        if (c.conversationId)
            flags += 'c';
        if (c.requestId)
            flags += 'r';
        if (c.requestSentAt)
            flags += 't';
        if (c.localPending)
            flags += 'p';
        // A row with a request id and the local mark reads "mine:accepted:rp". One with no flags
        // has no second colon, as in "u1:accepted".
        out << c.userId + ':' + contactStatusName(c.status) + (flags.isEmpty() ? QString() : ':' + flags);
    }
    return out;
}

}  // namespace

// `server_` is declared before `w_`, so at destruction the world goes first and the server it was
// built on is still there.
class ContactsStoreTest : public QObject {
    Q_OBJECT

    DevServer server_;
    std::unique_ptr<ContactsWorld> w_;

    // QVERIFY in a helper returns from the helper alone, so a test goes on after a failed refresh.
    // That check covers only the refresh coming to its end: a failure the repository logs does not
    // show here.
    void refresh() { QVERIFY(w_->refresh()); }

    // Builds a record by hand for the handler, bypassing the queue. Its id follows from the
    // request, "op-r1" for "r1", so it can be predicted, unlike the ones the repository makes.
    OutboxOp contactsOp(const QString& requestId, const QJsonValue& action)
    {
        OutboxOp op;
        op.opId = "op-" + requestId;
        op.feature = "contacts";
        op.op = OutboxOpKind::Update;
        op.entityId = requestId;
        if (!action.isUndefined())
            op.payload = QJsonObject{{"action", action}};
        op.createdAt = w_->clock->now();
        return op;
    }

private slots:
    // If the server does not start, Qt Test skips the test functions, so none of them has to check
    // for it.
    void initTestCase() { QVERIFY2(server_.start(), qPrintable(server_.errorString())); }
    // A new world per test keeps rows, queued records and an offline state from reaching the next
    // one.
    void init() { w_ = std::make_unique<ContactsWorld>(server_); }
    void cleanup() { w_.reset(); }

    // ---- the record ----------------------------------------------------------------------------

    void recordWritesEveryKeyAndReadsBack()
    {
        ContactItemEntity c = item("u1", "Ann", ContactStatus::Pending);
        c.requestId = "r1";
        c.requestSentAt = Instant::fromUtc(2026, 2, 1, 9, 30);
        // Compared as text, so the order of the keys and the written nulls are part of what is
        // fixed here, as are the three decimals of the time. Changing any of them changes what is
        // stored.
        QCOMPARE(QString::fromUtf8(c.toStoredText()),
                 json("{'userId':'u1','name':'Ann','username':null,'avatarUrl':null,'status':'pending',"
                      "'conversationId':null,'requestId':'r1','requestSentAt':'2026-02-01T09:30:00.000Z',"
                      "'localPending':false}"));
        QCOMPARE(ContactItemEntity::fromStoredText(QString::fromUtf8(c.toStoredText())), c);
        QCOMPARE(c.toString(),
                 QStringLiteral("ContactItemEntity(userId: u1, name: Ann, username: null, avatarUrl: null, "
                                "status: ContactStatus.pending, conversationId: null, requestId: r1, "
                                "requestSentAt: 2026-02-01T09:30:00.000Z, localPending: false)"));
        // copyWith changes just the named fields: the request id is carried over although the
        // status is new.
        const ContactItemEntity accepted = c.copyWith({.status = ContactStatus::Accepted, .localPending = true});
        QVERIFY(accepted != c);
        QCOMPARE(accepted.requestId, c.requestId);
        QVERIFY(accepted.localPending);
        QCOMPARE(qHash(c), qHash(ContactItemEntity(c)));
        QVERIFY(qHash(c) != qHash(accepted));
        QCOMPARE(contactStatusText(ContactStatus::Incoming), QStringLiteral("ContactStatus.incoming"));
    }

    // Each row is the text stored under key "x". User id, name and status have to be there, with
    // the status in lower case. A null date or flag counts as absent, but a date that cannot be
    // parsed spoils the entry, unlike a date in a server's answer, which refresh simply leaves
    // out.
    void unreadableEntriesAreSkippedAndKept_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("readable");
        QTest::newRow("minimal, flags absent") << "{'userId':'x','name':'X','status':'accepted'}" << true;
        QTest::newRow("no status") << "{'userId':'x','name':'X'}" << false;
        QTest::newRow("unknown status") << "{'userId':'x','name':'X','status':'blocked'}" << false;
        QTest::newRow("upper-case status") << "{'userId':'x','name':'X','status':'ACCEPTED'}" << false;
        QTest::newRow("name not a text") << "{'userId':'x','name':7,'status':'accepted'}" << false;
        QTest::newRow("no user id") << "{'name':'X','status':'accepted'}" << false;
        QTest::newRow("bad date") << "{'userId':'x','name':'X','status':'pending','requestSentAt':'soon'}" << false;
        QTest::newRow("null date and flag")
            << "{'userId':'x','name':'X','status':'pending','requestSentAt':null,'localPending':null}" << true;
        QTest::newRow("not an object") << "['x']" << false;
        QTest::newRow("not JSON") << "{oops" << false;
    }
    void unreadableEntriesAreSkippedAndKept()
    {
        QFETCH(QString, stored);
        QFETCH(bool, readable);
        // A sound record beside the tested one shows that one unreadable entry does not cost the
        // rest of the list: two records are read if "x" is readable, otherwise one.
        w_->local->upsert(item("a", "Good", ContactStatus::Accepted));
        w_->contactsBox().putText("x", json(stored));
        const QList<ContactItemEntity> all = w_->local->getAll();
        QCOMPARE(all.size(), readable ? 2 : 1);
        QCOMPARE(w_->local->getById("x").has_value(), readable);
        if (readable) {
            QCOMPARE(w_->local->getById("x")->localPending, false);
            QVERIFY(!w_->local->getById("x")->requestSentAt);
        }
        // Skipping happens on reading only, so the unreadable text is still in the box afterwards.
        QVERIFY(w_->contactsBox().containsKey("x"));
    }

    // Rows are stored in an order unlike the expected one. Incoming comes first, then accepted,
    // then pending. Among the accepted, "A" leads, "B" and "b" tie because case is ignored and
    // fall back to the ids a1 and a2, and "Zed" comes last although its id a0 is the smallest.
    void listIsSortedByStatusThenNameThenId()
    {
        w_->local->upsert(item("p1", "b", ContactStatus::Pending));
        w_->local->upsert(item("i1", "A", ContactStatus::Incoming));
        w_->local->upsert(item("a2", "b", ContactStatus::Accepted));
        w_->local->upsert(item("a1", "B", ContactStatus::Accepted));
        w_->local->upsert(item("a3", "A", ContactStatus::Accepted));
        w_->local->upsert(item("a0", "Zed", ContactStatus::Accepted));
        QCOMPARE(
            summary(w_->local->getAll()),
            QStringList({"i1:incoming", "a3:accepted", "a1:accepted", "a2:accepted", "a0:accepted", "p1:pending"}));
    }

    // A read after a write of someone else (another source over the same box) sees that write.
    void readsFollowTheBoxNotWhatWasReadBefore()
    {
        // The first list is written, the second names the ids to remove.
        w_->local->apply({item("u1", "Ann", ContactStatus::Incoming), item("u2", "Bob", ContactStatus::Accepted)}, {});
        QCOMPARE(summary(w_->local->getAll()), QStringList({"u1:incoming", "u2:accepted"}));
        // Written straight to the box, past the data source, which therefore gets no hint that
        // what it read before is out of date.
        w_->contactsBox().putText("u1", QString::fromUtf8(item("u1", "Ann", ContactStatus::Accepted).toStoredText()));
        w_->contactsBox().remove("u2");
        QCOMPARE(summary(w_->local->getAll()), QStringList({"u1:accepted"}));
        w_->contactsBox().putText("u2", QString::fromUtf8(item("u2", "Bob", ContactStatus::Pending).toStoredText()));
        QCOMPARE(summary(w_->local->getAll()), QStringList({"u1:accepted", "u2:pending"}));
        // An entry that was readable a moment ago must vanish from the list as well, not live on
        // from the earlier read.
        w_->contactsBox().putText("u1", json("{oops"));
        QCOMPARE(summary(w_->local->getAll()), QStringList({"u2:pending"}));
    }

    void watchDeliversAtOnceThenOncePerPassOfWrites()
    {
        QList<QStringList> seen;
        auto watch = w_->local->watchAll([&](const QList<ContactItemEntity>& items) { seen << summary(items); });
        // The first delivery happens inside watchAll, before any event loop runs, and comes even
        // for an empty list.
        QCOMPARE(seen, QList<QStringList>{QStringList{}});
        w_->local->upsert(item("u1", "Ann", ContactStatus::Accepted));
        w_->local->upsert(item("u2", "Bob", ContactStatus::Incoming));
        // Two writes have been made, but delivery waits for the event loop, so the count is still
        // 1.
        QCOMPARE(seen.size(), 1);
        // QTRY_COMPARE runs the event loop. Both writes arrive as one call, which takes the count
        // to 2, not 3.
        QTRY_COMPARE(seen.size(), 2);
        QCOMPARE(seen.last(), QStringList({"u2:incoming", "u1:accepted"}));
        w_->local->remove("u2");
        QTRY_COMPARE(seen.size(), 3);
        QCOMPARE(seen.last(), QStringList({"u1:accepted"}));
        // Another listener of its own, and nothing after a listener has left.
        int other = 0;
        // The second listener gets its first call at once and another after the box is cleared,
        // hence the 2 below.
        auto second = w_->local->watchAll([&](const QList<ContactItemEntity>&) { ++other; });
        // Destroying the handle ends the watch. It happens before the clear, so the first listener
        // must not hear of it.
        watch.reset();
        w_->contactsBox().clear();
        QTRY_COMPARE(other, 2);
        // Leaves time for a late call to arrive; without the wait the unchanged count would prove
        // little.
        QTest::qWait(20);
        QCOMPARE(seen.size(), 3);
    }

    void listOfAnotherAccountIsDropped()
    {
        w_->local->upsert(item("u1", "Ann", ContactStatus::Accepted));
        QVERIFY(!w_->local->claimFor("alice"));  // a list without an owner is adopted
        QCOMPARE(w_->local->getAll().size(), 1);
        // Claiming again for the same account drops nothing. The answer is true only when a list
        // of someone else was thrown away.
        QVERIFY(!w_->local->claimFor("alice"));
        QVERIFY(w_->local->claimFor("bob"));
        QVERIFY(w_->local->getAll().isEmpty());
    }

    void cacheBoxIsRebuiltWhenDamaged()
    {
        // The boxes are closed before the file is overwritten, so that init has to open and read
        // it anew.
        w_->storage->boxes.closeAll();
        QFile damaged(w_->storage->boxes.pathOf("contacts_cache"));
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write(QByteArray(4096, 'x'));
        damaged.close();
        ContactsCacheService cache(w_->storage->boxes);
        // The cache is passed as an argument, not captured: a coroutine's frame keeps its
        // parameters, but not the captures of the lambda it came from.
        QVERIFY(run([](ContactsCacheService& c) -> QCoro::Task<bool> {
                    co_await c.init();
                    co_return true;
                }(cache))
                    .value);
        // Damage must not make init fail: the box ends up open and empty.
        QVERIFY(w_->storage->boxes.isBoxOpen("contacts_cache"));
        QCOMPARE(w_->storage->boxes.openedBox("contacts_cache").length(), 0);
    }

    // ---- refresh -------------------------------------------------------------------------------

    void refreshMergesTheThreeLists_data()
    {
        // The four texts use single quotes and go through parseArray. The rows in "after" are in
        // list order, so they also depend on the sorting.
        QTest::addColumn<QString>("before");  // records stored first, as JSON array text
        QTest::addColumn<QString>("incoming");
        QTest::addColumn<QString>("conversations");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QStringList>("after");

        const QString none = "[]";
        // The incoming list is merged first and marks u1 as seen, so the conversation is passed
        // over: the row has the flag r and no c.
        QTest::newRow("incoming wins over a direct chat")
            << none << "[{'id':'r1','senderId':'u1','senderName':'Ann'}]"
            << "[{'id':'c1','type':'DIRECT','participantIds':[],'otherUserId':'u1','otherUserName':'Ann'}]" << none
            << QStringList{"u1:incoming:r"};
        // c1 counts despite its lower-case type, c2 names no other user and g is a group, so one
        // row is left.
        QTest::newRow("direct in lower case counts, no other user is ignored")
            << none << none
            << "[{'id':'c1','type':'direct','participantIds':[],'otherUserId':'u2'},"
               "{'id':'c2','type':'DIRECT','participantIds':[]},"
               "{'id':'g','type':'GROUP','participantIds':[],'otherUserId':'u9'}]"
            << none << QStringList{"u2:accepted:c"};
        // u3 is already seen when the sent requests are merged, so the row has neither a request
        // id nor a sending time.
        QTest::newRow("direct chat wins over my own request")
            << none << none << "[{'id':'c1','type':'DIRECT','participantIds':[],'otherUserId':'u3'}]"
            << "[{'id':'s1','receiverId':'u3','createdAt':'2026-03-01T10:00:00Z'}]" << QStringList{"u3:accepted:c"};
        // r1 and s1 are closed and r3 has an empty sender. s2 has an unreadable "updatedAt" and
        // takes "createdAt", which gives it the t; s3 has no date at all and is listed without
        // one.
        QTest::newRow("settled requests leave nothing; missing status is open")
            << none
            << "[{'id':'r1','senderId':'u1','status':'ACCEPTED'},{'id':'r2','senderId':'u2'},"
               "{'id':'r3','senderId':'','status':'PENDING'}]"
            << none
            << "[{'id':'s1','receiverId':'u4','status':'REJECTED'},{'id':'s2','receiverId':'u5','status':'PENDING',"
               "'updatedAt':'bad','createdAt':'2026-03-01T10:00:00Z'},{'id':'s3','receiverId':'u6'}]"
            << QStringList{"u2:incoming:r", "u5:pending:rt", "u6:pending:r"};
        // "old" is in none of the lists and goes. "mine" is offered again as an incoming request
        // under a new name, but no decision is queued for r7 here, so it is the local mark alone
        // that keeps the row as it was.
        QTest::newRow("unseen records are pruned, local accepts kept")
            << "[{'userId':'old','name':'Old','status':'accepted'},"
               "{'userId':'mine','name':'Mine','status':'accepted','requestId':'r7','localPending':true}]"
            << "[{'id':'r7','senderId':'mine','senderName':'Changed'}]" << none << none
            << QStringList{"mine:accepted:rp"};
    }
    void refreshMergesTheThreeLists()
    {
        QFETCH(QString, before);
        QFETCH(QString, incoming);
        QFETCH(QString, conversations);
        QFETCH(QString, sent);
        QFETCH(QStringList, after);
        // Stored before the refresh, so the merge finds these rows the way an earlier session
        // would have left them.
        for (const QJsonValue& v : parseArray(before))
            w_->local->upsert(ContactItemEntity::fromJson(v));
        w_->scriptLists(parseArray(incoming), parseArray(conversations), parseArray(sent));
        refresh();
        QCOMPARE(summary(w_->local->getAll()), after);
    }

    void refreshTakesTheRequestFields()
    {
        w_->scriptLists(
            parseArray("[{'id':'r1','senderId':'u1','senderUsername':'ann','senderAvatar':'http://a/1.png'}]"),
            parseArray("[{'id':'c9','type':'DIRECT','participantIds':[],'otherUserId':'u2',"
                       "'otherUserName':'Bob','otherUserAvatar':'http://a/2.png'}]"),
            parseArray("[{'id':'s1','receiverId':'u3','receiverName':'Cy',"
                       "'updatedAt':'2026-03-01T11:00:00.123456Z','createdAt':'2026-03-01T10:00:00Z'}]"));
        refresh();
        const auto ann = w_->local->getById("u1");
        QVERIFY(ann);
        QCOMPARE(ann->name, QString());  // no "senderName": the empty text
        QCOMPARE(ann->username, std::optional<QString>("ann"));
        QCOMPARE(ann->avatarUrl, std::optional<QString>("http://a/1.png"));
        QCOMPARE(ann->requestId, std::optional<QString>("r1"));
        const auto bob = w_->local->getById("u2");
        QCOMPARE(bob->name, QStringLiteral("Bob"));
        QCOMPARE(bob->conversationId, std::optional<QString>("c9"));
        QVERIFY(!bob->requestId);
        const auto cy = w_->local->getById("u3");
        // Both dates are readable, and "updatedAt" with 11:00 wins over "createdAt" with 10:00.
        QCOMPARE(cy->requestSentAt, Instant::parse("2026-03-01T11:00:00.123456Z"));
    }

    void oneFailingListLeavesTheBoxUntouched_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::newRow("sent fails") << "/messenger/contacts/requests/sent" << 500;
        QTest::newRow("incoming fails") << "/messenger/contacts/requests" << 403;
        // Answered with status 200 but with an object in place of the list, so the failure comes
        // from decoding, not from the status.
        QTest::newRow("conversations malformed") << "/messenger/conversations" << 200;
    }
    void oneFailingListLeavesTheBoxUntouched()
    {
        QFETCH(QString, path);
        QFETCH(int, status);
        // None of the server's lists names this user, so a merge of the two lists that did arrive
        // would remove the row. Its survival shows that nothing was merged.
        w_->local->upsert(item("gone", "Would be pruned", ContactStatus::Accepted));
        server_.clearScripts();
        server_.scriptAnswer(path, status, status == 200 ? QJsonValue(QJsonObject{{"x", 1}}) : QJsonValue(), 3);
        refresh();
        QCOMPARE(summary(w_->local->getAll()), QStringList({"gone:accepted"}));
    }

    // The second refresh gets r2 offered once more. Its reject is still queued, so the request is
    // passed over and u2 stays away, while the undecided r1 is listed as before.
    void refreshDoesNotUndoAnUndeliveredDecision()
    {
        // The server still lists both requests: its answer was read before the decisions landed.
        w_->scriptLists(parseArray("[{'id':'r1','senderId':'u1'},{'id':'r2','senderId':'u2'}]"), {}, {});
        refresh();
        // Offline, so that the replay started by the reject cannot deliver it and the record stays
        // queued.
        w_->goOffline();
        QVERIFY(w_->wait(w_->repo->rejectContactRequest("r2", "u2")));
        w_->goOnline();
        w_->scriptLists(parseArray("[{'id':'r1','senderId':'u1'},{'id':'r2','senderId':'u2'}]"), {}, {});
        refresh();
        QCOMPARE(summary(w_->local->getAll()), QStringList({"u1:incoming:r"}));
    }

    // ---- accept and reject ---------------------------------------------------------------------

    void offlineDecisionsStickAndSquashPerRequest()
    {
        w_->scriptLists(parseArray("[{'id':'r1','senderId':'u2','senderName':'Bob'}]"), {}, {});
        refresh();
        w_->goOffline();
        QVERIFY(w_->wait(w_->repo->acceptContactRequest("r1", "u2")));
        QVERIFY(w_->settle());
        // The row keeps its request id, flag r, and carries the local mark, flag p, until the
        // accept is delivered or given up.
        QCOMPARE(summary(w_->local->getAll()), QStringList({"u2:accepted:rp"}));
        QList<OutboxOp> ops = w_->outbox();
        QCOMPARE(ops.size(), 1);
        QCOMPARE(ops[0].feature, QStringLiteral("contacts"));
        QCOMPARE(ops[0].op, OutboxOpKind::Update);
        QCOMPARE(ops[0].entityId, QStringLiteral("r1"));
        QCOMPARE(ops[0].payload, std::optional(QJsonObject{{"action", "accept"}}));
        QCOMPARE(ops[0].status, OutboxOpStatus::Pending);
        // A UUID as text: 32 hex digits and 4 hyphens.
        QCOMPARE(ops[0].opId.size(), 36);

        // Accepting again replaces the queued record instead of adding one. The reject that
        // follows does the same and also removes the row.
        QVERIFY(w_->wait(w_->repo->acceptContactRequest("r1", "u2")));
        QCOMPARE(w_->outbox().size(), 1);
        QVERIFY(w_->wait(w_->repo->rejectContactRequest("r1", "u2")));
        ops = w_->outbox();
        QCOMPARE(ops.size(), 1);
        QCOMPARE(ops[0].payload, std::optional(QJsonObject{{"action", "reject"}}));
        QVERIFY(w_->local->getAll().isEmpty());
        // The reject removed the row, so this accept finds none to mark and changes the queue
        // only.
        QVERIFY(w_->wait(w_->repo->acceptContactRequest("r1", "u2")));
        ops = w_->outbox();
        QCOMPARE(ops.size(), 1);
        QCOMPARE(ops[0].payload, std::optional(QJsonObject{{"action", "accept"}}));
        // A different request keeps its own record.
        QVERIFY(w_->wait(w_->repo->rejectContactRequest("r9", "u9")));
        QCOMPARE(w_->outbox().size(), 2);
    }

    // Queued first, shown second: when the accept cannot be queued, the row is not left marked as
    // a pending accept that nothing would ever send.
    void acceptThatCannotBeQueuedLeavesTheRowAsItWas()
    {
        w_->scriptLists(parseArray("[{'id':'r1','senderId':'u2','senderName':'Bob'}]"), {}, {});
        refresh();
        QCOMPARE(summary(w_->local->getAll()), QStringList({"u2:incoming:r"}));
        w_->goOffline();
        // With its box closed the queue fails, and the accept ends inside squashAndQueue, before
        // the row is touched.
        w_->storage->boxes.closeBox("outbox_v1");
        // The accept returns no value, so it is wrapped in a task of bool whose result and error
        // can be looked at. The repository is passed as an argument, as a capture would not live
        // in the coroutine's frame.
        const Outcome<bool> accepted = w_->result([](ContactsRepositoryImpl& repo) -> QCoro::Task<bool> {
            co_await repo.acceptContactRequest("r1", "u2");
            co_return true;
        }(*w_->repo));
        QVERIFY(accepted.done && accepted.error);
        QCOMPARE(summary(w_->local->getAll()), QStringList({"u2:incoming:r"}));
    }

    void deliveredAcceptIsSentOnceAndHandsTheRowBack()
    {
        const QString bob = w_->addUser({{"username", "bob"}, {"firstName", "Bob"}});
        // The request runs from Bob to the signed-in user, so a refresh lists it as incoming.
        const QString requestId = w_->addRequest(bob, w_->me.userId);
        QVERIFY(!requestId.isEmpty());
        refresh();
        QCOMPARE(summary(w_->local->getAll()), QStringList({bob + ":incoming:r"}));

        w_->goOffline();
        QVERIFY(w_->wait(w_->repo->acceptContactRequest(requestId, bob)));
        QVERIFY(w_->settle());
        QCOMPARE(w_->outbox().size(), 1);
        // Unreached, the server does not count as an attempt.
        QCOMPARE(w_->outbox()[0].attempts, 0);

        w_->goOnline();
        // Emptied here, so the journal below holds only what was sent after going online.
        server_.clearJournal();
        QVERIFY(w_->drain());
        const QJsonArray patches = server_.journal("/messenger/contacts/requests/" + requestId + "/accept");
        QCOMPARE(patches.size(), 1);
        QCOMPARE(patches[0].toObject()["method"].toString(), QStringLiteral("PATCH"));
        QCOMPARE(patches[0].toObject()["body"], QJsonValue(QJsonObject{}));
        QVERIFY(w_->outbox().isEmpty());
        const auto row = w_->local->getById(bob);
        // Delivery clears the mark and fills in the conversation from the server's answer, before
        // any refresh.
        QVERIFY(row && !row->localPending && row->conversationId);
        refresh();
        // The refresh now builds the row from the direct conversation, so the request id is gone
        // and c is the only flag left.
        QCOMPARE(summary(w_->local->getAll()), QStringList({bob + ":accepted:c"}));
    }

    // The outcome is the index in the result's variant. Retry reasons are given as a beginning,
    // since the text after the status may vary; the reason of a record given up has to match in
    // full, including the server's message.
    void replayOutcomeFollowsTheStatus_data()
    {
        QTest::addColumn<int>("status");  // 0: the connection drops
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("outcome");  // 0 success, 1 retry, 3 dead
        QTest::addColumn<QString>("reason");
        QTest::newRow("404") << 404 << "accept" << 0 << "";
        QTest::newRow("409") << 409 << "reject" << 0 << "";
        QTest::newRow("401") << 401 << "accept" << 1 << "HTTP 401: ";
        QTest::newRow("403") << 403 << "accept" << 3 << "HTTP 403: Forbidden here";
        QTest::newRow("400") << 400 << "reject" << 3 << "HTTP 400: Forbidden here";
        QTest::newRow("408") << 408 << "accept" << 1 << "HTTP 408: ";
        QTest::newRow("429") << 429 << "accept" << 1 << "HTTP 429: ";
        QTest::newRow("500") << 500 << "reject" << 1 << "HTTP 500: ";
        QTest::newRow("no answer") << 0 << "accept" << 1 << "HTTP 0: ";
        QTest::newRow("unknown action") << 200 << "block" << 3 << "unknown contacts action: block";
        QTest::newRow("no payload") << 200 << "" << 3 << "unknown contacts action: ";
    }
    void replayOutcomeFollowsTheStatus()
    {
        QFETCH(int, status);
        QFETCH(QString, action);
        QFETCH(int, outcome);
        QFETCH(QString, reason);
        const QString path = "/messenger/contacts/requests/r1/" + action;
        // Status 0 is no HTTP status: it stands for a connection that is cut without an answer.
        if (status == 0)
            server_.scriptDrop(path, 9);
        else
            server_.scriptAnswer(path, status, QJsonObject{{"message", "Forbidden here"}}, 3);
        // The handler is called directly, so the outcome is its own, with no queue counting
        // attempts or changing the record's state.
        const auto result =
            w_->result(w_->handler->replay(contactsOp("r1", action.isEmpty() ? QJsonValue() : QJsonValue(action))));
        QVERIFY(result.value);
        QCOMPARE(int(result.value->index()), outcome);
        if (outcome == 1)
            QVERIFY2(std::get<OutboxReplayRetry>(*result.value).reason.startsWith(reason),
                     qPrintable(std::get<OutboxReplayRetry>(*result.value).reason));
        if (outcome == 3)
            QCOMPARE(std::get<OutboxReplayDead>(*result.value).reason, reason);
        // Left out are the dropped connection and the outcomes that give up, among them an unknown
        // action, for which no request is expected. Retries may have sent more than one, hence "at
        // least 1".
        if (status != 0 && outcome != 3) {
            // The request reached the server with an empty object.
            QVERIFY(server_.journal(path).size() >= 1);
            QCOMPARE(server_.journal(path)[0].toObject()["body"], QJsonValue(QJsonObject{}));
        }
    }

    void deadAcceptHandsTheRowBack()
    {
        // The row carries the request id because the handler settles an accept by that id, not by
        // the user's.
        w_->local->upsert(item("u2", "Bob", ContactStatus::Incoming).copyWith({.requestId = QString("r1")}));
        w_->goOffline();
        QVERIFY(w_->wait(w_->repo->acceptContactRequest("r1", "u2")));
        w_->goOnline();
        server_.scriptAnswer("/messenger/contacts/requests/r1/accept", 403, QJsonObject{{"message", "Nope"}});
        QVERIFY(w_->drain());
        const QList<OutboxOp> ops = w_->outbox();
        // A record that was given up stays in the outbox with its last error instead of
        // disappearing.
        QCOMPARE(ops.size(), 1);
        QCOMPARE(ops[0].status, OutboxOpStatus::FailedDead);
        QCOMPARE(ops[0].lastError, std::optional<QString>("HTTP 403: Nope"));
        // Giving up takes away the local mark and nothing else: the row still says accepted, and
        // it is the next refresh that brings it in line with the server.
        QCOMPARE(summary(w_->local->getAll()), QStringList({"u2:accepted:r"}));
    }

    void messageButtonGetsTheDirectConversation()
    {
        const QString bob = w_->addUser({{"username", "bob"}});
        // The row starts without a conversation id, so the id found at the end can only come from
        // openDirectConversation.
        ContactItemEntity row = item(bob, "Bob", ContactStatus::Accepted);
        w_->local->upsert(row);
        const auto id = w_->result(w_->repo->openDirectConversation(bob));
        QVERIFY(id.value && !id.value->isEmpty());
        QCOMPARE(w_->local->getById(bob)->conversationId, id.value);
    }
};

// Runs on a QCoreApplication: the waits need an event loop but no display. The moc output is
// included below because the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(ContactsStoreTest)
#include "contacts_store_test.moc"
