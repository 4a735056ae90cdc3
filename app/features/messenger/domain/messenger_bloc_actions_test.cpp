/*
 * Drives a messenger bloc against a local test server and checks what user actions do to three
 * things: the bloc's state, the requests and socket events the server records, and the rig's local
 * stores. Each test takes a rig from the shared fixture, adds events to the bloc and waits with
 * the QTRY_ macros wherever an answer has to come through the event loop. Checks without QTRY_
 * right after add() pin down what must change at once, before the server answers. Seeds, scripted
 * answers and journal clearing have to come before the event they are meant to affect.
 */
#include "app/core/testing/log_capture.h"
#include "app/core/testing/wait.h"
#include "app/features/messenger/testing/messenger_server_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include <set>

using namespace zorva;
using namespace zorva::testing;

// Qt Test pairs a slot ending in _data with the slot of the same name and runs the latter once per
// row. Rename both together: QFETCH aborts when its column is missing.
class MessengerBlocActionsTest : public QObject {
    Q_OBJECT

    MessengerServerFixture fx_;

    // Gives a rig signed in as fx_.me with its connection made. The caller owns it, and tests that
    // need an unconnected messenger take fx_.rig() directly.
    std::unique_ptr<MessengerRig> connected()
    {
        auto r = fx_.rig(fx_.me);
        // QVERIFY expands to a plain return on failure, which does not compile in a function that
        // returns a pointer, hence the void lambda. A failed connection is recorded, but the rig
        // is still returned and the caller runs on.
        [&] { QVERIFY(fx_.connect(*r, fx_.me)); }();
        return r;
    }

    // Creates one conversation on the server and returns its id. If the answer holds no id, the
    // result is an empty string and not a test failure, so the trouble shows up later in the
    // caller.
    QString seed(const QJsonObject& conversation)
    {
        const QJsonObject body{{"conversations", QJsonArray{conversation}}};
        return fx_.server.request("POST", "/__test__/messenger/seed", body).json().value("conversations")[0].toString();
    }

private slots:
    // A failure here makes Qt Test skip all the tests, so none of them runs without a server.
    void initTestCase() { QVERIFY2(fx_.start(), qPrintable(fx_.server.errorString())); }

    // Runs before each test and each data row. Exact counts, such as one call to /calendar/invites
    // per row, hold only if no earlier row's requests are still in the journal.
    void init() { QVERIFY(fx_.reset()); }

    // The expected badge is the number found in the answer less the number already seen, with 0 as
    // the floor. Calls and invitations are worked out separately, so a bad answer for one leaves
    // the other's count right.
    void badgeCountsCoverTheFirstPageAndNeverGoBelowZero_data()
    {
        QTest::addColumn<QJsonValue>("calls");    // a JSON value scripted as the answer, or an int of missed calls
        QTest::addColumn<QJsonValue>("invites");  // likewise for the invitations
        QTest::addColumn<QString>("seenCalls");
        QTest::addColumn<QString>("seenInvites");
        QTest::addColumn<int>("missed");
        QTest::addColumn<int>("pending");
        QTest::newRow("plain counts") << QJsonValue(3) << QJsonValue(2) << ""
                                      << "" << 3 << 2;
        // Calls: 3 - 5 = -2, shown as 0. Invitations: 2 - 1 = 1.
        QTest::newRow("seen more than there are") << QJsonValue(3) << QJsonValue(2) << "5"
                                                  << "1" << 0 << 1;
        // "lots" is not a number, so nothing counts as seen and all 3 missed calls remain.
        QTest::newRow("unreadable counter reads as 0") << QJsonValue(3) << QJsonValue(0) << "lots"
                                                       << "" << 3 << 0;
        QTest::newRow("history is an object") << QJsonValue(QJsonObject{{"items", QJsonArray{}}}) << QJsonValue(2) << ""
                                              << "" << 0 << 2;
        QTest::newRow("null lists count as empty") << QJsonValue(QJsonValue::Null) << QJsonValue(QJsonValue::Null) << ""
                                                   << "" << 0 << 0;
        // One bad entry spoils the whole list: the good missed call beside the 7 is not counted
        // either, giving 0 and not 1.
        QTest::newRow("an entry that is not an object")
            << QJsonValue(QJsonArray{QJsonObject{{"isMissed", true}}, 7}) << QJsonValue(1) << ""
            << "" << 0 << 1;
        // Of the two calls one is missed, giving 1. Of the three invitations the PENDING one and
        // the one without a status count and the ACCEPTED one does not, giving 2.
        QTest::newRow("only pending or status-less invitations")
            << QJsonValue(QJsonArray{QJsonObject{{"isMissed", true}}, QJsonObject{{"isMissed", false}}})
            << QJsonValue(
                   QJsonArray{QJsonObject{{"status", "PENDING"}}, QJsonObject{}, QJsonObject{{"status", "ACCEPTED"}}})
            << ""
            << "" << 1 << 2;
    }

    void badgeCountsCoverTheFirstPageAndNeverGoBelowZero()
    {
        QFETCH(QJsonValue, calls);
        QFETCH(QJsonValue, invites);
        QFETCH(QString, seenCalls);
        QFETCH(QString, seenInvites);
        QFETCH(int, missed);
        QFETCH(int, pending);
        QJsonObject seeded{{"userId", fx_.me.userId}};
        // A JSON number goes into the seed, so the server answers from its own records. Everything
        // else is scripted as the raw body of the next GET, which is how malformed answers get in.
        if (calls.isDouble())
            seeded.insert("missedCalls", calls.toInt());
        else
            fx_.server.scriptAnswer("/voice/call-history", 200, calls, 1, "GET");
        if (invites.isDouble())
            seeded.insert("pendingInvites", invites.toInt());
        else
            fx_.server.scriptAnswer("/calendar/invites", 200, invites, 1, "GET");
        QCOMPARE(fx_.server.request("POST", "/__test__/badges", seeded).status, 200);
        auto r = fx_.rig(fx_.me);
        // An empty column leaves the key out of the store altogether, so those rows cover a user
        // with no stored counter, not one with an empty text.
        if (!seenCalls.isEmpty())
            r->secureStore.entries.insert("seen_missed_calls", seenCalls);
        if (!seenInvites.isEmpty())
            r->secureStore.entries.insert("seen_calendar_invites", seenInvites);
        r->bloc->add(LoadBadgeCounts{});
        // Several rows expect 0, which the state may hold before the load has done anything.
        // Waiting for this request first makes sure that the load is under way.
        QTRY_COMPARE(fx_.httpCalls("/calendar/invites").size(), 1);
        QTRY_COMPARE(r->bloc->state().missedCallsCount, missed);
        QTRY_COMPARE(r->bloc->state().pendingCalendarInvites, pending);
        // The whole query string is compared, so another page, another limit or another order of
        // the two fails here.
        const QJsonObject query = fx_.server.journal("/voice/call-history").first().toObject();
        QCOMPARE(query.value("query").toString(), QStringLiteral("page=0&limit=50"));
    }

    // Without the seen counter the right badge cannot be known: the 4 missed calls on the server
    // must not show as 4 new ones, and the count stays at 0.
    void badgeCountsStayWhenTheSecureStoreFails()
    {
        fx_.server.request("POST", "/__test__/badges", QJsonObject{{"userId", fx_.me.userId}, {"missedCalls", 4}});
        auto r = fx_.rig(fx_.me);
        r->secureStore.failReads = true;
        r->bloc->add(LoadBadgeCounts{});
        QTRY_COMPARE(fx_.httpCalls("/calendar/invites").size(), 1);
        // That nothing happens cannot be awaited with QTRY_. The journal shows that the request
        // arrived, not that its answer was handled, so the answer gets a moment to do harm.
        QTest::qWait(50);
        QCOMPARE(r->bloc->state().missedCallsCount, 0);
    }

    // No LoadBadgeCounts comes first, so the 4 that is stored as seen has to be fetched from the
    // server by the update itself.
    void updateBadgeCountsStoresWhatWasSeen()
    {
        fx_.server.request("POST", "/__test__/badges",
                           QJsonObject{{"userId", fx_.me.userId}, {"missedCalls", 4}, {"pendingInvites", 2}});
        auto r = fx_.rig(fx_.me);
        // The first value is for calls, the second for invitations. nullopt leaves the invitations
        // alone, so no counter is written for them.
        r->bloc->add(UpdateBadgeCounts{0, std::nullopt});
        QTRY_COMPARE(r->secureStore.entries.value("seen_missed_calls"), QStringLiteral("4"));
        QVERIFY(!r->secureStore.entries.contains("seen_calendar_invites"));
        QCOMPARE(r->bloc->state().missedCallsCount, 0);
        // Loading again proves that the stored counter is used: 4 - 4 = 0 calls, while the 2
        // invitations, with nothing stored as seen, all count.
        r->bloc->add(LoadBadgeCounts{});
        QTRY_COMPARE(r->bloc->state().pendingCalendarInvites, 2);
        QCOMPARE(r->bloc->state().missedCallsCount, 0);
    }

    void searchNeedsTwoCharacters_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("requests");
        QTest::newRow("one character: cleared, no request") << "o" << 0;
        QTest::newRow("two characters: searched") << "ol" << 1;
    }

    void searchNeedsTwoCharacters()
    {
        QFETCH(QString, query);
        QFETCH(int, requests);
        fx_.otherUser("olga");
        auto r = fx_.rig(fx_.me);
        // Fills the results first; otherwise the one-character row would find an empty list
        // whether or not the query cleared it.
        r->bloc->add(SearchUsers{"olga"});
        QTRY_VERIFY(!r->bloc->state().searchResults.empty());
        // Drops the search just made, so that the count at the end covers the second query alone.
        fx_.server.clearJournal();
        r->bloc->add(SearchUsers{query});
        if (requests == 0) {
            // Checked without waiting: a query that is too short is settled inside add() and
            // leaves no loading mark behind.
            QVERIFY(r->bloc->state().searchResults.empty());
            QVERIFY(!r->bloc->state().isLoading);
        } else {
            QTRY_VERIFY(!r->bloc->state().isLoading);
            // The first search also left one result, so the size alone does not show that a new
            // search ran. The request count below does.
            QCOMPARE(r->bloc->state().searchResults.size(), size_t(1));
        }
        QCOMPARE(fx_.httpCalls("/messenger/users/search").size(), requests);
    }

    // The result of "olga" must outlive the failed "olg" search: the user gets an error beside the
    // old list, not an empty list.
    void searchFailureKeepsTheOldResults()
    {
        fx_.otherUser("olga");
        auto r = fx_.rig(fx_.me);
        r->bloc->add(SearchUsers{"olga"});
        QTRY_VERIFY(!r->bloc->state().searchResults.empty());
        fx_.server.scriptAnswer("/messenger/users/search", 500, QJsonObject{{"message", "Search is down"}});
        r->bloc->add(SearchUsers{"olg"});
        QTRY_VERIFY(r->bloc->state().error.has_value());
        // The kind of failure, never the server's sentence.
        QCOMPARE(*r->bloc->state().error, QStringLiteral("error.general"));
        QVERIFY(!r->bloc->state().isLoading);
        QCOMPARE(r->bloc->state().searchResults.size(), size_t(1));
    }

    // Repeated ids are dropped and the first position is kept: olga, oleg, olga becomes olga,
    // oleg.
    void searchListsEachUserOnce()
    {
        const QJsonObject olga{{"id", "u-olga"}, {"username", "olga"}, {"email", "olga@x.io"}};
        const QJsonObject oleg{{"id", "u-oleg"}, {"username", "oleg"}, {"email", "oleg@x.io"}};
        fx_.server.scriptAnswer("/messenger/users/search", 200, QJsonArray{olga, oleg, olga}, 1, "GET");
        auto r = fx_.rig(fx_.me);
        r->bloc->add(SearchUsers{"ol"});
        QTRY_VERIFY(!r->bloc->state().searchResults.empty());
        // The ids are compared as a list, so a changed order fails as well as a duplicate.
        QStringList ids;
        for (const UserSearchEntity& user : r->bloc->state().searchResults)
            ids << user.id;
        QCOMPARE(ids, (QStringList{"u-olga", "u-oleg"}));
    }

    void muteSendsTheDurationAndStoresTheAnsweredEnd_data()
    {
        QTest::addColumn<int>("minutes");  // 0: forever
        QTest::addColumn<QJsonObject>("body");
        QTest::newRow("one hour") << 60 << QJsonObject{{"duration", 60}};
        QTest::newRow("eight hours") << 480 << QJsonObject{{"duration", 480}};
        QTest::newRow("two days") << 2880 << QJsonObject{{"duration", 2880}};
        // Muting forever sends an empty body, with no duration key at all, not a 0.
        QTest::newRow("forever") << 0 << QJsonObject{};
    }

    void muteSendsTheDurationAndStoresTheAnsweredEnd()
    {
        QFETCH(int, minutes);
        QFETCH(QJsonObject, body);
        const QString c = seed(QJsonObject{{"participantIds", QJsonArray{fx_.me.userId, fx_.otherUser()}}});
        auto r = fx_.rig(fx_.me);
        // The mute flag is read from the conversation's row, so the list has to be loaded before
        // the mute is added.
        r->bloc->add(LoadConversations{});
        QTRY_COMPARE(r->bloc->conversations().size(), size_t(1));
        r->bloc->add(MuteConversation{c, minutes ? std::optional<int>(minutes) : std::nullopt});
        QTRY_VERIFY(r->bloc->conversations().front().isMuted);
        // This refers into the bloc's own list and is used at once. Later events may replace the
        // row, so the checks after the unmute ask for front() again.
        const ConversationEntity& muted = r->bloc->conversations().front();
        // A limited mute has an end and an endless one has none: 60 gives a value, 0 gives
        // nullopt.
        QCOMPARE(muted.mutedUntil.has_value(), minutes != 0);
        const QJsonArray sent = fx_.server.journal("/messenger/conversations/" + c + "/mute");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().toObject().value("body").toObject(), body);

        // Unmuting has to clear the end as well as the flag, or a one-hour mute would leave its
        // old end time on the row.
        r->bloc->add(UnmuteConversation{c});
        QTRY_VERIFY(!r->bloc->conversations().front().isMuted);
        QVERIFY(!r->bloc->conversations().front().mutedUntil);
    }

    // The status is 200, but "soon" cannot be read as a time. The row stays unmuted, and the
    // failure is not taken for a mute without an end.
    void aMuteAnswerThatIsNotADateChangesNothing()
    {
        const QString c = seed(QJsonObject{{"participantIds", QJsonArray{fx_.me.userId, fx_.otherUser()}}});
        fx_.server.scriptAnswer("/messenger/conversations/" + c + "/mute", 200, QJsonObject{{"mutedUntil", "soon"}}, 1,
                                "POST");
        auto r = fx_.rig(fx_.me);
        r->bloc->add(LoadConversations{});
        QTRY_COMPARE(r->bloc->conversations().size(), size_t(1));
        r->bloc->add(MuteConversation{c, 60});
        QTRY_COMPARE(fx_.server.journal("/messenger/conversations/" + c + "/mute").size(), 1);
        // The journal has the request before the bloc has handled the answer, so the check waits a
        // little for a wrong change to appear.
        QTest::qWait(50);
        QVERIFY(!r->bloc->conversations().front().isMuted);
    }

    void editAndReactionChangeOnlyLoadedMessages()
    {
        auto r = connected();
        MessageEntity m;
        m.id = "m1";
        m.conversationId = "c1";
        m.senderId = "u2";
        m.content = "old";
        m.sentAt = fx_.clock.now();
        // Carried only to be compared after the edit: changing the text must keep the message's
        // other data.
        m.metadata = QJsonObject{{"k", 1}};
        r->bloc->add(MessageReceived{m});
        QCOMPARE(r->bloc->messages("c1").size(), size_t(1));

        r->bloc->add(EditMessage{"c1", "m1", "new"});
        // An edit of a message that is not loaded adds no row here but still goes to the server,
        // which is why two edit_message events are expected below.
        r->bloc->add(EditMessage{"c1", "not-loaded", "x"});
        const MessageEntity& edited = r->bloc->messages("c1").front();
        QCOMPARE(edited.content, QStringLiteral("new"));
        QVERIFY(edited.isEdited);
        QCOMPARE(edited.metadata, m.metadata);
        QTRY_COMPARE(socketEvents(fx_.server, "edit_message").size(), 2);

        // A full copy of the state is compared, so a reaction to an unloaded message may not even
        // raise a revision number.
        const auto before = r->bloc->state();
        r->bloc->add(ReactionUpdated{"not-loaded", "c1", {QJsonObject{{"emoji", "👍"}, {"userId", "u2"}}}});
        QCOMPARE(r->bloc->state(), before);
        // Goes in through the repository's signal and not through add(), so the reading of the
        // JSON payload is covered too.
        emit r->repo.reactionUpdatedStream(
            QJsonObject{{"messageId", "m1"},
                        {"conversationId", "c1"},
                        {"reactions", QJsonArray{QJsonObject{{"emoji", "👍"}, {"userId", "u2"}}}}});
        QCOMPARE(r->bloc->messages("c1").front().reactions, (std::vector<MessageReaction>{{"👍", "u2"}}));

        // The user's own reaction shows at once, as the server will apply it.
        r->bloc->add(ReactToMessage{"c1", "m1", "🔥"});
        QCOMPARE(r->bloc->messages("c1").front().reactions,
                 (std::vector<MessageReaction>{{"👍", "u2"}, {"🔥", *r->bloc->state().currentUserId}}));
        QTRY_COMPARE(socketEvents(fx_.server, "react_message").size(), 1);
    }

    // The server refuses an edit of another's message: the text shown at once goes back to what the
    // server keeps, and the edit leaves the queue.
    void aRefusedEditShowsTheServersTextAgain()
    {
        const QString other = fx_.otherUser();
        const QString c = seedConversation(fx_.server, {fx_.me.userId, other}, 1, other);
        auto r = connected();
        r->bloc->add(OpenConversation{c, std::nullopt});
        QTRY_COMPARE(r->bloc->messages(c).size(), size_t(1));
        // The id and the text are copied before the edit, because the row they come from is about
        // to change.
        const QString id = r->bloc->messages(c).front().id;
        const QString original = r->bloc->messages(c).front().content;

        r->bloc->add(EditMessage{c, id, "not mine to change"});
        // Must stay a plain QCOMPARE directly after add(): once the event loop turns, the refusal
        // can arrive and put the old text back.
        QCOMPARE(r->bloc->messages(c).front().content, QStringLiteral("not mine to change"));
        QTRY_COMPARE(r->bloc->messages(c).front().content, original);
        QVERIFY(!r->bloc->messages(c).front().isEdited);
        QVERIFY(r->actions.isEmpty());
        QVERIFY(r->bloc->state().awaitingMessageIds.empty());
    }

    void deleteRemovesEveryCopyAndSendsTheScope_data()
    {
        QTest::addColumn<bool>("forAll");
        QTest::addColumn<QString>("scope");
        QTest::newRow("for everyone") << true << "all";
        QTest::newRow("for me") << false << "self";
    }

    void deleteRemovesEveryCopyAndSendsTheScope()
    {
        QFETCH(bool, forAll);
        QFETCH(QString, scope);
        auto r = connected();
        MessageEntity m;
        m.id = "m1";
        m.conversationId = "c1";
        m.senderId = "u2";
        m.sentAt = fx_.clock.now();
        r->bloc->add(MessageReceived{m});
        // Removes the requests made while connecting, which would otherwise satisfy the wait for a
        // conversation list request at the end.
        fx_.server.clearJournal();
        r->bloc->add(DeleteMessage{"c1", "m1", forAll});
        // The row goes at once, without waiting for the server to confirm the deletion.
        QVERIFY(r->bloc->messages("c1").empty());
        QTRY_COMPARE(socketEvents(fx_.server, "delete_message").size(), 1);
        QCOMPARE(socketEvents(fx_.server, "delete_message").first().value("scope").toString(), scope);
        QTRY_VERIFY(!fx_.httpCalls("GET /messenger/conversations").isEmpty());
    }

    void aForwardMadeOfflineIsKeptAndSentOnConnect()
    {
        const QString c = seed(QJsonObject{{"participantIds", QJsonArray{fx_.me.userId, fx_.otherUser()}}});
        // Left unconnected on purpose, so that the forward has to wait in the pending store.
        auto r = fx_.rig(fx_.me);
        MessageEntity original;
        original.id = "m1";
        original.conversationId = "elsewhere";
        original.senderId = "u2";
        original.senderName = "Anna Smirnova";
        original.content = "look at this";
        original.sentAt = fx_.clock.now();
        original.fileUrl = "https://files/x.png";
        original.fileName = "x.png";
        original.fileSize = 12;
        original.fileType = "image";
        original.topicId = "t1";
        // The forward shows in the target chat at once under a temporary id, and the same message
        // is kept as one pending record.
        r->bloc->add(ForwardMessage{original, c});
        QCOMPARE(r->bloc->messages(c).size(), size_t(1));
        QVERIFY(r->bloc->messages(c).front().id.startsWith("temp_"));
        // The copy names its first author, from the start and after it went to the server.
        QCOMPARE(r->bloc->messages(c).front().forwardedFromName, std::optional<QString>("Anna Smirnova"));
        QCOMPARE(r->pending.getAll().size(), 1);
        // isNull() is false for a missing key, so the record holds topicId as an explicit null.
        // The source's "t1" is not carried into the target chat, and the event sent later omits
        // the key.
        QVERIFY(r->pending.getAll().first().value("topicId").isNull());

        r->bloc->add(ConnectMessenger{fx_.me.userId});
        QTRY_COMPARE(socketEvents(fx_.server, "message").size(), 1);
        const QJsonObject sent = socketEvents(fx_.server, "message").first();
        QCOMPARE(sent.value("conversationId").toString(), c);
        QCOMPARE(sent.value("fileName").toString(), QStringLiteral("x.png"));
        QVERIFY(!sent.contains("topicId"));
        QCOMPARE(sent.value("forwardedFromId").toString(), QStringLiteral("u2"));
        QCOMPARE(sent.value("forwardedFromName").toString(), QStringLiteral("Anna Smirnova"));
        // The record leaves the pending store and the row trades its temporary id for the server's
        // once the message is settled. A record left behind could be sent again.
        QTRY_VERIFY(r->pending.getAll().isEmpty());
        QTRY_VERIFY(!r->bloc->messages(c).front().id.startsWith("temp_"));
        QCOMPARE(r->bloc->messages(c).front().forwardedFromName, std::optional<QString>("Anna Smirnova"));

        // A forward of a forward keeps the first author.
        MessageEntity again = r->bloc->messages(c).front();
        // The copy was sent by the signed-in user, yet forwardedFromId must still be u2: an author
        // already named on the message wins over its sender.
        r->bloc->add(ForwardMessage{again, c});
        QTRY_COMPARE(socketEvents(fx_.server, "message").size(), 2);
        QCOMPARE(socketEvents(fx_.server, "message").last().value("forwardedFromId").toString(), QStringLiteral("u2"));
    }

    // A message the server refuses for its conversation (here one the user is not in) is failed in
    // its own chat: no socket error for any room, not kept to go again at the next start, sent
    // again under its own id only when the user asks, deleted without a word to the server.
    void aRefusedMessageFailsInItsOwnChatAndGoesOnlyWhenAsked_data()
    {
        QTest::addColumn<bool>("forward");
        QTest::newRow("written") << false;
        QTest::newRow("forwarded") << true;
    }

    void aRefusedMessageFailsInItsOwnChatAndGoesOnlyWhenAsked()
    {
        QFETCH(bool, forward);
        const QString other = fx_.otherUser();
        const QString mine = seed(QJsonObject{{"participantIds", QJsonArray{fx_.me.userId, other}}});
        // The group's one member is the other user, so the server refuses what the signed-in user
        // sends there.
        const QString g =
            seed(QJsonObject{{"type", "GROUP"}, {"name", "Theirs"}, {"members", QJsonObject{{other, "OWNER"}}}});
        auto r = connected();
        if (forward) {
            MessageEntity original;
            original.id = "m1";
            original.conversationId = mine;
            original.senderId = other;
            original.content = "hello";
            original.sentAt = fx_.clock.now();
            r->bloc->add(ForwardMessage{original, g});
        } else {
            r->bloc->add(SendMessage{g, "hello"});
        }
        // Two messages are refused so that each can take its own way afterwards: "bye" is deleted
        // and "hello" is sent again.
        r->bloc->add(SendMessage{g, "bye"});
        QCOMPARE(r->bloc->messages(g).size(), size_t(2));
        const QString hello = r->bloc->messages(g).front().id;
        const QString bye = r->bloc->messages(g).back().id;
        QTRY_COMPARE(r->bloc->state().failedMessageIds, (std::set<QString>{hello, bye}));
        QVERIFY(!r->bloc->state().socketError);
        QVERIFY(r->bloc->messages(mine).empty());
        // A refused message leaves the pending store but keeps its row and its failed mark. If its
        // record stayed, the next start would send it again.
        QVERIFY(r->pending.getAll().isEmpty());
        QVERIFY(!r->bloc->inFlightTempIds().contains(hello));
        QCOMPARE(socketEvents(fx_.server, "message").size(), 2);

        // The next start over the same boxes has nothing to send.
        auto next = connected();
        QTest::qWait(200);
        QCOMPARE(socketEvents(fx_.server, "message").size(), 2);
        // The second rig works over the same stored boxes, so it is destroyed before the first one
        // goes on.
        next.reset();

        // Deleted: gone here, nothing asked of the server.
        r->bloc->add(DeleteMessage{g, bye, false});
        QTRY_COMPARE(r->bloc->messages(g).size(), size_t(1));
        // Deleting a failed message takes its id out of the failed set too, and the other failure
        // stays marked.
        QCOMPARE(r->bloc->state().failedMessageIds, std::set<QString>{hello});
        QTest::qWait(100);
        QVERIFY(socketEvents(fx_.server, "delete_message").isEmpty());

        // Once the user is let in, sending it again goes under the same id and settles it.
        const DevServer::Tokens owner = fx_.server.mintTokens(other);
        // The request carries the owner's token, since the signed-in user is not yet a member of
        // the group.
        QCOMPARE(fx_.server
                     .request("POST", "/messenger/conversations/" + g + "/members",
                              QJsonObject{{"userIds", QJsonArray{fx_.me.userId}}},
                              {{"Authorization", "Bearer " + owner.accessToken.toUtf8()}})
                     .status,
                 200);
        r->bloc->add(RetryMessage{g, hello});
        // Two refused sends plus the retry make three. Reusing the temporary id lets the server's
        // copy be matched to the row already shown.
        QTRY_COMPARE(socketEvents(fx_.server, "message").size(), 3);
        QCOMPARE(socketEvents(fx_.server, "message").back().value("clientTempId").toString(), hello);
        QVERIFY(r->bloc->state().failedMessageIds.empty());
        QTRY_VERIFY(r->pending.getAll().isEmpty());
        // Opening the chat brings in the server's history, which must join the retried row: one
        // message under a server id, not a temporary copy beside it.
        r->bloc->add(OpenConversation{g});
        QTRY_VERIFY(r->bloc->messages(g).size() == 1 && !r->bloc->messages(g).front().id.startsWith("temp_"));
        QCOMPARE(r->bloc->messages(g).front().content, QStringLiteral("hello"));
    }

    void directChatsReportNewConversationOrError()
    {
        const QString other = fx_.otherUser();
        auto r = fx_.rig(fx_.me);
        r->bloc->add(StartConversationWith{other});
        // The loading mark is set inside add(), before an answer can have come.
        QVERIFY(r->bloc->state().isLoading);
        QTRY_VERIFY(r->bloc->state().newConversationId.has_value());
        // The list reload that follows shows its own loading; the next request waits for its end,
        // or the reload's answer would clear that request's error.
        QTRY_VERIFY(!r->bloc->state().isLoading);
        r->bloc->add(ClearNewConversation{});
        QVERIFY(!r->bloc->state().newConversationId);

        // A direct chat with oneself is the case that fails: it has to end in an error with the
        // loading mark cleared.
        r->bloc->add(StartConversationWith{fx_.me.userId});
        QTRY_VERIFY(r->bloc->state().error.has_value());
        QVERIFY(!r->bloc->state().isLoading);
    }
};

// Runs on a QCoreApplication, which gives an event loop without a display. The .moc include below
// is needed because the Q_OBJECT class is defined in a .cpp.
QTEST_GUILESS_MAIN(MessengerBlocActionsTest)
#include "messenger_bloc_actions_test.moc"
