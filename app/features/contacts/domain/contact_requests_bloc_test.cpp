/*
 * Drives the contact requests' holder with events and checks the state it reaches against a dev
 * server, whose answers are either scripted for a path or its own. A test takes a rig from the
 * shared fixture, adds events to the rig's holder and reads the state back. What needs an HTTP
 * answer or the socket is awaited with the QTRY_ macros, while what the holder must do at once is
 * compared directly, so swapping one macro for the other changes what is being tested.
 */
#include "app/features/messenger/testing/messenger_server_fixture.h"

#include <QJsonArray>
#include <QTest>

using namespace zorva;
using namespace zorva::testing;

namespace {

// With no status passed the key is left out altogether, not set to null. The tests below expect
// such a row to count as pending.
QJsonObject request(const QString& id, const QJsonValue& status = QJsonValue::Undefined)
{
    QJsonObject r{{"id", id}};
    if (!status.isUndefined())
        r.insert("status", status);
    return r;
}

// Keeps the list's order, so comparing ids checks positions as well as membership.
QStringList idsOf(const QList<QJsonObject>& requests)
{
    QStringList ids;
    for (const QJsonObject& r : requests)
        ids << r.value("id").toString();
    return ids;
}

}  // namespace

// The contact requests' holder over the dev server, linked to the messenger as in the
// application: sending, answering and hearing requests, and the chats they lead to.
class ContactRequestsBlocTest : public QObject {
    Q_OBJECT

    MessengerServerFixture fx_;

    std::unique_ptr<MessengerRig> connected()
    {
        auto r = fx_.rig(fx_.me);
        // QVERIFY leaves by a plain return, which a function with a result can't contain, hence
        // the void lambda called on the spot. A failed connect is recorded, but the rig is still
        // returned and the calling test runs on.
        [&] { QVERIFY(fx_.connect(*r, fx_.me)); }();
        return r;
    }

private slots:
    void initTestCase() { QVERIFY2(fx_.start(), qPrintable(fx_.server.errorString())); }

    // Qt Test runs this before each data row, not just once for each test function.
    void init() { QVERIFY(fx_.reset()); }

    void contactRequestRefusalsOpenTheChatOnlyForTheExactWords_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("opensChat");
        QTest::newRow("Already contacts") << "Already contacts" << true;
        QTest::newRow("already sent") << "Contact request already sent" << true;
        QTest::newRow("capitalised: an error") << "Already Sent" << false;
        QTest::newRow("lower-case contacts: an error") << "already contacts" << false;
        QTest::newRow("anything else") << "Unknown user" << false;
    }

    void contactRequestRefusalsOpenTheChatOnlyForTheExactWords()
    {
        QFETCH(QString, message);
        QFETCH(bool, opensChat);
        const QString other = fx_.otherUser();
        fx_.server.scriptAnswer("/messenger/contacts/request", 409, QJsonObject{{"message", message}}, 1, "POST");
        auto r = fx_.rig(fx_.me);
        r->requests->add(SendContactRequest{other});
        if (opensChat) {
            // The chat shows up in the messenger's state, not in the requests' one: the holder
            // only signals conversationWanted, and the link turns that into StartConversationWith.
            QTRY_VERIFY(r->bloc->state().newConversationId.has_value());
            QVERIFY(!r->requests->state().error);
        } else {
            // Told as the kind of failure, not in the server's words.
            QTRY_COMPARE(r->requests->state().error.value_or(QString()), QStringLiteral("error.general"));
            // Looked at only after the error has arrived. Before that the refusal might not have
            // been handled yet, and a missing chat would prove nothing.
            QVERIFY(!r->bloc->state().newConversationId);
        }
        QVERIFY(!r->requests->state().contactRequestSent);
    }

    void contactRequestsTravelBetweenTwoUsers()
    {
        const DevServer::Tokens other = fx_.server.mintTokens({}, QJsonObject{{"username", "olga"}});
        auto a = connected();
        MessengerRig b(fx_.server.baseUrl().toString(), fx_.clock, fx_.boxes);
        b.signIn(other.accessToken, other.refreshToken);
        // An older request from a third user shows when the receiver's list load after connecting
        // has been answered; an answer still on its way would replace the pushed request.
        const DevServer::Tokens third = fx_.server.mintTokens({}, QJsonObject{{"username", "third"}});
        QCOMPARE(fx_.server
                     .request("POST", "/messenger/contacts/request", QJsonObject{{"receiverId", other.userId}},
                              {{"Authorization", "Bearer " + third.accessToken.toUtf8()}})
                     .status,
                 201);
        b.bloc->add(ConnectMessenger{other.userId});
        QTRY_VERIFY(b.repo.isSocketConnected());
        QTRY_COMPARE(b.requests->state().contactRequests.size(), 1);

        a->requests->add(SendContactRequest{other.userId});
        // The mark is the receiver's id rather than a flag, so it also tells whom the request went
        // to.
        QTRY_COMPARE(a->requests->state().contactRequestSent, std::optional<QString>(other.userId));
        // The receiver hears of it at once, first in the list.
        QTRY_COMPARE(b.requests->state().contactRequests.size(), 2);
        QCOMPARE(b.requests->state().pendingContactRequests, 2);
        const QString requestId = b.requests->state().contactRequests.first().value("id").toString();
        QCOMPARE(b.requests->state().contactRequests.first().value("senderId").toString(), fx_.me.userId);

        b.requests->add(AcceptContactRequest{requestId});
        // Compared without waiting: accepting takes the row out before the server has answered,
        // which leaves the third user's request alone in the list, still pending.
        QCOMPARE(b.requests->state().contactRequests.size(), 1);
        QCOMPARE(b.requests->state().pendingContactRequests, 1);
        QTRY_VERIFY(b.requests->state().newConversationId.has_value());
        // The conversation it opened comes into the receiver's list.
        QTRY_COMPARE(b.bloc->conversations().size(), size_t(1));
        QCOMPARE(b.bloc->conversations().front().id, *b.requests->state().newConversationId);
        // The sender's acceptance event reloads its lists and clears the sent mark.
        QTRY_VERIFY(!a->requests->state().contactRequestSent);
        QTRY_VERIFY(!fx_.httpCalls("GET /messenger/contacts/requests/sent").isEmpty());

        // A second request between contacts lands in the direct chat.
        a->requests->add(SendContactRequest{other.userId});
        // This id is on the sender's messenger state, reached through the refusal and the link,
        // while the receiver's came from the answer to the acceptance. Both must name the same
        // conversation.
        QTRY_COMPARE(a->bloc->state().newConversationId, b.requests->state().newConversationId);
    }

    // The "left" column holds the ids expected once the answer is in: a success leaves r1 and r3,
    // and a failure must put r2 back between them, not at either end.
    void answeringARequestRemovesItAndAFailurePutsItBack_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::addColumn<int>("status");
        QTest::addColumn<QJsonValue>("answer");
        QTest::addColumn<QString>("newConversationId");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("accepted with a conversation")
            << true << 200 << QJsonValue(QJsonObject{{"conversationId", "c9"}}) << "c9" << QStringList{"r1", "r3"};
        QTest::newRow("accepted without a conversation")
            << true << 200 << QJsonValue(QJsonObject{{"status", "ACCEPTED"}}) << "" << QStringList{"r1", "r3"};
        QTest::newRow("accept refused: back in place")
            << true << 500 << QJsonValue(QJsonObject{{"message", "Try later"}}) << "" << QStringList{"r1", "r2", "r3"};
        QTest::newRow("rejected") << false << 200 << QJsonValue(QJsonObject{}) << "" << QStringList{"r1", "r3"};
        QTest::newRow("reject refused: back in place")
            << false << 500 << QJsonValue(QJsonObject{{"message", "Try later"}}) << "" << QStringList{"r1", "r2", "r3"};
    }

    void answeringARequestRemovesItAndAFailurePutsItBack()
    {
        QFETCH(bool, accept);
        QFETCH(int, status);
        QFETCH(QJsonValue, answer);
        QFETCH(QString, newConversationId);
        QFETCH(QStringList, left);
        const QString path = QStringLiteral("/messenger/contacts/requests/r2/") + (accept ? "accept" : "reject");
        fx_.server.scriptAnswer(path, status, answer, 1, "PATCH");
        auto r = fx_.rig(fx_.me);
        // Each received request goes to the front, so adding r3, r2, r1 gives r1, r2, r3. That
        // puts r2 in the middle, where a wrong place after a failure would show.
        for (const char* id : {"r3", "r2", "r1"})
            r->requests->add(ContactRequestReceived{request(id)});
        QCOMPARE(r->requests->state().pendingContactRequests, 3);
        if (accept)
            r->requests->add(AcceptContactRequest{"r2"});
        else
            r->requests->add(RejectContactRequest{"r2"});
        // The event loop hasn't run since the event was added, so even in the failing rows r2 must
        // be gone at this point.
        QCOMPARE(idsOf(r->requests->state().contactRequests), (QStringList{"r1", "r3"}));
        // In the successful rows the list already equals "left" before any answer, so the next
        // check alone would pass without a request. Waiting for the recorded call proves that one
        // was made.
        QTRY_COMPARE(fx_.httpCalls(path).size(), 1);
        QTRY_COMPARE(idsOf(r->requests->state().contactRequests), left);
        QCOMPARE(r->requests->state().pendingContactRequests, int(left.size()));
        // The row with c9 waits here for the id from the answer; the others expect none, which an
        // unset id meets at once.
        QTRY_COMPARE(r->requests->state().newConversationId.value_or(QString()), newConversationId);
        QCOMPARE(r->requests->state().error.has_value(), status != 200);
    }

    void aReceivedRequestGoesFirstWithoutDuplicate()
    {
        auto r = fx_.rig(fx_.me);
        for (const char* id : {"r3", "r2", "r1"})
            r->requests->add(ContactRequestReceived{request(id)});
        // r3 is last of three at this point. Hearing it again must move it to the front and
        // replace its contents, turning r1, r2, r3 into r3, r1, r2.
        QJsonObject updated = request("r3", "PENDING");
        updated.insert("note", "again");
        r->requests->add(ContactRequestReceived{updated});
        QCOMPARE(idsOf(r->requests->state().contactRequests), (QStringList{"r3", "r1", "r2"}));
        QCOMPARE(r->requests->state().contactRequests.first().value("note").toString(), QStringLiteral("again"));
        QCOMPARE(r->requests->state().pendingContactRequests, 3);
        // Only requests still waiting count.
        r->requests->add(ContactRequestReceived{request("q1", "ACCEPTED")});
        // The accepted request still joins the list, which grows to 4, while the pending count
        // stays at 3.
        QCOMPARE(r->requests->state().contactRequests.size(), 4);
        QCOMPARE(r->requests->state().pendingContactRequests, 3);
    }
};

// No widgets are involved, so a QCoreApplication is enough; its event loop is what the QTRY_
// macros spin.
QTEST_GUILESS_MAIN(ContactRequestsBlocTest)
#include "contact_requests_bloc_test.moc"
