/*
 * Tests the group calls path from JSON to domain values. Most cases build an answer in memory, by
 * changing one valid call, and run it through the DTO decoder and the repository's mapping. The
 * last two go through the datasource and repository against a local DevServer, to cover the
 * request, the signed-in user and how failures surface. The server is shared by the whole class
 * and reset before each test.
 */
#include "app/core/api/api_exception.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/testing/rest_client_fixture.h"
#include "app/core/utils/json_reader.h"
#include "app/features/call_history/data/group_call_dtos.h"
#include "app/features/call_history/data/group_call_remote_datasource.h"
#include "app/features/call_history/data/group_call_repository_impl.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTest>

using namespace zorva;
using zorva::testing::DevServer;
using zorva::testing::RestClientFixture;

namespace {

// Single quotes keep the JSON in the tests readable, so no value in them may contain an
// apostrophe. Text that does not parse yields an empty object and no error: a typo in `changes`
// would leave the valid call unchanged.
QJsonObject dtoJson(QString text) { return QJsonDocument::fromJson(text.replace('\'', '"').toUtf8()).object(); }

// One call of the answer with `changes` merged over a valid call.
QJsonObject call(const QString& changes = QStringLiteral("{}"))
{
    QJsonObject c = dtoJson("{'id':'g1','livekitRoomName':'room 1','hostUserId':'h1','status':'ACTIVE',"
                            "'startedAt':'2026-03-01T10:00:00Z','invites':[{'id':'i1','groupCallId':'g1','userId':'u1',"
                            "'status':'CALLING','invitedAt':'2026-03-01T10:00:00Z'}]}");
    const QJsonObject more = dtoJson(changes);
    // The merge is only one level deep: a given "invites" replaces the whole array, and a null is
    // stored as null without removing the key.
    for (auto it = more.begin(); it != more.end(); ++it)
        c.insert(it.key(), it.value());
    return c;
}

// Runs decoding and mapping as the repository does, but without a request; a JsonDecodeError
// passes through to the caller.
QList<GroupCall> mapped(const QJsonObject& body)
{
    QList<GroupCall> calls;
    for (const GroupCallDto& dto : ActiveGroupCallsResponseDto::fromJson(body).calls)
        calls << GroupCallRepositoryImpl::toCallEntity(dto);
    return calls;
}

// What a query failed with: "" when it succeeded, else the exception's kind.
QString failureOf(QCoro::Task<QList<GroupCall>> task)
{
    // The task is a parameter, not a capture, because parameters are kept in the coroutine's own
    // frame while captures live in the lambda object. An ApiException without a status reads as
    // "api 0".
    auto run = [](QCoro::Task<QList<GroupCall>> t) -> QCoro::Task<QString> {
        try {
            co_await std::move(t);
        } catch (const ApiException& e) {
            co_return QStringLiteral("api %1").arg(e.statusCode().value_or(0));
        } catch (const JsonDecodeError&) {
            co_return QStringLiteral("decode");
        }
        co_return QString();
    };
    // Runs the event loop until the task ends, so a plain test function can wait for the
    // coroutine.
    return QCoro::waitFor(run(std::move(task)));
}

}  // namespace

class GroupCallsTest : public QObject {
    Q_OBJECT

    DevServer server_;
    FakeClock clock_;

private slots:
    // Runs once; if the server does not start, Qt Test skips the test functions of the class.
    void initTestCase() { QVERIFY2(server_.start(), qPrintable(server_.errorString())); }
    // Runs before every data row as well as every plain test, so an answer scripted for one row is
    // not left for the next.
    void init() { server_.reset(); }

    void answerDecodes_data()
    {
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<int>("calls");
        QTest::addColumn<int>("invites");  // of the first call
        // With no calls expected, the invitation count is not looked at; 0 only fills the column.
        QTest::newRow("empty body") << QJsonObject{} << 0 << 0;
        QTest::newRow("calls null") << dtoJson("{'calls':null}") << 0 << 0;
        QTest::newRow("calls empty") << dtoJson("{'calls':[]}") << 0 << 0;
        QTest::newRow("invites missing") << QJsonObject{{"calls", QJsonArray{call("{'invites':null}")}}} << 1 << 0;
        QTest::newRow("one invitation") << QJsonObject{{"calls", QJsonArray{call()}}} << 1 << 1;
        QTest::newRow("unknown keys ignored")
            << QJsonObject{{"calls", QJsonArray{call("{'extra':5}")}}, {"x", 1}} << 1 << 1;
    }
    void answerDecodes()
    {
        QFETCH(QJsonObject, body);
        QFETCH(int, calls);
        QFETCH(int, invites);
        const QList<GroupCall> decoded = mapped(body);
        QCOMPARE(decoded.size(), calls);
        // first() must not be called on an empty list, so rows without calls stop at the size
        // check.
        if (calls)
            QCOMPARE(decoded.first().invites.size(), invites);
    }

    void oneBadValueFailsTheWholeAnswer_data()
    {
        // Each row spoils a single call in one place, at the level of the call, its host, an
        // invitation or the invited user.
        QTest::addColumn<QJsonObject>("badCall");
        QTest::newRow("status in lower case") << call("{'status':'active'}");
        QTest::newRow("host without id") << call("{'host':{'profile':null}}");
        QTest::newRow("user without id") << call("{'invites':[{'id':'i','groupCallId':'g1','userId':'u','status':"
                                                 "'JOINED','invitedAt':'2026-03-01T10:00:00Z','user':{}}]}");
        // The status is read before the invitation time, so it is "RINGING" that fails here,
        // whatever the shorter date would give.
        QTest::newRow("invitation status unknown") << call(
            "{'invites':[{'id':'i','groupCallId':'g1','userId':'u','status':'RINGING','invitedAt':'2026-03-01'}]}");
        QTest::newRow("invitation not an object") << call("{'invites':['u1']}");
        QTest::newRow("start does not parse") << call("{'startedAt':'soon'}");
        QTest::newRow("room name missing") << call("{'livekitRoomName':null}");
        QTest::newRow("profile not an object") << call("{'host':{'id':'h1','profile':'Ann'}}");
        QTest::newRow("ended reason not a text") << call("{'endedReason':3}");
    }
    void oneBadValueFailsTheWholeAnswer()
    {
        QFETCH(QJsonObject, badCall);
        // A valid call comes first, so the exception shows that calls already decoded are not
        // returned either.
        const QJsonObject body{{"calls", QJsonArray{call(), badCall}}};
        QVERIFY_THROWS_EXCEPTION(JsonDecodeError, ActiveGroupCallsResponseDto::fromJson(body));
        QVERIFY_THROWS_EXCEPTION(JsonDecodeError, ActiveGroupCallsResponseDto::fromJson(QJsonObject{{"calls", "x"}}));
    }

    void hostAndInviteeNames_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("avatar");
        QTest::newRow("no host") << "null"
                                 << "h1" << false;
        // The host summary has the id "x", yet the expected name is "h1": the fallback is the
        // call's hostUserId.
        QTest::newRow("no profile") << "{'id':'x'}"
                                    << "h1" << false;
        QTest::newRow("blank names") << "{'id':'x','profile':{'firstName':'  ','lastName':null}}"
                                     << "h1" << false;
        // The padding is trimmed, and the missing last name leaves no space behind "Ann".
        QTest::newRow("first name padded") << "{'id':'x','profile':{'firstName':'  Ann  '}}"
                                           << "Ann" << false;
        QTest::newRow("last name only") << "{'id':'x','profile':{'lastName':'Lee','avatarUrl':'a.png'}}"
                                        << "Lee" << true;
        QTest::newRow("both") << "{'id':'x','profile':{'firstName':'Ann','lastName':'Lee'}}"
                              << "Ann Lee" << false;
    }
    void hostAndInviteeNames()
    {
        QFETCH(QString, host);
        QFETCH(QString, name);
        QFETCH(bool, avatar);
        // The host text is pasted into the JSON of the change, so the "null" row gives a host key
        // holding null.
        const GroupCall c = mapped(QJsonObject{{"calls", QJsonArray{call("{'host':" + host + "}")}}}).first();
        QCOMPARE(c.hostDisplayName, name);
        QCOMPARE(c.hostAvatarUrl.has_value(), avatar);
        // An invitation without its user is named by the user id, never the summary's own id.
        QCOMPARE(c.invites.first().displayName, QStringLiteral("u1"));
    }

    void recordsKeepStatusTimesAndTextForms()
    {
        // The first start has no "Z" and the second call keeps the default one that does, so one
        // answer covers both kinds of time.
        const QJsonObject body{{"calls",
                                QJsonArray{call("{'status':'ENDED','startedAt':'2026-03-01T10:00:00','endedAt':null}"),
                                           call("{'id':'g2'}")}}};
        const ActiveGroupCallsResponseDto dto = ActiveGroupCallsResponseDto::fromJson(body);
        QVERIFY(!dto.calls.at(0).startedAt.isUtc());
        QVERIFY(dto.calls.at(1).startedAt.isUtc());
        // Goes through real JSON text and back; the equality covers nested invitations, the absent
        // values written as null and the status spelling.
        QCOMPARE(ActiveGroupCallsResponseDto::fromJson(QJsonDocument::fromJson(dto.toJson().toJson()).object()), dto);
        QVERIFY(
            dto.calls.at(0).toString().startsWith(QStringLiteral("GroupCallDto(id: g1, livekitRoomName: room 1, ")));
        QVERIFY(dto.calls.at(0).toString().contains(QStringLiteral("status: GroupCallStatusDto.ended")));

        const QList<GroupCall> calls = mapped(body);
        // Checks the numeric cast between the two status enums with Ended, whose value is not
        // zero, so a default of 0 could not pass for it.
        QVERIFY(calls.at(0).status == GroupCallStatus::Ended);
        QCOMPARE(calls.at(1).id, QStringLiteral("g2"));
        const GroupCallInvite invite = calls.at(0).invites.first();
        QCOMPARE(invite.toString(),
                 QStringLiteral("GroupCallInvite(id: i1, userId: u1, displayName: u1, avatarUrl: null, "
                                "status: GroupCallInviteStatus.calling, joinedAt: null, leftAt: null)"));
        QVERIFY(calls.at(0) != calls.at(1));
        // Three values with one repeated leave two, which needs both the hash and the equality of
        // GroupCall to treat the copies as the same.
        QCOMPARE(QSet<GroupCall>({calls.at(0), calls.at(1), calls.at(0)}).size(), 2);
    }

    void activeCallsComeFromTheServer()
    {
        const DevServer::Tokens me = server_.demo();
        const DevServer::Tokens ann = server_.mintTokens({}, {{"firstName", "Ann"}, {"lastName", "Lee"}});
        // Ann hosts and the demo user is invited, so the call is active for the user whose token
        // sends the request below.
        const DevServer::Reply created = server_.request(
            "POST", "/__test__/group-calls", {{"hostUserId", ann.userId}, {"inviteeIds", QJsonArray{me.userId}}});
        QCOMPARE(created.status, 200);
        RestClientFixture rest(server_.baseUrl().toString(), clock_);
        // The token has to be in place before the request, as it decides whose calls the server
        // returns.
        rest.tokens->access = me.accessToken;
        GroupCallRemoteDatasource remote(*rest.dio);
        GroupCallRepositoryImpl repository(remote);
        const QList<GroupCall> calls = QCoro::waitFor(repository.getActiveCallsForMe());
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.first().id, created.json().value("id").toString());
        QCOMPARE(calls.first().hostDisplayName, QStringLiteral("Ann Lee"));
        QCOMPARE(calls.first().invites.first().userId, me.userId);
        // Unlike in the built answers, the server sends the invited user's profile, so the name
        // comes from there and not from the user id.
        QCOMPARE(calls.first().invites.first().displayName, QStringLiteral("Demo User"));
    }

    void serverFailuresAndUndecodableAnswersReachTheCaller_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QJsonValue>("body");
        QTest::addColumn<QString>("failure");
        QTest::newRow("server error") << 500 << QJsonValue(QJsonObject{{"message", "down"}}) << "api 500";
        // An empty array is the case the datasource's object check exists for; without it this row
        // would succeed with no calls.
        QTest::newRow("list instead of object") << 200 << QJsonValue(QJsonArray{}) << "decode";
        // The request itself succeeds with 200, so the failure has to be reported as a decoding
        // error and not as an ApiException.
        QTest::newRow("bad call") << 200 << QJsonValue(QJsonObject{{"calls", QJsonArray{call("{'status':'x'}")}}})
                                  << "decode";
    }
    void serverFailuresAndUndecodableAnswersReachTheCaller()
    {
        QFETCH(int, status);
        QFETCH(QJsonValue, body);
        QFETCH(QString, failure);
        const DevServer::Tokens me = server_.demo();
        server_.scriptAnswer("/voice/group-calls/active", status, body, 1, "GET");
        RestClientFixture rest(server_.baseUrl().toString(), clock_);
        rest.tokens->access = me.accessToken;
        GroupCallRemoteDatasource remote(*rest.dio);
        GroupCallRepositoryImpl repository(remote);
        // The failure is read at the repository, which shows that neither layer turns it into an
        // empty list.
        QCOMPARE(failureOf(repository.getActiveCallsForMe()), failure);
    }
};

// A QCoreApplication is enough here: the requests and coroutines need its event loop but no
// windows.
QTEST_GUILESS_MAIN(GroupCallsTest)
#include "group_calls_test.moc"
