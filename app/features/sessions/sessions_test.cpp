/*
 * Tests the session code from JSON decoding through repository and SessionsBloc to the displayed
 * texts, using a dev server that is started once for the class. Before each test init() resets the
 * server and builds a new clock, REST client and repository signed in as Ann. The client runs on a
 * FakeClock, which waitForState() moves forward while it pumps the event loop. The expected dates
 * rely on the Moscow time zone set in initTestCase().
 */
#include "app/core/api/dio_client.h"
#include "app/core/api/endpoint_service.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_api.h"
#include "app/core/testing/rest_client_fixture.h"
#include "app/core/testing/wait.h"
#include "app/core/utils/ordered_json.h"
#include "app/features/sessions/data/sessions_repository_impl.h"
#include "app/features/sessions/presentation/session_format.h"
#include "app/features/sessions/presentation/sessions_bloc.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QWidget>

#include <ctime>

using namespace zorva;
using namespace zorva::testing;
using namespace std::chrono_literals;

namespace {

// Pumps the event loop until done accepts the state or 10 real seconds have passed. A timeout is
// not reported: the last state is returned, and the caller's checks have to notice it. Each round
// also moves the fake clock by 10 ms, since anything waiting on that clock would otherwise stand
// still; fake and real time therefore run at different speeds.
SessionsState waitForState(SessionsBloc& bloc, FakeClock& clock, const std::function<bool(const SessionsState&)>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done(bloc.state()) && timer.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        clock.advance(10ms);
    }
    return bloc.state();
}

// Gives an empty list for every state other than SessionsLoaded, so a wait for one id cannot be
// satisfied by a loading or error state.
QStringList idsOf(const SessionsState& state)
{
    QStringList ids;
    if (const auto* loaded = std::get_if<SessionsLoaded>(&state))
        for (const SessionEntity& s : loaded->sessions)
            ids << s.id;
    return ids;
}

}  // namespace

class SessionsTest : public QObject {
    Q_OBJECT

    DevServer server_;
    // Declared in the order they build on each other. Members are destroyed in reverse, so the
    // repository goes first, then the REST client, and the clock it was given last.
    std::unique_ptr<FakeClock> clock_;
    std::unique_ptr<RestClientFixture> rest_;
    std::shared_ptr<SessionsRepositoryImpl> repository_;
    DevServer::Tokens ann_;

    // A session of Ann's signed in elsewhere; answers its id.
    QString seedSession(const QJsonObject& details)
    {
        QJsonObject body = details;
        // Inserted after the copy, so Ann's id replaces any userId in the details.
        body.insert("userId", ann_.userId);
        const auto reply = server_.request("POST", "/__test__/sessions", body);
        return reply.json().value("sessionId").toString();
    }

private slots:
    void initTestCase()
    {
        // Set before any test converts a time. tzset() makes the C library read the variable
        // again; without the fixed zone the expected local dates would depend on the machine.
        qputenv("TZ", "Europe/Moscow");
        tzset();
        QVERIFY2(server_.start(), qPrintable(server_.errorString()));
    }

    void init()
    {
        server_.reset();
        // The old repository and client go before clock_ is replaced, because assigning the new
        // clock destroys the one the old client was built with.
        repository_.reset();
        rest_.reset();
        clock_ = std::make_unique<FakeClock>();
        const QString base = server_.baseUrl().toString();
        rest_ = std::make_unique<RestClientFixture>(base, *clock_);
        repository_ = std::make_shared<SessionsRepositoryImpl>(std::make_shared<SessionsRemoteDataSource>(rest_->dio));
        ann_ = server_.mintTokens({}, {{"username", "ann"}});
        rest_->tokens->access = ann_.accessToken;
    }

    // Only id and createdAt are required. An optional key may be absent, and isCurrent may be
    // null, which counts as false, but a present value of the wrong kind makes the whole record
    // invalid. In rows with valid set to false the last column is not looked at.
    void decodesSessionsStrictly_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("current");
        QTest::newRow("complete") << QByteArray(R"({"id":"s","device":"Pixel","ip":"1.2.3.4","location":"Riga",
            "createdAt":"2025-03-05T10:00:00.123456Z","lastActiveAt":"2025-03-06T10:00:00Z","isCurrent":true})")
                                  << true << true;
        QTest::newRow("only required keys")
            << QByteArray(R"({"id":"s","createdAt":"2025-03-05T10:00:00Z"})") << true << false;
        // Also shows that a date without a time is accepted as createdAt.
        QTest::newRow("isCurrent null") << QByteArray(R"({"id":"s","createdAt":"2025-03-05","isCurrent":null})") << true
                                        << false;
        QTest::newRow("no createdAt") << QByteArray(R"({"id":"s","isCurrent":true})") << false << false;
        QTest::newRow("createdAt unparsable") << QByteArray(R"({"id":"s","createdAt":"yesterday"})") << false << false;
        QTest::newRow("createdAt a number") << QByteArray(R"({"id":"s","createdAt":1741168800})") << false << false;
        QTest::newRow("lastActiveAt unparsable")
            << QByteArray(R"({"id":"s","createdAt":"2025-03-05T10:00:00Z","lastActiveAt":"soon"})") << false << false;
        QTest::newRow("no id") << QByteArray(R"({"createdAt":"2025-03-05T10:00:00Z"})") << false << false;
        QTest::newRow("isCurrent as text")
            << QByteArray(R"({"id":"s","createdAt":"2025-03-05T10:00:00Z","isCurrent":"true"})") << false << false;
    }
    void decodesSessionsStrictly()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, valid);
        QFETCH(bool, current);
        const QJsonValue value = QJsonDocument::fromJson(json).object();
        if (!valid) {
            QVERIFY_THROWS_EXCEPTION(JsonDecodeError, SessionEntity::fromJson(value));
            return;
        }
        const SessionEntity session = SessionEntity::fromJson(value);
        QCOMPARE(session.isCurrent, current);
        // Encoding writes the same seven keys, and reads back to the same value.
        const QByteArray encoded = session.toJson().toJson();
        // Holds for the row with just two keys as well, so absent fields must be written out and
        // not dropped.
        QCOMPARE(QJsonDocument::fromJson(encoded).object().keys().size(), 7);
        // Checked on the raw bytes because QJsonObject sorts its keys: after parsing, the order in
        // which they were written is lost.
        QVERIFY(encoded.startsWith(R"({"id":"s","device":)"));
        QCOMPARE(SessionEntity::fromJson(QJsonDocument::fromJson(encoded).object()), session);
    }

    void endingAllOtherSessionsSendsOneDeletePerSessionAndKeepsTheCurrent()
    {
        const QString phone = seedSession({{"device", "iPhone 15"}, {"ip", "1.2.3.4"}});
        const QString tablet = seedSession({{"device", "iPad"}});
        const QString laptop = seedSession({{"device", "MacBook"}, {"location", "Riga"}});
        SessionsBloc bloc(repository_);
        bloc.add(SessionsLoadRequested{});
        SessionsState state = waitForState(
            bloc, *clock_, [](const SessionsState& s) { return std::holds_alternative<SessionsLoaded>(s); });
        const auto& loaded = std::get<SessionsLoaded>(state);
        // The three seeded sessions plus the one Ann got when init() minted her tokens.
        QCOMPARE(loaded.sessions.size(), 4);
        QCOMPARE(std::count_if(loaded.sessions.begin(), loaded.sessions.end(),
                               [](const SessionEntity& s) { return s.isCurrent; }),
                 1);

        // Drops the entries of the list load, so the journal read further down starts with the
        // deletions.
        server_.clearJournal();
        // All three at once, as the end-all sheet sends them; none waits for another.
        server_.delay("/auth/sessions/" + phone, 300);
        // The phone's deletion is sent first but held back by 300 ms, so the answers can arrive in
        // another order than the requests and the list must still end up right.
        for (const QString& id : {phone, tablet, laptop})
            bloc.add(SessionDeleteRequested{id});
        state = waitForState(bloc, *clock_, [](const SessionsState& s) { return idsOf(s).size() == 1; });
        // Also catches a wait that timed out: with two sessions left, the two lists would differ.
        QCOMPARE(idsOf(state), QStringList{std::get<SessionsLoaded>(state).sessions.first().id});
        QVERIFY(std::get<SessionsLoaded>(state).sessions.first().isCurrent);
        const QJsonArray deletes = server_.journal();
        int deleteCount = 0;
        // The comparison adds 1 for a DELETE and 0 for any other method.
        for (const QJsonValue& entry : deletes)
            deleteCount += entry.toObject().value("method").toString() == "DELETE";
        QCOMPARE(deleteCount, 3);

        // An ended session's tokens no longer work.
        const auto reload = run(repository_->getSessions(), clock_.get());
        // Asks the server again through the repository, so a bloc that had merely dropped the
        // entries from its own list would not pass.
        QVERIFY(reload.value);
        QCOMPARE(reload.value->size(), 1);
    }

    // Answers that arrive with status 200 but cannot be decoded give the general key, whereas a
    // refusal with a message of its own, such as "Maintenance", passes that message through. The
    // last row has an empty path, so nothing is scripted and the dev server itself answers.
    void failuresBecomeErrorStates_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QJsonValue>("body");
        QTest::addColumn<bool>("deleting");
        QTest::addColumn<QString>("message");
        QTest::newRow("session without createdAt")
            << "/auth/sessions" << 200 << QJsonValue(QJsonArray{QJsonObject{{"id", "x"}, {"isCurrent", true}}}) << false
            << "error.failedToLoadSessions";
        QTest::newRow("list not an array") << "/auth/sessions" << 200 << QJsonValue(QJsonObject{{"sessions", 1}})
                                           << false << "error.failedToLoadSessions";
        QTest::newRow("element not an object")
            << "/auth/sessions" << 200 << QJsonValue(QJsonArray{"s1"}) << false << "error.failedToLoadSessions";
        QTest::newRow("server refuses the list")
            << "/auth/sessions" << 503 << QJsonValue(QJsonObject{{"message", "Maintenance"}}) << false << "Maintenance";
        // The server's own answer for an unknown id: the id reached it as one path segment, slash
        // and blank included (unescaped, no route would have matched).
        QTest::newRow("unknown session") << "" << 0 << QJsonValue() << true << "Session not found";
    }
    void failuresBecomeErrorStates()
    {
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QJsonValue, body);
        QFETCH(bool, deleting);
        QFETCH(QString, message);
        if (!path.isEmpty())
            server_.scriptAnswer(path, status, body, 5);
        SessionsBloc bloc(repository_);
        if (deleting)
            bloc.add(SessionDeleteRequested{"no/such session"});
        else
            bloc.add(SessionsLoadRequested{});
        // Accepts a loaded list as well, so an unexpected success ends the wait at once and fails
        // in the comparison below, not after the full 10 seconds.
        const SessionsState state = waitForState(bloc, *clock_, [](const SessionsState& s) {
            return std::holds_alternative<SessionsError>(s) || std::holds_alternative<SessionsLoaded>(s);
        });
        QCOMPARE(state, SessionsState(SessionsError{message}));
    }

    void deletingAnotherUsersSessionFails()
    {
        const DevServer::Tokens bob = server_.mintTokens({}, {{"username", "bob"}});
        const auto reply =
            server_.request("GET", "/auth/sessions", {}, {{"Authorization", "Bearer " + bob.accessToken.toUtf8()}});
        // Bob's list is read with his own token; the deletion below goes through the repository,
        // which carries Ann's.
        const QString bobSession =
            QJsonDocument::fromJson(reply.body).array().first().toObject().value("id").toString();
        // Repository and id are parameters, not captures: a coroutine keeps copies of its
        // parameters in its frame, while captures stay in the lambda object. The bool gives run()
        // a value to return on success.
        auto remove = [](std::shared_ptr<SessionsRepositoryImpl> repository, QString id) -> QCoro::Task<bool> {
            co_await repository->deleteSession(id);
            co_return true;
        };
        const auto outcome = run(remove(repository_, bobSession), clock_.get());
        // The server answers 404, not 403, so another user's session looks the same as one that
        // does not exist.
        QCOMPARE(outcome.errorAs<ApiException>().value().statusCode(), std::optional<int>(404));
    }

    // Units are cut off, not rounded: 59 min 59 s is 3599 s and still reads 59 min, and 23 h 59
    // min still reads 23 hr. Below 60 s, and for times in the future, the text is "Just now"; from
    // 7 days on it is the local date.
    void relativeTimes_data()
    {
        QTest::addColumn<qint64>("secondsAgo");
        QTest::addColumn<QString>("english");
        QTest::newRow("59 s") << qint64(59) << "Just now";
        QTest::newRow("in the future") << qint64(-3600) << "Just now";
        QTest::newRow("60 s") << qint64(60) << "1 min ago";
        QTest::newRow("59 min 59 s") << qint64(59 * 60 + 59) << "59 min ago";
        QTest::newRow("60 min") << qint64(3600) << "1 hr ago";
        QTest::newRow("23 h 59 min") << qint64(23 * 3600 + 59 * 60) << "23 hr ago";
        QTest::newRow("24 h") << qint64(24 * 3600) << "1 days ago";
        QTest::newRow("6 days 23 h") << qint64(6 * 86400 + 23 * 3600) << "6 days ago";
        // 2025-03-10T12:00Z minus 7 days: 03.03.2025 12:00 UTC, 15:00 in Moscow.
        QTest::newRow("7 days") << qint64(7 * 86400) << "03.03.2025";
        // 2025-03-01T22:30Z is already 2 March in Moscow (UTC+3).
        QTest::newRow("UTC date near midnight") << qint64(8 * 86400 + 13.5 * 3600) << "02.03.2025";
    }
    void relativeTimes()
    {
        QFETCH(qint64, secondsAgo);
        QFETCH(QString, english);
        QWidget root;
        LocalizationScope scope(&root);
        scope.setLocale(QStringLiteral("en"));
        // A fixed present keeps the expected dates independent of the day the test runs.
        // secondsAgo is subtracted, so the row with -3600 lies one hour ahead of it.
        const Instant now = Instant::fromUtc(2025, 3, 10, 12, 0, 0);
        QCOMPARE(formatSessionDate(now.addSeconds(-secondsAgo), now, scope.table()), english);
    }

    // The order of the checks matters where a name fits two kinds: "Android Tablet" has to come
    // out as a smartphone. "WINDOWS 11" shows that case is ignored.
    void deviceKinds_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<bool>("present");
        QTest::addColumn<int>("kind");
        QTest::newRow("none") << "" << false << int(SessionDeviceKind::Unknown);
        QTest::newRow("iPhone") << "Zorva on iPhone 15" << true << int(SessionDeviceKind::Smartphone);
        QTest::newRow("Android tablet counts as phone first")
            << "Android Tablet" << true << int(SessionDeviceKind::Smartphone);
        QTest::newRow("iPad") << "iPad Air" << true << int(SessionDeviceKind::Tablet);
        QTest::newRow("Mac") << "MacBook Pro" << true << int(SessionDeviceKind::Laptop);
        QTest::newRow("Windows") << "WINDOWS 11" << true << int(SessionDeviceKind::Desktop);
        QTest::newRow("Linux") << "Debian GNU/Linux" << true << int(SessionDeviceKind::Computer);
        QTest::newRow("anything else") << "Smart fridge" << true << int(SessionDeviceKind::Other);
    }
    void deviceKinds()
    {
        QFETCH(QString, device);
        QFETCH(bool, present);
        QFETCH(int, kind);
        // The present flag stands for the optional: when false, the function gets no device at
        // all, which differs from a device with an empty name. The kinds are compared as plain
        // numbers.
        QCOMPARE(int(sessionDeviceKind(present ? std::optional<QString>(device) : std::nullopt)), kind);
    }

    // A time marked Z moves by Moscow's three hours, 11:07 to 14:07, and 22:30 on 4 March becomes
    // 01:30 on the 5th. A time without a zone is taken as local and stays as it is. Unparsable or
    // absent text gives an empty string, not an error.
    void deviceSeenTimes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("shown");
        QTest::newRow("UTC, converted") << "2025-03-05T11:07:00Z" << true << "05.03.2025 14:07";
        QTest::newRow("no zone, already local") << "2025-03-05T11:07:00" << true << "05.03.2025 11:07";
        QTest::newRow("UTC near midnight") << "2025-03-04T22:30:00.123456Z" << true << "05.03.2025 01:30";
        QTest::newRow("unparsable") << "last week" << true << "";
        QTest::newRow("none") << "" << false << "";
    }
    void deviceSeenTimes()
    {
        QFETCH(QString, text);
        QFETCH(bool, present);
        QFETCH(QString, shown);
        QCOMPARE(formatDeviceSeenAt(present ? std::optional<QString>(text) : std::nullopt), shown);
    }
};

// Creates the application object the QWidget in relativeTimes() needs. The moc output is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(SessionsTest)
#include "sessions_test.moc"
