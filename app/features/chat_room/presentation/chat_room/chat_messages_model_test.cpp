/*
 * Checks the chat message list model, plus the day label and read tick of the bubble delegate,
 * against short hand-built conversations. Messages reach the model either as whole lists or
 * through a MessengerStore it follows, and the resulting rows are compared by id, content and
 * computed fields. Flags that depend on neighbours are checked against a second model filled from
 * scratch, so a stale cached flag shows up as a difference. Signal spies count the reported row
 * changes, and in the tests about changing lists a QAbstractItemModelTester watches that those
 * signals agree with the rows.
 */
#include "app/features/chat_room/presentation/chat_room/chat_messages_model.h"
#include "app/features/chat_room/presentation/chat_room/message_bubble_delegate.h"
#include "app/features/messenger/domain/messenger_store.h"

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

using namespace zorva;

namespace {

// The conversation id is "c" for each message built here, including those the tests store under
// "other"; the store is told the conversation separately.
MessageEntity msg(const QString& id, const QString& sender, const Instant& at, bool system = false,
                  const QString& content = QStringLiteral("hi"))
{
    MessageEntity m;
    m.id = id;
    m.conversationId = QStringLiteral("c");
    m.senderId = sender;
    m.content = content;
    m.sentAt = at;
    m.isSystem = system;
    return m;
}

// 2024-05-01 in a zone three hours ahead of UTC.
const QTimeZone kZone(3 * 3600);

// The day is a day of May 2024. In kZone an instant from 21:00 UTC on belongs to the next local
// day, which is what the day label tests turn on.
Instant utc(int day, int hour, int minute = 0) { return Instant::fromUtc(2024, 5, day, hour, minute); }

// Walks messageCount, not rowCount: a streaming row counts in rowCount but has no message behind
// it to ask for an id.
std::vector<QString> ids(const ChatMessagesModel& model)
{
    std::vector<QString> out;
    for (int row = 0; row < model.messageCount(); ++row)
        out.push_back(model.messageAt(row).id);
    return out;
}

// Same result type as the overload for a model, so the two can be handed to QCOMPARE directly and
// a failure means a different set or order of ids.
std::vector<QString> ids(const std::vector<MessageEntity>& list)
{
    std::vector<QString> out;
    for (const MessageEntity& m : list)
        out.push_back(m.id);
    return out;
}

// A conversation of ann, bob and me over two days: ann, ann, bob, ann on the first, me, me on
// the second.
std::vector<MessageEntity> twoDays()
{
    // In kZone the first four fall between 13:00 and 13:03 on 1 May and the last two at 12:00 and
    // 12:01 on 2 May. The sender runs are therefore a-b, c, d and e-f. Message "c" shares its text
    // with the conversation id, and sits at row 2.
    return {msg("a", "ann", utc(1, 10)),    msg("b", "ann", utc(1, 10, 1)), msg("c", "bob", utc(1, 10, 2)),
            msg("d", "ann", utc(1, 10, 3)), msg("e", "me", utc(2, 9)),      msg("f", "me", utc(2, 9, 1))};
}

// The row shapes a model computes for a list from scratch.
std::vector<quint32> freshShapes(const std::vector<MessageEntity>& list, const ChatMessagesModel::Context& context)
{
    // A new model has no cached shape and has seen no row change, so its answers depend on the
    // list and the context alone. That makes it the reference for a model that reached the same
    // list step by step.
    ChatMessagesModel fresh;
    fresh.setContext(context);
    fresh.setMessages(list);
    std::vector<quint32> shapes;
    for (int row = 0; row < fresh.messageCount(); ++row)
        shapes.push_back(fresh.rowShape(row));
    return shapes;
}

// Reading the shapes also fills the model's per-row cache. Calling this before a change is what
// lets a later call reveal a flag that was not forgotten.
std::vector<quint32> shapes(const ChatMessagesModel& model)
{
    std::vector<quint32> out;
    for (int row = 0; row < model.messageCount(); ++row)
        out.push_back(model.rowShape(row));
    return out;
}

}  // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills a table first, and the
// slot of the same name then runs once for each row of it.
class ChatMessagesModelTest : public QObject {
    Q_OBJECT
private slots:
    // One list covers the borders that split runs: a new local day, a system line and a change of
    // sender. Rows 0 and 1 are one run of ann, and rows 2 to 5 each stand alone.
    void runsAndDaysFollowLocalDates()
    {
        ChatMessagesModel model;
        ChatMessagesModel::Context ctx;
        ctx.conversationType = QStringLiteral("GROUP");
        ctx.currentUserId = QStringLiteral("me");
        // A fixed offset keeps the expected days independent of the zone of the machine running
        // the test.
        ctx.zone = kZone;
        model.setContext(ctx);
        model.setMessages({
            msg("a", "ann", utc(1, 10), false),
            msg("b", "ann", utc(1, 10, 1)),
            // 22:30 UTC is already May 2nd in the zone: a new day although the UTC date is the same.
            msg("c", "ann", utc(1, 22, 30)),
            msg("s", "srv", utc(2, 8), true),
            msg("d", "me", utc(2, 9)),
            msg("e", "bob", utc(2, 9, 5)),
        });
        auto item = [&](int row) { return model.itemAt(row); };
        QVERIFY(item(0).showDate && item(0).showSenderName && !item(0).isLastInGroup);
        // Row 1 closes its run although ann also wrote row 2: between them the local day changes,
        // from 13:01 on 1 May to 01:30 on 2 May.
        QVERIFY(!item(1).showDate && !item(1).showSenderName && item(1).isLastInGroup);
        QCOMPARE(item(1).senderName, std::nullopt);  // a group names only the first of a run
        QVERIFY(item(2).showDate);
        QCOMPARE(item(2).day, QDate(2024, 5, 2));
        QVERIFY(item(3).showSenderName && item(3).isLastInGroup);  // a system line is a run of its own
        QVERIFY(item(4).isMine && item(4).isMe && item(4).canEdit && item(4).replyLabel == QStringLiteral("You"));
        QVERIFY(item(5).showSenderName && item(5).isLastInGroup);
        QVERIFY(!item(3).canReply && !item(3).canReact);
    }

    // The two system messages come from different senders, "bot" and "bot2", yet must form one
    // run. In this conversation type only the step between a system message and an ordinary one
    // starts a new run.
    void analystRunsChangeOnlyAtSystemBorders()
    {
        ChatMessagesModel model;
        ChatMessagesModel::Context ctx;
        ctx.conversationType = QStringLiteral("AI_ANALYST");
        ctx.currentUserId = QStringLiteral("me");
        ctx.zone = kZone;
        model.setContext(ctx);
        model.setMessages({msg("q", "me", utc(1, 10)), msg("a1", "bot", utc(1, 10, 1), true),
                           msg("a2", "bot2", utc(1, 10, 2), true), msg("q2", "me", utc(1, 10, 3))});
        QVERIFY(model.itemAt(1).showSenderName && !model.itemAt(1).isLastInGroup);
        QVERIFY(!model.itemAt(2).showSenderName && model.itemAt(2).isLastInGroup);
        // The name comes from the default aiAnalystTitle of the context, not from the sender id
        // "bot".
        QCOMPARE(model.itemAt(1).senderName, std::optional<QString>(QStringLiteral("AI Analyst")));
        QVERIFY(!model.itemAt(1).isMe);
        QCOMPARE(model.itemAt(1).kind, conventions::BubbleKind::BotContent);
    }

    // The default context has no currentUserId, so sender "me" proves nothing here. The "temp_"
    // prefix of an optimistic message's id is what makes row 0 an own message.
    void withoutCurrentUserOnlyTempMessagesAreOwn()
    {
        ChatMessagesModel model;
        model.setMessages({msg("temp_1", "me", utc(1, 1)), msg("x", "me", utc(1, 2))});
        QVERIFY(model.itemAt(0).isMine);
        QVERIFY(!model.itemAt(1).isMine);
    }

    // Row 0 was sent by the current user, so there is nobody to call back. Row 1 came from ann and
    // must offer it even though its Russian text differs from the context's default
    // missedCallText.
    void missedCallsOfferCallBackOnlyWhenReceived()
    {
        ChatMessagesModel model;
        ChatMessagesModel::Context ctx;
        ctx.currentUserId = QStringLiteral("me");
        model.setContext(ctx);
        model.setMessages({msg("m1", "me", utc(1, 1), true, "Missed call"),
                           msg("m2", "ann", utc(1, 2), true, "📞 Пропущенный звонок")});
        QVERIFY(!model.itemAt(0).canCallBack);
        QVERIFY(model.itemAt(1).canCallBack);
    }

    void diffsByIdWithoutReset()
    {
        ChatMessagesModel model;
        // Checks the model on each signal it sends and reports any mismatch, such as a row count
        // that does not fit the announced insertion, as a failure of this test.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removes(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        std::vector<MessageEntity> list;
        // The modulo keeps the minute valid but breaks time order: ids 60 to 99 get 00:00 to
        // 00:39, earlier than 50 to 59. The model has to keep the order it is given and not sort
        // by time.
        for (int i = 50; i < 100; ++i)
            list.push_back(msg(QString::number(i), "ann", utc(3, 0, i % 60)));
        model.setMessages(list);
        // An older page in front.
        std::vector<MessageEntity> page;
        for (int i = 0; i < 50; ++i)
            page.push_back(msg(QString::number(i), "ann", utc(2, 0, i % 60)));
        page.insert(page.end(), list.begin(), list.end());
        // Drops the insertion of the first fill, so the count below covers the older page alone.
        inserts.clear();
        model.setMessages(page);
        QCOMPARE(inserts.size(), 1);
        // Arguments 1 and 2 of rowsInserted are the first and last new row; argument 0 is the
        // parent. Fifty older messages in front take rows 0 to 49.
        QCOMPARE(inserts.front().at(1).toInt(), 0);
        QCOMPARE(inserts.front().at(2).toInt(), 49);
        // A new message at the end.
        page.push_back(msg("new", "bob", utc(3, 5)));
        inserts.clear();
        model.setMessages(page);
        QCOMPARE(inserts.size(), 1);
        // The 50 older and 50 first messages fill rows 0 to 99, so the appended one lands on row
        // 100.
        QCOMPARE(inserts.front().at(1).toInt(), 100);
        // An edit changes one row.
        page[10].content = QStringLiteral("edited");
        // The earlier insertions may have sent dataChanged for neighbouring rows; those must not
        // count towards the edit.
        changes.clear();
        model.setMessages(page);
        // One signal is enough for new content: the run and day flags of the rows around it hang
        // on sender and time, which stay the same.
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes.front().at(0).value<QModelIndex>().row(), 10);
        // A temp copy replaced by the server's copy, and a deletion.
        page[100].id = QStringLiteral("srv-new");
        // The rename comes first because erasing row 3 shifts the newest message from index 100 to
        // 99. Both changes then reach the model in a single diff.
        page.erase(page.begin() + 3);
        model.setMessages(page);
        QCOMPARE(ids(model), [&] {
            std::vector<QString> v;
            for (const auto& m : page)
                v.push_back(m.id);
            return v;
        }());
        // The exact number of removals is left open; what is fixed is the final order of ids and
        // that rows really were removed.
        QVERIFY(removes.size() >= 1);
        // The spy was attached while the model was still empty, so this covers the first fill too.
        QCOMPARE(resets.size(), 0);
    }

    // Each change of the store is the same row change of the model, and the flags that hang on
    // the neighbours (day labels, sender runs), cached before the change, are those of the new list.
    void followsTheStoreRowByRow_data()
    {
        // Selects the store call made by the test body. The expected ranges are row numbers of the
        // model, which start from the six messages of twoDays.
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("inserted");  // "first-last" of the one insertion, or empty
        QTest::addColumn<QString>("removed");
        QTest::addColumn<int>("changedRow");  // the one row whose message changed, or -1
        QTest::newRow("new message continues my run") << "append"
                                                      << "6-6"
                                                      << "" << -1;
        // Carol's message goes between a and b, so a becomes a run of its own and b has to start a
        // new one.
        QTest::newRow("message in the middle splits ann's run") << "insert"
                                                                << "1-1"
                                                                << "" << -1;
        // Both older messages are ann's and on the same local day as a, so row a must lose its day
        // label and its place as first of the run when it moves to row 2.
        QTest::newRow("older page in front takes the day label") << "page"
                                                                 << "0-1"
                                                                 << "" << -1;
        QTest::newRow("edit by id") << "edit"
                                    << ""
                                    << "" << 2;
        // Removing bob's message at row 2 leaves a, b and d next to each other as one run of ann.
        QTest::newRow("delete joins ann's runs") << "delete"
                                                 << ""
                                                 << "2-2" << -1;
        QTest::newRow("delete the newest") << "deleteNewest"
                                           << ""
                                           << "5-5" << -1;
        // The optimistic message sits at row 6, after the six of twoDays. It must change in place:
        // an insertion or removal here would count as a failure.
        QTest::newRow("server copy settles the optimistic one") << "settle"
                                                                << ""
                                                                << "" << 6;
        // The three expectation columns are placeholders for this row. A reorder may be reported
        // as several changes, so the body compares just the outcome and the absence of a model
        // reset.
        QTest::newRow("reset to another order") << "reset"
                                                << ""
                                                << "" << -1;
    }

    // Fills the store, lets the model follow it and reads all shapes once, then makes a single
    // change in the store. Rows, contents and shapes must afterwards equal the store's list,
    // whatever signals carried the change.
    void followsTheStoreRowByRow()
    {
        QFETCH(QString, change);
        QFETCH(QString, inserted);
        QFETCH(QString, removed);
        QFETCH(int, changedRow);
        MessengerStore store;
        const QString c = QStringLiteral("c");
        std::vector<MessageEntity> start = twoDays();
        if (change == "settle")
            start.push_back(msg("temp_1", "me", utc(2, 9, 2), false, "sent"));
        store.setMessages(c, start);
        store.setMessages(QStringLiteral("other"), {msg("x", "ann", utc(1, 1))});

        ChatMessagesModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        ChatMessagesModel::Context ctx;
        ctx.conversationType = QStringLiteral("GROUP");
        ctx.currentUserId = QStringLiteral("me");
        ctx.zone = kZone;
        model.setContext(ctx);
        model.follow(store, c);
        QCOMPARE(ids(model), ids(start));
        QCOMPARE(shapes(model), freshShapes(start, ctx));  // and now cached

        // The spies start after follow has filled the model, so they hold nothing but the effects
        // of the one change.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removes(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy revisions(&model, &QAbstractItemModel::dataChanged);
        // Kept by row number, so they can be compared only where no row shifts. That holds for the
        // edit and settle cases, the two with a changedRow.
        std::vector<quint64> revisionsBefore;
        for (int row = 0; row < model.messageCount(); ++row)
            revisionsBefore.push_back(model.rowRevision(row));

        // The returned predicate copies the id, because the parameter it came from is gone by the
        // time the store calls it.
        const auto drop = [](const QString& id) { return [id](const MessageEntity& m) { return m.id == id; }; };
        if (change == "append") {
            store.appendMessage(c, msg("g", "me", utc(2, 9, 2)));
        } else if (change == "insert") {
            store.insertMessage(c, 1, msg("x", "carol", utc(1, 10)));
        } else if (change == "page") {
            std::vector<MessageEntity> page{msg("p1", "ann", utc(1, 8)), msg("p2", "ann", utc(1, 9))};
            page.insert(page.end(), start.begin(), start.end());
            store.setMessages(c, page);
        } else if (change == "edit") {
            MessageEntity edited = start[2];
            edited.content = QStringLiteral("edited");
            edited.isEdited = true;
            // The first argument is the conversation id and the second the message id; here both
            // happen to read "c".
            store.replaceMessage(c, store.messageRow(c, "c"), edited);
        } else if (change == "delete") {
            store.removeMessages(c, drop("c"));
        } else if (change == "deleteNewest") {
            store.removeMessages(c, drop("f"));
        } else if (change == "settle") {
            // The server's copy differs in id and is a minute later, with the same content. The
            // row has to be recognised by its place, since the id no longer matches.
            store.replaceMessage(c, 6, msg("s1", "me", utc(2, 9, 3), false, "sent"));
        } else {
            std::vector<MessageEntity> shuffled = start;
            // Swaps a and e, giving e, b, c, d, a, f. The local day now changes between rows 0 and
            // 1 and again between rows 4 and 5, so the day labels have to move with the order.
            std::swap(shuffled[0], shuffled[4]);
            store.setMessages(c, shuffled);
        }
        // Another conversation's change reaches nothing here.
        store.appendMessage(QStringLiteral("other"), msg("y", "ann", utc(1, 2)));

        // Taken after the last store call, as it refers to the store's own list.
        const std::vector<MessageEntity>& now = store.messages(c);
        QCOMPARE(ids(model), ids(now));
        for (int row = 0; row < model.messageCount(); ++row)
            QCOMPARE(model.messageAt(row), now[size_t(row)]);
        QCOMPARE(shapes(model), freshShapes(now, ctx));
        QCOMPARE(resets.size(), 0);
        // Turns the first recorded signal into the "first-last" form of the table, for example
        // "0-1" for the older page, and no signal into an empty string.
        auto range = [](const QSignalSpy& spy) {
            return spy.isEmpty() ? QString()
                                 : QString("%1-%2").arg(spy.front().at(1).toInt()).arg(spy.front().at(2).toInt());
        };
        if (change != "reset") {
            QCOMPARE(range(inserts), inserted);
            QCOMPARE(inserts.size(), inserted.isEmpty() ? 0 : 1);
            QCOMPARE(range(removes), removed);
            QCOMPARE(removes.size(), removed.isEmpty() ? 0 : 1);
        }
        if (changedRow >= 0) {
            // One message changed: that row is new, the others keep their painted sizes.
            for (int row = 0; row < model.messageCount(); ++row)
                QCOMPARE(model.rowRevision(row) != revisionsBefore[size_t(row)], row == changedRow);
            QCOMPARE(model.rowOfId(now[size_t(changedRow)].id), changedRow);
        }
        // Six messages and the settled one make seven: the temporary id must be gone from the
        // index, not kept beside the new one.
        if (change == "settle") {
            QCOMPARE(model.rowOfId("temp_1"), -1);
            QCOMPARE(model.messageCount(), 7);
        }
        // Vector elements lie side by side, so the distance from the first element is the row
        // number.
        for (const MessageEntity& m : now)
            QCOMPARE(model.rowOfId(m.id), int(&m - now.data()));
    }

    // A topic's room shows its own messages in the store's order, whatever else the conversation gets.
    void followsOneTopic()
    {
        MessengerStore store;
        const QString c = QStringLiteral("c");
        // Takes the message by value and hands back the changed copy, so it can wrap a call of msg
        // in place.
        auto inTopic = [](MessageEntity m, const char* topic) {
            m.topicId = QString::fromLatin1(topic);
            return m;
        };
        // Store rows and model rows differ from here on: b belongs to t2, so c is row 2 in the
        // store and row 1 in the model.
        store.setMessages(c,
                          {inTopic(msg("a", "ann", utc(1, 10)), "t1"), inTopic(msg("b", "ann", utc(1, 11)), "t2"),
                           inTopic(msg("c", "bob", utc(1, 12)), "t1")});
        ChatMessagesModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.follow(store, c, QStringLiteral("t1"));
        QCOMPARE(ids(model), (std::vector<QString>{"a", "c"}));
        store.appendMessage(c, inTopic(msg("d", "ann", utc(1, 13)), "t2"));
        // The store becomes a, b, e, c, d. Counting only t1 before store row 2 gives one message,
        // so e belongs at model row 1.
        store.insertMessage(c, 2, inTopic(msg("e", "ann", utc(1, 11, 30)), "t1"));
        store.appendMessage(c, inTopic(msg("f", "bob", utc(1, 14)), "t1"));
        QCOMPARE(ids(model), (std::vector<QString>{"a", "e", "c", "f"}));
        // Removes a message the model does not show together with one it does: b must pass
        // unnoticed and c must take model row 2 away.
        store.removeMessages(c, [](const MessageEntity& m) { return m.id == "b" || m.id == "c"; });
        QCOMPARE(ids(model), (std::vector<QString>{"a", "e", "f"}));
        // The store now holds a, e, d, f, so store row 1 is e, which is model row 1 as well.
        MessageEntity edited = store.messages(c)[1];
        edited.content = QStringLiteral("edited");
        store.replaceMessage(c, 1, edited);
        QCOMPARE(model.messageAt(1).content, QStringLiteral("edited"));
    }

    void streamingRowFollowsTheNewest()
    {
        ChatMessagesModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setMessages({msg("a", "me", utc(1, 1))});
        model.setStreamingText(QStringLiteral("thinking"));
        // One message and the streaming row. rowCount includes the streaming row, while
        // messageCount would still give 1.
        QCOMPARE(model.rowCount(), 2);
        QVERIFY(model.isStreamingRow(1));
        // The new message has to go in at row 1, in front of the streaming row, which moves on to
        // row 2.
        model.setMessages({msg("a", "me", utc(1, 1)), msg("b", "bot", utc(1, 2))});
        QCOMPARE(model.rowCount(), 3);
        QVERIFY(model.isStreamingRow(2));
        model.setStreamingText(QString());
        QCOMPARE(model.rowCount(), 2);
    }

    // "Today" is passed in as 10 May 2024, and so are the locale and the two words, so the labels
    // depend on neither the clock nor the system language. The year appears only when it differs
    // from today's.
    void dayLabels_data()
    {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QString>("label");
        QTest::newRow("today") << QDate(2024, 5, 10) << "Today";
        QTest::newRow("yesterday") << QDate(2024, 5, 9) << "Yesterday";
        QTest::newRow("this year") << QDate(2024, 3, 2) << "2 March";
        QTest::newRow("other year") << QDate(2023, 12, 31) << "31 December 2023";
    }
    void dayLabels()
    {
        QFETCH(QDate, day);
        QFETCH(QString, label);
        QCOMPARE(
            MessageBubbleDelegate::dayLabel(day, QDate(2024, 5, 10), QLocale(QLocale::English), "Today", "Yesterday"),
            label);
    }

    // The message is the current user's own. A cursor counts from the very instant of sentAt, one
    // second less does not, and the user's own cursor is ignored even when later. The isRead flag
    // is enough without a cursor.
    void readTick_data()
    {
        QTest::addColumn<QString>("cursorUser");
        QTest::addColumn<int>("cursorOffsetSeconds");
        QTest::addColumn<bool>("isRead");
        QTest::addColumn<bool>("read");
        QTest::newRow("other exactly at sentAt") << "ann" << 0 << false << true;
        QTest::newRow("other before sentAt") << "ann" << -1 << false << false;
        QTest::newRow("own cursor later") << "me" << 60 << false << false;
        QTest::newRow("flag set") << "" << 0 << true << true;
    }
    void readTick()
    {
        QFETCH(QString, cursorUser);
        QFETCH(int, cursorOffsetSeconds);
        QFETCH(bool, isRead);
        QFETCH(bool, read);
        ChatMessagesModel model;
        MessageBubbleDelegate delegate(model, nullptr);
        MessageBubbleDelegate::Environment env;
        env.currentUserId = QStringLiteral("me");
        MessageEntity m = msg("x", "me", utc(1, 12));
        m.isRead = isRead;
        // An empty name in the table stands for no cursor at all, so the last case rests on the
        // flag alone.
        if (!cursorUser.isEmpty())
            env.readCursors.push_back({cursorUser, m.sentAt.addSeconds(cursorOffsetSeconds)});
        delegate.setEnvironment(env);
        QCOMPARE(delegate.isReadByOthers(m), read);
    }

    // Applies 300 random edits to a list and hands over the whole list after each, so the diff
    // meets mixtures the other tests do not spell out.
    void fuzzModelNeverBreaks()
    {
        ChatMessagesModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // A fixed seed repeats the same sequence on each run, so a failure can be reproduced.
        QRandomGenerator rng(99);
        std::vector<MessageEntity> list;
        for (int round = 0; round < 300; ++round) {
            // The five operations are append, erase, prepend, swap and edit. An empty list gets an
            // append whatever was drawn, since the others need an element to pick.
            const int op = int(rng.bounded(5));
            if (op == 0 || list.empty()) {
                list.push_back(msg(QString::number(rng.bounded(400)), "u", utc(1, int(rng.bounded(24)))));
            } else if (op == 1) {
                list.erase(list.begin() + rng.bounded(int(list.size())));
            } else if (op == 2) {
                list.insert(list.begin(), msg(QString::number(rng.bounded(400)), "v", utc(1, 0)));
            } else if (op == 3) {
                std::swap(list[rng.bounded(int(list.size()))], list[rng.bounded(int(list.size()))]);
            } else {
                list[rng.bounded(int(list.size()))].content = QString::number(rng.generate());
            }
            // Ids are unique in a conversation's list.
            std::vector<MessageEntity> unique;
            // The first copy of an id wins. Prepending a new 7 to 5, 7 gives 7, 5, 7 and then 7,
            // 5: to the model a known id has moved to the front with another sender. An appended
            // duplicate is simply dropped.
            QSet<QString> seen;
            for (const auto& m : list)
                if (!seen.contains(m.id)) {
                    seen.insert(m.id);
                    unique.push_back(m);
                }
            list = unique;
            model.setMessages(list);
            QCOMPARE(model.messageCount(), int(list.size()));
            for (int i = 0; i < model.messageCount(); ++i) {
                QCOMPARE(model.messageAt(i), list[size_t(i)]);
                // The result is not looked at; computing the fields has to work for each row after
                // each edit.
                model.itemAt(i);
            }
        }
    }
};

QTEST_MAIN(ChatMessagesModelTest)
#include "chat_messages_model_test.moc"
