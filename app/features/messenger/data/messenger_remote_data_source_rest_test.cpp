/*
 * Drives the messenger remote data source over HTTP against a dev server and checks both what goes
 * out and how the answers come back. Each test starts from a reset server, a newly built client
 * stack and three newly minted users. Conversations and messages are seeded straight through the
 * server, while the calls under test go through the client, where a recorder notes their
 * addresses. Calls are coroutines that are run to their end and yield an outcome holding either a
 * value or a typed error. The server's journal shows the bodies it received, and scripted answers
 * stand in for its own where a test needs a malformed, empty or failing reply.
 */
#include "app/core/api/dio_client.h"
#include "app/core/api/endpoint_service.h"
#include "app/core/realtime/realtime_session.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_api.h"
#include "app/core/testing/rest_client_fixture.h"
#include "app/core/testing/wait.h"
#include "app/features/messenger/data/messenger_remote_data_source.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <vector>

using namespace zorva;
using namespace zorva::testing;
using namespace std::chrono_literals;

namespace {

// Remembers the full address of every request, as it went out.
class UrlRecorder final : public Interceptor {
public:
    // Holds addresses in sending order, so the last entry belongs to the latest request. An entry
    // is made before any answer exists, so a request the server refuses is recorded as well.
    QStringList urls;
    QCoro::Task<> onRequest(HttpRequest& request) override
    {
        // The fully encoded form keeps escapes such as %20 and %2F in the text. A prettier form
        // would turn some of them back into plain characters, and the address comparison could no
        // longer see whether they were escaped.
        urls << request.url().toString(QUrl::FullyEncoded);
        // Makes the function a coroutine, which it must be to yield its task, as nothing here is
        // awaited.
        co_return;
    }
};

// A task without a result, as one whose result tells that it ended.
QCoro::Task<bool> done(QCoro::Task<> task)
{
    // The task is taken by value, so it lives in this coroutine's frame until it ends. An error it
    // throws leaves from this await, so true comes back only for a task that ended normally.
    co_await std::move(task);
    co_return true;
}

}  // namespace

// Qt Test runs the private slots in the order they are declared. It treats initTestCase, init and
// the slots ending in _data as helpers, and runs a slot with a _data partner once per row.
class MessengerRestTest : public QObject {
    Q_OBJECT

    DevServer server_;
    // Declared from the clock up to the data source, each built from those before it. Members are
    // destroyed in reverse, so the data source goes first and the clock last.
    std::unique_ptr<FakeClock> clock_;
    std::unique_ptr<RestClientFixture> rest_;
    std::unique_ptr<RealtimeSession> session_;
    std::unique_ptr<MessengerRemoteDataSource> remote_;
    // Not owned: the recorder is handed to the HTTP client in init, and this pointer is set anew
    // there for each test.
    UrlRecorder* urls_ = nullptr;
    DevServer::Tokens ann_, bob_, eve_;

    QString base() const { return server_.baseUrl().toString(); }

    // Sends nothing; it only swaps the access token in the client's token store, so the calls that
    // follow go out as that user. Tests change user halfway by calling it again.
    void signIn(const DevServer::Tokens& who) { rest_->tokens->access = who.accessToken; }

    // Goes straight to the server and not through the client, so it needs no signed-in user and
    // leaves no address in the recorder. A status other than 200 only prints a warning, and the
    // reply is still returned.
    QJsonObject seed(const QJsonObject& body)
    {
        const auto reply = server_.request("POST", "/__test__/messenger/seed", body);
        if (reply.status != 200)
            qWarning("seed failed: %s", reply.body.constData());
        return reply.json();
    }

    // Makes ann the owner and bob a plain member and leaves eve out; the role test depends on
    // exactly this split. The id is the first entry of the reply's "conversations" list.
    QString seedGroup()
    {
        return seed({{"conversations",
                      QJsonArray{
                          QJsonObject{{"type", "GROUP"},
                                      {"name", "Team"},
                                      {"members", QJsonObject{{ann_.userId, "OWNER"}, {bob_.userId, "MEMBER"}}}}}}})
            .value("conversations")
            .toArray()
            .first()
            .toString();
    }

    template <typename E, typename T> static std::optional<E> failure(const Outcome<T>& out)
    {
        return out.template errorAs<E>();
    }

private slots:
    // Runs once, so one server serves all the tests; init is what separates them from each other.
    void initTestCase() { QVERIFY2(server_.start(), qPrintable(server_.errorString())); }

    // Runs before each test and again before each data row, so no row sees what an earlier one
    // left in the client stack.
    void init()
    {
        server_.reset();
        // Torn down from the top: the data source was built on the session and the client, and all
        // three were given the old clock, which the assignment below destroys.
        remote_.reset();
        session_.reset();
        rest_.reset();
        clock_ = std::make_unique<FakeClock>();
        rest_ = std::make_unique<RestClientFixture>(base(), *clock_);
        auto recorder = std::make_unique<UrlRecorder>();
        // The pointer has to be taken before the move, which leaves the recorder variable empty.
        urls_ = recorder.get();
        rest_->dio->rawClient().addInterceptor(std::move(recorder));
        session_ = std::make_unique<RealtimeSession>(rest_->endpoints, nullptr, *clock_);
        remote_ = std::make_unique<MessengerRemoteDataSource>(*rest_->dio, *session_, *clock_);
        ann_ = server_.mintTokens({}, {{"username", "ann"}, {"firstName", "Ann"}, {"email", "ann@zorva.local"}});
        // This name and eve's belong together for the search row. Sent raw, "x&y b" would end the
        // q value at the ampersand and leave only "x", which both names contain.
        bob_ = server_.mintTokens({}, {{"username", "x&y b"}, {"email", "bob@zorva.local"}});
        eve_ = server_.mintTokens({}, {{"username", "xavier"}, {"email", "eve@zorva.local"}});
        // Tests that do not sign anyone in therefore act as ann.
        signIn(ann_);
    }

    // Each row runs one call and names the address it must reach.
    void buildsPathsAndQueries_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("expected");  // "%c" stands for the seeded conversation id
        QTest::newRow("messages without cursor or topic") << "messages"
                                                          << "/messenger/conversations/%c/messages";
        // The blank in "t 1" goes out as %20, and the cursor that was not given is left out
        // altogether, not sent as an empty value.
        QTest::newRow("messages with a topic only") << "messages-topic"
                                                    << "/messenger/conversations/%c/messages?topicId=t%201";
        // The cursor passed in is "m&1". Its ampersand must become %26, or the value would end at
        // "m" and "1" would be read as another parameter.
        QTest::newRow("messages with cursor and topic")
            << "messages-both"
            << "/messenger/conversations/%c/messages?cursor=m%261&topicId=t1";
        QTest::newRow("search escapes blank and ampersand") << "search"
                                                            << "/messenger/users/search?q=x%26y%20b";
        // An empty query drops the q key, while the default limit and offset are still sent.
        QTest::newRow("channels without a query") << "channels"
                                                  << "/messenger/channels?limit=20&offset=0";
        QTest::newRow("channels with a query") << "channels-q"
                                               << "/messenger/channels?limit=20&offset=0&q=news";
        QTest::newRow("sync without cursor") << "sync"
                                             << "/messenger/sync?limit=200";
        QTest::newRow("sync with cursor") << "sync-cursor"
                                          << "/messenger/sync?limit=200&cursor=17";
        // The ids passed in are "../saved?x#y" and "u/1". Unescaped, the slash would open a new
        // path segment, the question mark a query and the hash a fragment, so the request would
        // reach another address.
        QTest::newRow("an id cannot leave its segment") << "hostile-id"
                                                        << "/messenger/conversations/..%2Fsaved%3Fx%23y/members/u%2F1";
    }

    void buildsPathsAndQueries()
    {
        QFETCH(QString, call);
        QFETCH(QString, expected);
        const QString group = seedGroup();
        // With the list empty here, a row whose call sends nothing fails the check at the end, and
        // no older address can be taken for its own.
        urls_->urls.clear();
        // The rows carry a key and not the call itself, as the calls differ in arguments and
        // result type. A new row needs a branch here, since an unmatched key sends no request.
        if (call == "messages")
            run(remote_->getMessages(group));
        else if (call == "messages-topic")
            run(remote_->getMessages(group, std::nullopt, QStringLiteral("t 1")));
        else if (call == "messages-both")
            run(remote_->getMessages(group, QStringLiteral("m&1"), QStringLiteral("t1")));
        else if (call == "search") {
            const auto found = run(remote_->searchUsers(QStringLiteral("x&y b")));
            QVERIFY(found.value);
            // The whole text reached the server as one value: "xavier" alone would match "x".
            QCOMPARE(found.value->size(), std::size_t(1));
            QCOMPARE(found.value->front().id, bob_.userId);
        } else if (call == "channels")
            run(remote_->listChannels(QString()));
        else if (call == "channels-q")
            run(remote_->listChannels(QStringLiteral("news")));
        else if (call == "sync")
            run(remote_->sync());
        else if (call == "sync-cursor")
            run(remote_->sync(QStringLiteral("17")));
        else if (call == "hostile-id")
            run(done(remote_->removeGroupMember(QStringLiteral("../saved?x#y"), QStringLiteral("u/1"))));
        // Apart from the search row, the outcome of the call is not looked at: made-up cursors,
        // topics and ids may well be refused, and only the address counts.
        QVERIFY(!urls_->urls.isEmpty());
        // The replacement edits a string in place, hence the copy. The id is put in unescaped, so
        // this holds for ids made of characters that need no escaping.
        QCOMPARE(urls_->urls.last(), base() + QString(expected).replace("%c", group));
    }

    void sendsOnlyTheGivenKeys()
    {
        const QString group = seedGroup();
        // Without a duration the body must be an empty object. Comparing the whole body also
        // catches a duration sent as null.
        QVERIFY(run(remote_->muteConversation(group)).value);
        QCOMPARE(server_.journal("/messenger/conversations/" + group + "/mute").last()["body"],
                 QJsonValue(QJsonObject{}));
        const auto muted = run(remote_->muteConversation(group, 60));
        QVERIFY(muted.value && muted.value->value("mutedUntil").isString());
        QCOMPARE(server_.journal("/messenger/conversations/" + group + "/mute").last()["body"],
                 QJsonValue(QJsonObject{{"duration", 60}}));

        // Only the named field is set and the others keep their defaults. The exact comparison
        // fails if any of those is sent along.
        QVERIFY(run(done(remote_->updateGroupInfo(group, GroupInfoChange{.topicsEnabled = true}))).value);
        QCOMPARE(server_.journal("/messenger/conversations/" + group).last()["body"],
                 QJsonValue(QJsonObject{{"topicsEnabled", true}}));
        // Reads the state back through the list, which shows that the server kept both the topics
        // switch and the mute from the calls above.
        const auto conversations = run(remote_->getConversations());
        QVERIFY(conversations.value);
        QCOMPARE(conversations.value->front().topicsEnabled, true);
        QCOMPARE(conversations.value->front().isMuted, true);
    }

    // The list is parsed and read on worker threads: several lists asked for at once, each read
    // while others are, all come back whole and equal, and the answers' bodies outlive the reads.
    void conversationListsReadOnWorkersSeveralAtOnce()
    {
        signIn(ann_);
        QJsonArray conversations;
        QJsonArray messages;
        // The ids are chosen here and not by the server, so that the messages in the same seed can
        // refer to their conversations. Each conversation gets its own partner and text, so an
        // item mixed up with another would show in the comparison.
        for (int i = 0; i < 300; ++i) {
            const QString id = QStringLiteral("c-many-%1").arg(i);
            conversations.append(
                QJsonObject{{"id", id}, {"participantIds", QJsonArray{ann_.userId, QStringLiteral("u-p%1").arg(i)}}});
            messages.append(QJsonObject{{"conversationId", id},
                                        {"senderId", QStringLiteral("u-p%1").arg(i)},
                                        {"content", QStringLiteral("hello %1").arg(i)}});
        }
        seed(QJsonObject{{"conversations", conversations}, {"messages", messages}});
        // Read while no other list is under way, this one is the measure for the parallel reads.
        const auto first = run(remote_->getConversations());
        QVERIFY(first.value);
        QVERIFY(first.value->size() >= 300);

        constexpr int kAtOnce = 8;
        // Sized once and never grown: each running call delivers into its own element, so the
        // elements must not move while calls are open.
        std::vector<Outcome<std::vector<ConversationEntity>>> lists(kAtOnce);
        for (int round = 0; round < 3; ++round) {
            for (auto& list : lists) {
                // Clears the result of the round before, which could otherwise pass for the new
                // answer.
                list = {};
                // All eight calls are started before the first is waited for, which is what makes
                // them overlap. Three rounds give 24 lists to compare.
                start(remote_->getConversations(), list);
            }
            for (auto& list : lists) {
                QVERIFY(waitFor(list));
                QVERIFY(list.value);
                QCOMPARE(*list.value, *first.value);
            }
        }
    }

    // The list is read item by item from the answer's text: texts holding brackets, commas, quotes
    // and escapes, spaces anywhere and an empty list read as a whole parse would read them; a list
    // cut short, with a stray comma or anything after it, or no list at all, is refused whole.
    void conversationListReadsItemByItem_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("count");  // -1: refused
        ConversationEntity tricky;
        tricky.id = QStringLiteral("g-1");
        tricky.participantIds = {QStringLiteral("u-1"), QStringLiteral("u-2")};
        tricky.type = ConversationEntity::kGroup;
        // In JSON the part x\" becomes x\\\", an escaped backslash followed by an escaped quote. A
        // reader that does not pair the backslashes would end the text there and take the brackets
        // in it for structure.
        tricky.name = QStringLiteral("a]},{\"[x\\\" \\ ünï 😀");
        tricky.lastMessageContent = QStringLiteral("\\\"]\n,{");
        ConversationEntity plain;
        plain.id = QStringLiteral("d-1");
        plain.participantIds = {QStringLiteral("u-1"), QStringLiteral("u-3")};
        plain.otherUserName = QStringLiteral("Bob");
        const QString one = QString::fromUtf8(tricky.toJson().toJson());
        const QString two = QString::fromUtf8(plain.toJson().toJson());
        QTest::newRow("texts with brackets and escapes") << "[" + one + "," + two + "]" << 2;
        QTest::newRow("spaces everywhere") << " \n[ \t" + one + " ,\n " + two + " ]\n " << 2;
        QTest::newRow("empty") << " [ ] " << 0;
        // The first item is complete and valid here, yet it must not be handed out as a shorter
        // list.
        QTest::newRow("cut short") << "[" + one + "," + two.left(two.size() / 2) << -1;
        QTest::newRow("a stray comma") << "[" + one + ",]" << -1;
        QTest::newRow("something after the list") << "[" + one + "] x" << -1;
        QTest::newRow("two lists") << "[" + one + "][]" << -1;
        QTest::newRow("an object") << "{\"items\":[" + one + "]}" << -1;
        QTest::newRow("a bare value among the items") << "[" + one + ",1]" << -1;
        // The brackets balance, so the item's limits can be found; the error shows only when the
        // item itself is parsed.
        QTest::newRow("a broken item") << "[{\"id\":}]" << -1;
    }
    void conversationListReadsItemByItem()
    {
        QFETCH(QString, body);
        QFETCH(int, count);
        signIn(ann_);
        // Given as text and not as a JSON array, because several rows are not valid JSON and could
        // not be held in one.
        server_.scriptAnswer("/messenger/conversations", 200, QJsonValue(body));
        const auto list = run(remote_->getConversations());
        if (count < 0) {
            QVERIFY(list.errorAs<JsonDecodeError>());
            return;
        }
        QVERIFY(list.value);
        QCOMPARE(int(list.value->size()), count);
        // What a whole parse of the same text gives.
        std::vector<ConversationEntity> whole;
        for (const QJsonValue& item : QJsonDocument::fromJson(body.toUtf8()).array())
            whole.push_back(ConversationEntity::fromJson(item.toObject()));
        QCOMPARE(*list.value, whole);
    }

    void convertsAnswersStrictly()
    {
        // The answer is a well-formed 200 with an id under the wrong key. It has to end in an
        // error, not in a conversation with an empty id.
        server_.scriptAnswer("/messenger/saved", 200, QJsonObject{{"id", "x"}});
        const auto saved = run(remote_->getOrCreateSavedConversation());
        QVERIFY(saved.errorAs<JsonDecodeError>());
        QCOMPARE(saved.errorAs<JsonDecodeError>()->message(),
                 QStringLiteral("SAVED conversation: missing conversationId in response"));

        // Here a missing key is no error: an empty object reads as no read states.
        server_.scriptAnswer("/messenger/read-state", 200, QJsonObject{});
        const auto readState = run(remote_->fetchReadState());
        QVERIFY(readState.value && readState.value->empty());

        // Two wrong shapes are refused: a list wrapped in an object, and a list whose item holds
        // nothing but an id.
        server_.scriptAnswer("/messenger/conversations", 200, QJsonObject{{"items", QJsonArray{}}});
        QVERIFY(run(remote_->getConversations()).errorAs<JsonDecodeError>());
        server_.scriptAnswer("/messenger/conversations", 200, QJsonArray{QJsonObject{{"id", "c"}}});
        QVERIFY(run(remote_->getConversations()).errorAs<JsonDecodeError>());

        // Unsubscribing uses the subscribe address, hence the path. Neither null nor [1] is an
        // object, and both must come back as an empty one, so leaving a channel does not fail over
        // its answer.
        for (const QJsonValue& answer : {QJsonValue(), QJsonValue(QJsonArray{1})}) {
            server_.scriptAnswer("/messenger/channels/ch1/subscribe", 200, answer);
            const auto left = run(remote_->unsubscribeFromChannel(QStringLiteral("ch1")));
            QVERIFY(left.value && left.value->isEmpty());
        }

        server_.scriptAnswer("/messenger/conversations", 500, QJsonObject{{"message", "boom"}});
        const auto failed = run(remote_->getConversations());
        QVERIFY(failed.errorAs<ApiException>());
        QCOMPARE(failed.errorAs<ApiException>()->statusCode(), std::optional<int>(500));
        // The list is read on a worker; a refusal's body is still read for its message.
        QCOMPARE(failed.errorAs<ApiException>()->message(), QStringLiteral("boom"));

        // The catch-up call fails with the transport's own error.
        server_.scriptAnswer("/messenger/sync", 503);
        const auto sync = run(remote_->sync());
        QVERIFY(sync.errorAs<HttpFailure>());
        // Code that calls sync has to handle a different error type than code that calls
        // getConversations, whose 500 above arrives as an ApiException.
        QVERIFY(!sync.errorAs<ApiException>());
        // A 200 without a body counts as a batch with no messages and nothing more to fetch.
        server_.scriptAnswer("/messenger/sync", 200);
        const auto empty = run(remote_->sync());
        QVERIFY(empty.value && empty.value->messages.empty() && !empty.value->hasMore);
    }

    void pagesMessagesAndCatchesUp()
    {
        const QString group = seedGroup();
        QJsonArray messages;
        for (int i = 0; i < 3; ++i)
            messages.append(
                QJsonObject{{"conversationId", group}, {"senderId", bob_.userId}, {"content", QString::number(i)}});
        seed({{"messages", messages}});

        const auto page = run(remote_->getMessages(group));
        QVERIFY(page.value);
        // The two reads run in opposite directions: for the texts 0, 1, 2 a history page starts
        // with "2", while the sync below ends with it.
        const QJsonArray newestFirst = page.value->value("messages").toArray();
        QCOMPARE(newestFirst.size(), 3);
        QCOMPARE(newestFirst.first()["content"].toString(), QStringLiteral("2"));

        const auto first = run(remote_->sync());
        QVERIFY(first.value);
        QCOMPARE(first.value->messages.size(), std::size_t(3));
        QCOMPARE(first.value->messages.back().content, QStringLiteral("2"));
        QVERIFY(first.value->nextCursor);
        // Passing the returned cursor back resumes after the last message delivered, so the second
        // call finds nothing.
        const auto next = run(remote_->sync(first.value->nextCursor));
        QVERIFY(next.value && next.value->messages.empty() && !next.value->hasMore);

        const auto states = run(remote_->fetchReadState());
        QVERIFY(states.value);
        // All three messages are from bob and ann is reading. The page and the sync fetched before
        // have not marked them as read.
        QCOMPARE(states.value->front().unread, 3);
        const auto cursors = run(remote_->fetchConversationReadState(group));
        QVERIFY(cursors.value);
        // Two entries, matching the two members of the seeded group.
        QCOMPARE(cursors.value->size(), 2);

        const auto saved = run(remote_->getOrCreateSavedConversation());
        QVERIFY(saved.value);
        // The second call must find the conversation made by the first and return the same id.
        QCOMPARE(*run(remote_->getOrCreateSavedConversation()).value, *saved.value);
    }

    // The steps build on each other: eve can be removed at the end only because ann added her, and
    // bob may do it only because ann made him an admin. Moving a step changes what the later ones
    // may do.
    void serverChecksMembershipAndRoles()
    {
        const QString group = seedGroup();
        signIn(eve_);
        QCOMPARE(run(remote_->getMessages(group)).errorAs<ApiException>()->statusCode(), std::optional<int>(403));
        QCOMPARE(run(remote_->getGroupMembers(group)).errorAs<ApiException>()->statusCode(), std::optional<int>(403));

        signIn(bob_);  // a plain member
        QCOMPARE(run(done(remote_->addGroupMembers(group, {eve_.userId}))).errorAs<ApiException>()->statusCode(),
                 std::optional<int>(403));

        signIn(ann_);  // the owner
        QVERIFY(run(done(remote_->addGroupMembers(group, {eve_.userId}))).value);
        QVERIFY(run(done(remote_->changeGroupMemberRole(group, bob_.userId, "ADMIN"))).value);
        // The owner is allowed to change roles, so this refusal concerns the value: 400, not the
        // 403 given for missing rights. The list read next shows that bob stayed an admin.
        QCOMPARE(
            run(done(remote_->changeGroupMemberRole(group, bob_.userId, "KING"))).errorAs<ApiException>()->statusCode(),
            std::optional<int>(400));
        const auto members = run(remote_->getGroupMembers(group));
        QVERIFY(members.value);
        QCOMPARE(members.value->size(), std::size_t(3));
        // Eve was added without naming a role and is expected as a plain member.
        for (const auto& m : *members.value)
            QCOMPARE(m.role,
                     m.userId == ann_.userId       ? QString("OWNER")
                         : m.userId == bob_.userId ? QString("ADMIN")
                                                   : QString("MEMBER"));

        signIn(bob_);  // now an admin
        QVERIFY(run(done(remote_->removeGroupMember(group, eve_.userId))).value);
        // An admin may remove a member, as just shown, but not the owner.
        QCOMPARE(run(done(remote_->removeGroupMember(group, ann_.userId))).errorAs<ApiException>()->statusCode(),
                 std::optional<int>(403));

        const auto created = run(remote_->createGroupConversation(QString(), {eve_.userId}));
        QCOMPARE(created.errorAs<ApiException>()->statusCode(), std::optional<int>(400));
    }

    void contactRequestsAndChannels()
    {
        const auto sent = run(remote_->sendContactRequest(bob_.userId));
        QVERIFY(sent.value);
        // A repeated request is refused and not stored again, so the list of sent requests still
        // holds one.
        const auto again = run(remote_->sendContactRequest(bob_.userId));
        QVERIFY(again.errorAs<ApiException>() && again.errorAs<ApiException>()->message().contains("already sent"));
        QCOMPARE(run(remote_->getSentContactRequests()).value->size(), 1);

        signIn(bob_);
        const auto received = run(remote_->getContactRequests());
        QVERIFY(received.value && received.value->size() == 1);
        const auto accepted = run(remote_->acceptContactRequest(received.value->first().value("id").toString()));
        QVERIFY(accepted.value && accepted.value->value("conversationId").isString());
        // Sent the other way round, from bob to ann: accepting made the contact mutual, so neither
        // needs to ask again.
        const auto contacts = run(remote_->sendContactRequest(ann_.userId));
        QVERIFY(contacts.errorAs<ApiException>()
                && contacts.errorAs<ApiException>()->message().contains("Already contacts"));

        const QString channel = seed({{"conversations",
                                       QJsonArray{QJsonObject{{"type", "CHANNEL"},
                                                              {"name", "Daily news"},
                                                              {"members", QJsonObject{{ann_.userId, "OWNER"}}}}}}})
                                    .value("conversations")
                                    .toArray()
                                    .first()
                                    .toString();
        // Bob is still signed in and has no part in ann's channel, so it is found by a piece of
        // its name and shown as not subscribed.
        const auto listed = run(remote_->listChannels(QStringLiteral("news")));
        QVERIFY(listed.value && listed.value->size() == 1 && !listed.value->front().isSubscribed);
        QVERIFY(run(remote_->subscribeToChannel(channel)).value);
        QCOMPARE(run(remote_->getChannelDetails(channel)).value->myRole, std::optional<QString>("SUBSCRIBER"));
        // Subscribing gives bob a role in the channel but no right to edit it.
        QCOMPARE(run(remote_->updateChannel(channel, "N", "D")).errorAs<ApiException>()->statusCode(),
                 std::optional<int>(403));
        signIn(ann_);
        const auto updated = run(remote_->updateChannel(channel, "Renamed", ""));
        // The count of two takes in ann, the owner, along with bob, who subscribed above.
        QVERIFY(updated.value && updated.value->name == std::optional<QString>("Renamed")
                && updated.value->subscribersCount == 2);
    }
};

// Starts the tests with a core application, which gives the coroutines an event loop without
// needing a display. The moc output is included below because the Q_OBJECT class is defined in a
// source file and not in a header.
QTEST_GUILESS_MAIN(MessengerRestTest)
#include "messenger_remote_data_source_rest_test.moc"
