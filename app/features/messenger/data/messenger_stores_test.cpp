/*
 * Exercises the messenger's stores on real box files in a temporary directory: the cache, the
 * pending messages, the queued actions and the drafts. init() empties that directory before each
 * run. Tests look past a store by reading or writing its box directly, and count commits through
 * Box::changed. A second MessengerCacheService over the same boxes shows what was really written,
 * because held-back changes live in the instance that made them. Closing all boxes and building a
 * new store stands in for a restart.
 */
#include "app/core/storage/box/box_store.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/utils/clock.h"
#include "app/features/messenger/data/message_draft_service.h"
#include "app/features/messenger/data/messenger_cache_service.h"
#include "app/features/messenger/data/pending_action_queue.h"
#include "app/features/messenger/data/pending_message_service.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace zorva;

namespace {

// Apart from id and content the fields are fixed, so two calls with equal arguments compare equal
// after a round trip through the box.
MessageEntity storeMessage(const QString& id, const QString& content = QStringLiteral("hi"))
{
    MessageEntity m;
    m.id = id;
    m.conversationId = QStringLiteral("c1");
    m.senderId = QStringLiteral("u1");
    m.content = content;
    m.sentAt = Instant::fromUtc(2026, 1, 1, 12);
    return m;
}

// messages(3) gives m0, m1, m2, oldest first. They share one sentAt, so only the position in the
// list tells which is oldest.
std::vector<MessageEntity> messages(int count)
{
    std::vector<MessageEntity> out;
    for (int i = 0; i < count; ++i)
        out.push_back(storeMessage(QStringLiteral("m%1").arg(i)));
    return out;
}

ConversationEntity storeConversation(const QString& id, const QStringList& participants, const QString& type = "DIRECT",
                                     int unread = 0)
{
    ConversationEntity c;
    c.id = id;
    c.participantIds = participants;
    c.type = type;
    c.unreadCount = unread;
    return c;
}

// No value and an empty list both give no ids. Tests that have to tell them apart check the
// optional itself.
QStringList idsOf(const std::optional<QList<QJsonObject>>& objects)
{
    QStringList ids;
    for (const auto& o : objects.value_or(QList<QJsonObject>{}))
        ids << o.value("id").toString();
    return ids;
}

}  // namespace

class MessengerStoresTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    BoxStore boxes_;
    FakeClock clock_;

    // init() opens the boxes the new cache works on, so it comes first. The returned instance has
    // no held-back changes of its own.
    std::unique_ptr<MessengerCacheService> openCache()
    {
        MessengerCacheService::init(boxes_);
        return std::make_unique<MessengerCacheService>(boxes_, clock_);
    }

private slots:
    void init()
    {
        boxes_.closeAll();
        QDir(dir_.path()).removeRecursively();
        QDir().mkpath(dir_.path());
        boxes_.setDirectory(dir_.path());
    }

    // Of 150 messages m0 to m149 the last 100 remain, so the first is m50. Appending to a full 100
    // makes 101, and m0 gives way to keep the limit.
    void cacheKeepsTheLastHundred_data()
    {
        QTest::addColumn<int>("saved");
        QTest::addColumn<bool>("appendOne");
        QTest::addColumn<int>("kept");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::newRow("150 saved") << 150 << false << 100 << "m50"
                                   << "m149";
        QTest::newRow("100 saved") << 100 << false << 100 << "m0"
                                   << "m99";
        QTest::newRow("append to 100 drops the oldest") << 100 << true << 100 << "m1"
                                                        << "new";
        QTest::newRow("append to nothing") << 0 << true << 1 << "new"
                                           << "new";
    }

    void cacheKeepsTheLastHundred()
    {
        QFETCH(int, saved);
        QFETCH(bool, appendOne);
        QFETCH(int, kept);
        QFETCH(QString, first);
        QFETCH(QString, last);
        auto cache = openCache();
        // With 0 nothing is saved at all, so the append meets a conversation the box has no entry
        // for.
        if (saved > 0)
            cache->saveMessages("c1", messages(saved));
        if (appendOne)
            cache->appendMessage("c1", storeMessage("new"));
        const QStringList ids = idsOf(cache->getMessages("c1"));
        QCOMPARE(ids.size(), kept);
        QCOMPARE(ids.first(), first);
        QCOMPARE(ids.last(), last);
    }

    // Order is by last write, not by id: appending m0 again to m0, m1, m2 gives m1, m2, m0 and no
    // second m0.
    void appendReplacesByIdAndMovesToTheEnd()
    {
        auto cache = openCache();
        cache->saveMessages("c1", messages(3));
        cache->appendMessage("c1", storeMessage("m0", "edited"));
        // Reading through the cache also writes out the change it holds back, so the box entries
        // checked below are already current.
        const auto cached = cache->getMessages("c1");
        QCOMPARE(idsOf(cached), (QStringList{"m1", "m2", "m0"}));
        QCOMPARE(MessageEntity::fromJson(cached->last()), storeMessage("m0", "edited"));
        QCOMPARE(MessageEntity::fromJson(cached->first()), storeMessage("m1"));
        // Each message is an object of its own in the box, not a text holding the list.
        const auto stored = boxes_.openedBox(MessengerCacheService::kMessagesBox).entries();
        QCOMPARE(stored.size(), 3);
        for (const auto& entry : stored)
            QVERIFY(entry.second.isObject());
        // The edited m0 is the last entry too, so the entries in the box follow the order of the
        // messages and not that of their ids.
        QCOMPARE(MessageEntity::fromJson(stored.last().second.toObject()), storeMessage("m0", "edited"));
    }

    // A conversation's messages and the conversation list as an earlier version stored them (a JSON
    // text each) still read, and the next write of each moves it to the current form, with
    // nothing lost and the old entry gone.
    void storedInTheEarlierFormStillReads()
    {
        auto cache = openCache();
        Box& messagesBox = boxes_.openedBox(MessengerCacheService::kMessagesBox);
        Box& conversationsBox = boxes_.openedBox(MessengerCacheService::kConversationsBox);
        // As the earlier version wrote them.
        messagesBox.putText(
            "c1",
            R"([{"id":"m0","conversationId":"c1","senderId":"u1","senderName":null,"content":"hi",)"
            R"("sentAt":"2026-01-01T12:00:00.000000Z","isDelivered":false,"isRead":false,"isSystem":false}])");
        conversationsBox.putText(
            "list",
            R"([{"id":"c1","type":"DIRECT","participantIds":["u1"]},{"id":"g1","type":"GROUP","participantIds":[]}])");
        conversationsBox.put("timestamp", QJsonValue(qint64(5)));
        QCOMPARE(idsOf(cache->getMessages("c1")), QStringList{"m0"});
        QCOMPARE(idsOf(cache->getConversations()), (QStringList{"c1", "g1"}));
        // Lookup by id has to search the old text as well, since g1 has no row of its own yet.
        QCOMPARE(cache->getConversationById("g1")->type, QStringLiteral("GROUP"));

        cache->appendMessage("c1", storeMessage("m1"));
        QCoreApplication::processEvents();
        // A new instance reads the box itself: m0 survived the change of form and m1 follows it.
        QCOMPARE(idsOf(MessengerCacheService(boxes_, clock_).getMessages("c1")), (QStringList{"m0", "m1"}));
        QVERIFY(!messagesBox.containsKey("c1"));
        QCOMPARE(messagesBox.length(), 2);

        cache->saveConversations({storeConversation("c1", {"u1"})});
        QCOMPARE(idsOf(MessengerCacheService(boxes_, clock_).getConversations()), QStringList{"c1"});
        QVERIFY(!conversationsBox.containsKey("list"));
    }

    // A save writes what changed since the last one and removes what left, in one commit.
    void conversationSavesWriteOnlyWhatChanged()
    {
        auto cache = openCache();
        Box& box = boxes_.openedBox(MessengerCacheService::kConversationsBox);
        std::vector<ConversationEntity> list;
        for (int i = 0; i < 50; ++i)
            list.push_back(storeConversation(QString("c%1").arg(i), {"u1"}));
        cache->saveConversations(list);
        int commits = 0;
        connect(&box, &Box::changed, this, [&] { ++commits; });
        list[7].unreadCount = 3;
        list.pop_back();
        // A row written behind the cache's back is not written again when its conversation did not change.
        box.writeJson({{"conversation/c8", R"({"id":"c8","marker":true})"}});
        // The direct write above counted as a commit, so the counter restarts before the save
        // under test.
        commits = 0;
        cache->saveConversations(list);
        QCOMPARE(commits, 1);
        QCOMPARE(box.get("conversation/c8")->toObject().value("marker"), QJsonValue(true));
        QCOMPARE(ConversationEntity::fromJson(box.get("conversation/c7")->toObject()).unreadCount, 3);
        // c49 was taken off the list, so its row goes in the same commit that updates c7. 50 - 1
        // leaves 49 conversations.
        QVERIFY(!box.containsKey("conversation/c49"));
        QCOMPARE(cache->getConversations()->size(), 49);
    }

    // Single changes are held back and written together on the next turn of the event loop; a
    // reader sees them at once, and a whole-list save replaces what was held back.
    void singleChangesAreWrittenTogetherOnTheNextTurn()
    {
        auto cache = openCache();
        cache->saveMessages("c1", messages(2));
        Box& box = boxes_.openedBox(MessengerCacheService::kMessagesBox);
        const auto before = box.entries();
        int commits = 0;
        connect(&box, &Box::changed, this, [&] { ++commits; });
        cache->appendMessage("c1", storeMessage("a"));
        cache->appendMessage("c1", storeMessage("b"));
        cache->removeMessage("c1", "m0");
        cache->removeMessage("c1", "a");
        // x carries conversationId c1 but is filed under c2, the id given to the call.
        cache->appendMessage("c2", storeMessage("x"));
        QCOMPARE(box.entries(), before);
        QCoreApplication::processEvents();
        QCOMPARE(commits, 1);
        // m0, m1 grow to m0, m1, a, b, and the removals of m0 and a leave m1, b.
        QCOMPARE(idsOf(MessengerCacheService(boxes_, clock_).getMessages("c1")), (QStringList{"m1", "b"}));
        QCOMPARE(idsOf(MessengerCacheService(boxes_, clock_).getMessages("c2")), QStringList{"x"});

        cache->appendMessage("c1", storeMessage("late"));
        QCOMPARE(idsOf(cache->getMessages("c1")), (QStringList{"m1", "b", "late"}));
        cache->appendMessage("c1", storeMessage("dropped"));
        cache->saveMessages("c1", messages(1));
        // This turn of the event loop would bring the dropped message back if the save had not
        // discarded the held-back change.
        QCoreApplication::processEvents();
        QCOMPARE(idsOf(cache->getMessages("c1")), QStringList{"m0"});
    }

    // Changes for many conversations at once (a reconnect's last messages) go in commits of
    // bounded size, one a turn, whole conversations each; readers and an explicit flush do not wait.
    void manyHeldChangesAreWrittenOverSeveralTurns()
    {
        auto cache = openCache();
        Box& box = boxes_.openedBox(MessengerCacheService::kMessagesBox);
        int commits = 0;
        connect(&box, &Box::changed, this, [&] { ++commits; });
        // Two full commits and 10 changes more, so the first turn cannot finish the work.
        const int total = int(2 * MessengerCacheService::kChangesPerCommit + 10);
        for (int i = 0; i < total; ++i)
            cache->appendMessage(QString("c%1").arg(i, 4, 10, QChar('0')), storeMessage(QString("m%1").arg(i)));
        // A conversation's changes stay in one commit even past the bound.
        for (int i = 0; i < 300; ++i)
            cache->appendMessage("c0000", storeMessage(QString("burst%1").arg(i)));
        // c0000 has 1 + 300 = 301 changes, of which the newest 100 messages are kept. It is
        // written first and as a whole, which leaves c0001 for a later turn.
        QCoreApplication::processEvents();
        QCOMPARE(commits, 1);
        QCOMPARE(idsOf(MessengerCacheService(boxes_, clock_).getMessages("c0000")).size(), 100);
        QVERIFY(!MessengerCacheService(boxes_, clock_).getMessages("c0001"));

        // The last conversation's turn has not come, but reading it forces out everything held
        // back. The box then has 100 rows for c0000 and one for each of the other total - 1
        // conversations.
        QCOMPARE(idsOf(cache->getMessages(QString("c%1").arg(total - 1, 4, 10, QChar('0')))),
                 QStringList{QString("m%1").arg(total - 1)});
        QCOMPARE(box.length(), 100 + total - 1);
        QCoreApplication::processEvents();
        // The read made the second commit, so this turn found nothing left to write.
        QCOMPARE(commits, 2);

        for (int i = 0; i < 20; ++i)
            cache->appendMessage(QString("d%1").arg(i), storeMessage("x"));
        // flush() works without the event loop: the 20 new rows are in the box when it returns, in
        // one commit.
        cache->flush();
        QCOMPARE(commits, 3);
        QCOMPARE(box.length(), 100 + total - 1 + 20);
    }

    // What the cache still holds back when the program ends is written as the event loop ends,
    // which every way of quitting goes through.
    void quittingWritesWhatTheCacheHoldsBack()
    {
        // clock_ is not moved during the test, so the wait after the first write does not end and
        // m2 stays in memory until the event loop quits.
        auto cache = openCache();
        cache->appendMessage("c1", storeMessage("m1"));
        QCoreApplication::processEvents();               // the first change is written at once
        cache->appendMessage("c1", storeMessage("m2"));  // the next waits for the clock
        QCoreApplication::processEvents();
        QCOMPARE(idsOf(MessengerCacheService(boxes_, clock_).getMessages("c1")), QStringList{"m1"});

        // exit() has no effect before exec() is running, so it is posted as a timer that fires
        // inside the loop.
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        QCOMPARE(QCoreApplication::exec(), 0);
        QCOMPARE(idsOf(MessengerCacheService(boxes_, clock_).getMessages("c1")), (QStringList{"m1", "m2"}));
    }

    void damagedBoxIsRecreatedEmptyWithItsSiblings()
    {
        {
            auto cache = openCache();
            cache->saveConversations({storeConversation("c1", {"u1"})});
            cache->saveMessages("c1", messages(2));
        }
        // Closing releases the file, so the damage is done on disk and is met when init() opens
        // the box again.
        boxes_.closeAll();
        QFile damaged(boxes_.pathOf(MessengerCacheService::kMessagesBox));
        QVERIFY(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write(QByteArray(4096, 'x'));
        damaged.close();

        auto cache = openCache();
        QVERIFY(!cache->getMessages("c1"));
        // The conversations are gone too, although only the messages file was overwritten: one
        // damaged box resets the group.
        QVERIFY(!cache->getConversations());
        cache->saveMessages("c1", messages(1));
        QCOMPARE(idsOf(cache->getMessages("c1")), QStringList{"m0"});
    }

    void unreadableTextsReadAsNone_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("not JSON") << "{oops";
        QTest::newRow("not an array") << R"({"id":"c1"})";
        // The first element is a good object, but the 3 makes the whole list unreadable; no part
        // of it is returned.
        QTest::newRow("array of non-objects") << R"([{"id":"c1","participantIds":[]},3])";
    }

    void unreadableTextsReadAsNone()
    {
        QFETCH(QString, stored);
        auto cache = openCache();
        // c1 and list are the keys of the earlier text form, so the damaged texts take the path of
        // an old stored list.
        boxes_.openedBox(MessengerCacheService::kMessagesBox).putText("c1", stored);
        boxes_.openedBox(MessengerCacheService::kConversationsBox).putText("list", stored);
        QVERIFY(!cache->getMessages("c1"));
        QVERIFY(!cache->getConversations());
        QVERIFY(!cache->getConversationById("c1"));
    }

    void findsCachedConversations()
    {
        auto cache = openCache();
        // Set before the save because the save stamps the list with the current time in
        // milliseconds.
        clock_.setNow(Instant::fromUtc(2026, 3, 1));
        const ConversationEntity group = storeConversation("g1", {"u1", "u2"}, "GROUP", 4);
        cache->saveConversations({storeConversation("c1", {"u1"}), group});
        QCOMPARE(cache->getConversationById("g1"), std::optional<ConversationEntity>(group));
        QVERIFY(!cache->getConversationById("nope"));
        QCOMPARE(boxes_.openedBox(MessengerCacheService::kConversationsBox).get("timestamp")->toInteger(),
                 Instant::fromUtc(2026, 3, 1).millisecondsSinceEpoch());
        // A matching object that fails the reader is no answer either.
        boxes_.openedBox(MessengerCacheService::kConversationsBox).writeJson({{"conversation/g1", R"({"id":"g1"})"}});
        QVERIFY(!cache->getConversationById("g1"));
        // getConversations() hands out the stored objects without turning them into entities, so
        // the unreadable g1 still counts.
        QCOMPARE(cache->getConversations()->size(), 2);
    }

    void meshHistorySortsLeniently()
    {
        auto cache = openCache();
        QVERIFY(cache->getMeshMessagesFor("c1").isEmpty());
        boxes_.openedBox(MessengerCacheService::kMeshBox)
            .putText("mesh_history_c1",
                     R"([{"id":"late","sentAt":"2026-01-02T00:00:00Z"},{"id":"none"},)"
                     R"({"id":"early","sentAt":"2026-01-01T00:00:00Z"},{"id":"bad","sentAt":"soon"}])");
        QStringList ids;
        for (const auto& m : cache->getMeshMessagesFor("c1"))
            ids << m.value("id").toString();
        // Entries with a missing or unreadable sentAt come before the dated ones, here at
        // positions 0 and 1. Their order among themselves is left open, so only their presence is
        // checked.
        QCOMPARE(ids.mid(2), (QStringList{"early", "late"}));
        QVERIFY(ids.mid(0, 2).contains("none") && ids.mid(0, 2).contains("bad"));
        boxes_.openedBox(MessengerCacheService::kMeshBox).putText("mesh_history_c1", "[1]");
        QVERIFY(cache->getMeshMessagesFor("c1").isEmpty());
    }

    void clearAllEmptiesEveryBoxItCan()
    {
        auto cache = openCache();
        cache->saveConversations({storeConversation("c1", {})});
        cache->saveMessages("c1", messages(2));
        boxes_.openedBox(MessengerCacheService::kMeshBox).putText("mesh_history_c1", "[]");
        // A closed box must not keep clearAll() from emptying the others.
        boxes_.closeBox(MessengerCacheService::kConversationsBox);
        cache->clearAll();
        QVERIFY(!cache->getMessages("c1"));
        QCOMPARE(boxes_.openedBox(MessengerCacheService::kMeshBox).length(), 0);
        // Opening the box again brings back c1 and the timestamp from its file, and now clearAll()
        // reaches them.
        MessengerCacheService::init(boxes_);
        cache->clearAll();
        QCOMPARE(boxes_.openedBox(MessengerCacheService::kConversationsBox).length(), 0);  // timestamp went too
    }

    void pendingRecordsComeInKeyOrderAndSkipUnreadable()
    {
        PendingMessageService pending(boxes_);
        PendingMessageRecord record;
        record.conversationId = "c1";
        record.content = "a";
        record.sentAt = Instant::fromUtc(2026, 1, 1);
        record.senderId = "u1";
        pending.save("temp_x", record);  // before init: nothing happens
        QVERIFY(pending.getAll().isEmpty());

        pending.init();
        // Saved as b before a, so getAll() has to order by key and not by time of saving.
        pending.save("temp_b", record);
        record.conversationId = "c2";
        pending.save("temp_a", record);
        Box& box = boxes_.openedBox(PendingMessageService::kBoxName);
        box.putText("temp_0", "not json");
        box.putText("temp_1", "[1,2]");
        // The stored id is other, but the record is reported as temp_c: the key decides.
        box.putText("temp_c", R"({"conversationId":"c1","id":"other"})");

        const auto all = pending.getAll();
        QCOMPARE(idsOf(all), (QStringList{"temp_a", "temp_b", "temp_c"}));
        QCOMPARE(all[0].value("conversationId").toString(), QStringLiteral("c2"));
        QVERIFY(!all[0].value("sentAt").toString().endsWith('Z'));  // local time, no zone
        // A field left unset is written as an explicit null; a missing one would read as undefined
        // and fail here.
        QCOMPARE(all[1].value("fileSize"), QJsonValue(QJsonValue::Null));
        QCOMPARE(idsOf(pending.getForConversation("c1")), (QStringList{"temp_b", "temp_c"}));
        QVERIFY(pending.getForConversation("c9").isEmpty());
        QVERIFY(box.containsKey("temp_0"));  // skipped, not dropped

        pending.remove("temp_b");
        QCOMPARE(idsOf(pending.getAll()), (QStringList{"temp_a", "temp_c"}));
        pending.clearAll();
        QVERIFY(pending.getAll().isEmpty());
    }

    // Actions come back in the order they were made, also after the box is opened again, with
    // their wire order of keys; damaged entries are skipped and kept.
    void pendingActionsKeepTheirOrderAcrossReopeningAndSkipUnreadable()
    {
        {
            PendingActionQueue queue(boxes_);
            queue.init();
            queue.enqueue("delete_message", {{"conversationId", "c1"}, {"messageId", "m1"}, {"scope", "all"}});
            queue.enqueue("mark_read", {{"conversationId", "c1"}});
        }
        boxes_.closeAll();
        PendingActionQueue queue(boxes_);
        queue.init();
        // The new queue has to continue the stored order, or this third action could land before
        // or on top of the first two.
        const QString third = queue.enqueue("call_ended", {{"conversationId", "c1"}, {"roomName", "r"}});
        Box& box = boxes_.openedBox(PendingActionQueue::kBoxName);
        box.putText("0000000000000000", "not json");
        box.putText("0000000000000099", R"({"id":"x","event":"mark_read","fields":[["conversationId",1]]})");

        // The second damaged entry is valid JSON and still left out, so three actions come back
        // from five entries.
        const std::vector<PendingAction> all = queue.all();
        QCOMPARE(all.size(), size_t(3));
        QCOMPARE(all[0].event, QStringLiteral("delete_message"));
        QCOMPARE(all[1].event, QStringLiteral("mark_read"));
        QCOMPARE(all[2].id, third);
        // Compared as bytes because the order of keys counts: a QJsonObject would sort
        // clientActionId to the front. The action's own id is appended as the last field.
        QCOMPARE(all[0].payload().toJson(),
                 QByteArray(R"({"conversationId":"c1","messageId":"m1","scope":"all","clientActionId":")")
                     + all[0].id.toUtf8() + "\"}");
        QCOMPARE(all[0].id.size(), 36);

        queue.remove(all[1].id);
        // removeIf() returns how many it took, here call_ended alone. mark_read went by its id, so
        // delete_message is left.
        QCOMPARE(queue.removeIf([](const PendingAction& a) { return a.event == "call_ended"; }), 1);
        QCOMPARE(queue.all().size(), size_t(1));
        QVERIFY(box.containsKey("0000000000000000"));
        queue.clearAll();
        QVERIFY(queue.isEmpty());
    }

    // A text of white space alone counts as no draft, also with U+00A0 and U+2003. White space
    // around other characters is part of the draft and comes back unchanged.
    void draftsBelongToTheirUserAndKey_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("kept");
        QTest::newRow("plain") << "hello" << true;
        QTest::newRow("white space around is kept") << "  hi \n" << true;
        QTest::newRow("a line break alone") << "\n" << false;
        QTest::newRow("tabs and a no-break space") << QString("\t\u00a0\u2003") << false;
        QTest::newRow("empty") << "" << false;
    }

    void draftsBelongToTheirUserAndKey()
    {
        QFETCH(QString, text);
        QFETCH(bool, kept);
        MessageDraftService drafts(boxes_);
        drafts.saveDraft("u1", "c1", "before init");
        QVERIFY(!drafts.getDraft("u1", "c1"));
        drafts.init();
        // Saved first so that a blank text has to delete an existing draft; if it were merely
        // ignored, the old text would come back.
        drafts.saveDraft("u1", "c1", "old");
        drafts.saveDraft("u1", "c1", text);
        QCOMPARE(drafts.getDraft("u1", "c1"), kept ? std::optional<QString>(text) : std::nullopt);

        drafts.saveDraft("u1", "c1:t1", "topic draft");
        drafts.saveDraft("u2/x", "c1", "other account");
        QCOMPARE(drafts.getDraft("u1", "c1:t1"), std::optional<QString>("topic draft"));
        QCOMPARE(drafts.getDraft("u2/x", "c1"), std::optional<QString>("other account"));
        // Joined by a plain slash, u2/x with c1 and u2 with x/c1 would give the same key, so the
        // two parts must stay distinguishable.
        QVERIFY(!drafts.getDraft("u2", "x/c1"));
        QVERIFY(!drafts.getDraft("", "c1"));
        QVERIFY(!drafts.getDraft("u1", "never"));

        // The same user finds them again after a restart.
        boxes_.closeAll();
        MessageDraftService again(boxes_);
        again.init();
        QCOMPARE(again.getDraft("u1", "c1:t1"), std::optional<QString>("topic draft"));
    }
};

// A QCoreApplication without a GUI is enough, and it has to exist for processEvents(), exec() and
// the timer.
QTEST_GUILESS_MAIN(MessengerStoresTest)
#include "messenger_stores_test.moc"
