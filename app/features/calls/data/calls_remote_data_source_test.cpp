/*
 * Runs the calls' data source against a started DevServer and checks both what the caller gets and
 * what the server received. Each test takes the demo account's tokens, puts the access token into
 * a fresh RestClientFixture and builds the data source on its `dio`; the tests of public rooms
 * also create the plain client that carries no token. One server serves all the tests, so its
 * state is reset between them. Expected failures pass through failureOf, which turns an exception
 * into a short text to compare, while the server's journal shows the path, query, headers and body
 * that arrived.
 */
#include "app/core/api/api_exception.h"
#include "app/core/api/http_client.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/testing/rest_client_fixture.h"
#include "app/core/utils/json_reader.h"
#include "app/features/calls/data/calls_remote_data_source.h"

#include <QJsonArray>
#include <QTest>

#include <functional>

using namespace zorva;
using zorva::testing::DevServer;
using zorva::testing::RestClientFixture;

namespace {

// What a call failed with: "" when it succeeded, else the exception's kind and status.
template <typename T> QString failureOf(QCoro::Task<T> task)
{
    // The task is a by-value parameter, so the coroutine's own frame owns it for as long as it is
    // awaited. An exception type not listed below is not turned into text.
    auto run = [](QCoro::Task<T> t) -> QCoro::Task<QString> {
        try {
            co_await std::move(t);
        } catch (const ApiException& e) {
            // An ApiException without a status reads "api 0"; a 404 from the server reads "api
            // 404".
            co_return QStringLiteral("api %1").arg(e.statusCode().value_or(0));
        } catch (const JsonDecodeError&) {
            co_return QStringLiteral("decode");
        } catch (const std::invalid_argument&) {
            // The data source refuses an empty room name or code with this exception.
            co_return QStringLiteral("refused");
        }
        co_return QString();
    };
    // Blocks the test by running an event loop until the wrapped task is done, which lets the
    // network replies arrive.
    return QCoro::waitFor(run(std::move(task)));
}

}  // namespace

// Holds the server for the whole run; the data source and its clients are locals of each test and
// go before it does.
class CallsRemoteDataSourceTest : public QObject {
    Q_OBJECT

    DevServer server_;
    FakeClock clock_;

private slots:
    // Qt Test runs this once before the tests, and a failure here keeps them from running without
    // a server.
    void initTestCase() { QVERIFY2(server_.start(), qPrintable(server_.errorString())); }
    // Runs before each test and each data row, so a scripted answer or journal entry of one cannot
    // reach the next.
    void init() { server_.reset(); }

    // A name or code from a link or a peer stays one path segment: it can neither reach another
    // endpoint nor add a query, and an empty one is not sent at all.
    void idsFromOutsideStayOnePathSegment_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("path");  // as the server saw it, decoded; empty: nothing sent
        QTest::addColumn<QString>("failure");
        // Unescaped, the "?" would end the path at "/voice/rooms/room-1" and turn "x=1/join" into
        // a query.
        QTest::newRow("room with a query") << "join"
                                           << "room-1?x=1"
                                           << "/voice/rooms/room-1?x=1/join"
                                           << "api 404";
        // With its slashes unescaped, this would resolve to "/messenger/call-ended/join", outside
        // the rooms' endpoints.
        QTest::newRow("room climbing up") << "join"
                                          << "../../messenger/call-ended"
                                          << "/voice/rooms/../../messenger/call-ended/join"
                                          << "api 404";
        QTest::newRow("empty room") << "join"
                                    << ""
                                    << ""
                                    << "refused";
        // The slash must not split the code into "abc" and a "join" segment of its own.
        QTest::newRow("code with a slash") << "join-auth"
                                           << "abc/join"
                                           << "/voice/rooms/public/abc/join/join-auth"
                                           << "api 404";
        QTest::newRow("empty code, signed in") << "join-auth"
                                               << ""
                                               << ""
                                               << "refused";
        QTest::newRow("empty code, lookup") << "info"
                                            << ""
                                            << ""
                                            << "refused";
        QTest::newRow("empty code, guest") << "guest"
                                           << ""
                                           << ""
                                           << "refused";
        // A raw "#" would start a fragment, which HTTP does not send, and the request would end at
        // "/voice/rooms/public/abc".
        QTest::newRow("code with a hash, guest") << "guest"
                                                 << "abc#frag"
                                                 << "/voice/rooms/public/abc#frag/join"
                                                 << "api 404";
    }
    void idsFromOutsideStayOnePathSegment()
    {
        QFETCH(QString, call);
        QFETCH(QString, id);
        QFETCH(QString, path);
        QFETCH(QString, failure);
        const DevServer::Tokens me = server_.demo();
        RestClientFixture rest(server_.baseUrl().toString(), clock_);
        // Set before the first call, since the signed-in joins need the token; the plain client
        // never sees it.
        rest.tokens->access = me.accessToken;
        CallsRemoteDataSource calls(*rest.dio);
        const auto client = CallsRemoteDataSource::createPublicClient(server_.baseUrl().toString());
        HttpClient& plain = *client;
        // From here the journal holds just the one call under test, which the size checks below
        // rely on.
        server_.clearJournal();

        QString outcome;
        if (call == "join")
            outcome = failureOf(calls.joinRoom(id));
        else if (call == "join-auth")
            outcome = failureOf(calls.joinPublicRoom(id, "pw"));
        else if (call == "info")
            outcome = failureOf(CallsRemoteDataSource::publicRoomInfo(plain, id));
        else
            outcome = failureOf(CallsRemoteDataSource::joinPublicRoomAsGuest(plain, id, "Ann", ""));
        QCOMPARE(outcome, failure);

        const QJsonArray journal = server_.journal();
        // For a refused id the journal must be empty; returning here also keeps the checks below
        // from reading an entry that is not there.
        if (path.isEmpty()) {
            QVERIFY(journal.isEmpty());
            return;
        }
        // One entry also means that the 404 was not retried.
        QCOMPARE(journal.size(), 1);
        QCOMPARE(journal[0].toObject().value("path").toString(), path);
        // The path is compared decoded, so the empty query is what tells an escaped "?" from a
        // real one.
        QCOMPARE(journal[0].toObject().value("query").toString(), QString());
    }

    // Takes one password-protected room through the lookup, the signed-in join and the guest join,
    // with a refused attempt before each successful join.
    void aPublicRoomIsFoundAndJoinedSignedInOrAsAGuest()
    {
        const DevServer::Tokens me = server_.demo();
        // The room is made by a raw request because the data source has no call for it. Its
        // creator is the demo user, whose name the lookup must return.
        const auto made = server_.request("POST", "/voice/rooms/public", {{"title", "Standup"}, {"password", "pw"}},
                                          {{"Authorization", "Bearer " + me.accessToken.toUtf8()}});
        const QString code = made.json().value("code").toString();
        QVERIFY(!code.isEmpty());
        RestClientFixture rest(server_.baseUrl().toString(), clock_);
        rest.tokens->access = me.accessToken;
        CallsRemoteDataSource calls(*rest.dio);
        const auto client = CallsRemoteDataSource::createPublicClient(server_.baseUrl().toString());
        HttpClient& plain = *client;

        const PublicRoomInfo info = QCoro::waitFor(CallsRemoteDataSource::publicRoomInfo(plain, code));
        QCOMPARE(info.title, std::optional<QString>("Standup"));
        QCOMPARE(info.creatorName, std::optional<QString>("Demo User"));
        QVERIFY(info.requiresPassword);
        // The lookup and the guest join go without the user's token.
        QVERIFY(!server_.journal("/voice/rooms/public/" + code)[0].toObject().value("headers").toObject().contains(
            "Authorization"));

        // A wrong password is the server's refusal and arrives as an ApiException, not as a decode
        // failure.
        QCOMPARE(failureOf(calls.joinPublicRoom(code, "wrong")), QString("api 403"));
        const RoomTokenAnswer signedIn = QCoro::waitFor(calls.joinPublicRoom(code, "pw"));
        QVERIFY(!signedIn.token.isEmpty());
        QCOMPARE(signedIn.roomName, std::optional<QString>("public-" + code));

        // An empty name is sent and refused by the server, unlike an empty code, which never
        // leaves the client.
        QCOMPARE(failureOf(CallsRemoteDataSource::joinPublicRoomAsGuest(plain, code, "", "pw")), QString("api 400"));
        const RoomTokenAnswer guest =
            QCoro::waitFor(CallsRemoteDataSource::joinPublicRoomAsGuest(plain, code, "Guest Ann", "pw"));
        QVERIFY(!guest.token.isEmpty());
        // The refused join without a name went to the same path, so the accepted one is the last
        // entry.
        const QJsonObject sent = server_.journal("/voice/rooms/public/" + code + "/join").last().toObject();
        // Whole objects are compared, so an extra field in the body would fail the test too.
        QCOMPARE(sent.value("body").toObject(), (QJsonObject{{"name", "Guest Ann"}, {"password", "pw"}}));
        QVERIFY(!sent.value("headers").toObject().contains("Authorization"));
    }

    // The rooms' control API fails exactly the next token join; the one after it succeeds.
    void aScriptedJoinFailureHitsOnlyTheNextJoin()
    {
        const DevServer::Tokens me = server_.demo();
        RestClientFixture rest(server_.baseUrl().toString(), clock_);
        rest.tokens->access = me.accessToken;
        CallsRemoteDataSource calls(*rest.dio);
        const QString room =
            server_.request("POST", "/voice/rooms", {}, {{"Authorization", "Bearer " + me.accessToken.toUtf8()}})
                .json()
                .value("roomName")
                .toString();
        // Armed after the room exists and right before the join, so that the join below is the one
        // that meets the 503.
        QCOMPARE(
            server_.request("POST", "/__test__/rooms/next", {{"step", "join"}, {"fail", true}, {"status", 503}}).status,
            200);
        // A silent retry would meet the recovered server and give "" here, so this also shows that
        // the 503 reaches the caller.
        QCOMPARE(failureOf(calls.joinRoom(room)), QString("api 503"));
        const RoomTokenAnswer answer = QCoro::waitFor(calls.joinRoom(room));
        QCOMPARE(answer.roomName, std::optional<QString>(room));
        QVERIFY(!answer.token.isEmpty());
    }

    // Both answers have status 200, so the failure can come only from reading the body: first
    // "token" is missing, then it is a number.
    void aTokenAnswerWithoutATokenIsRefused()
    {
        const DevServer::Tokens me = server_.demo();
        RestClientFixture rest(server_.baseUrl().toString(), clock_);
        rest.tokens->access = me.accessToken;
        CallsRemoteDataSource calls(*rest.dio);
        server_.scriptAnswer("/voice/rooms/room-9/join", 200, QJsonObject{{"roomName", "room-9"}});
        QCOMPARE(failureOf(calls.joinRoom("room-9")), QString("decode"));
        server_.scriptAnswer("/voice/rooms/room-9/join", 200, QJsonObject{{"token", 5}});
        QCOMPARE(failureOf(calls.joinRoom("room-9")), QString("decode"));
    }
};

// Gives the tests a QCoreApplication, whose event loop the network needs, without a display.
QTEST_GUILESS_MAIN(CallsRemoteDataSourceTest)
#include "calls_remote_data_source_test.moc"
