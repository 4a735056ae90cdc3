/*
 * Runs update checks through a REST client against a local development server, covering the build
 * comparison, the decoding of answers and a failed request. initTestCase() starts the server and
 * builds the client once, and the tests share both. The comparison test uses the answer the server
 * gives by itself, while the others that send a request script theirs first.
 */
#include "app/core/api/dio_client.h"
#include "app/core/services/update_check_service.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_api.h"
#include "app/core/testing/rest_client_fixture.h"
#include "app/core/testing/wait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace zorva;
using namespace zorva::testing;
using namespace std::chrono_literals;

class UpdateCheckServiceTest : public QObject {
    Q_OBJECT
    DevServer server_;
    std::unique_ptr<RestClientFixture> rest_;

private slots:
    void initTestCase()
    {
        // The server must be running before its base URL is read for the client.
        QVERIFY2(server_.start(), qPrintable(server_.errorString()));
        const QString base = server_.baseUrl().toString();
        RestClientFixture::Options options;
        options.receiveTimeout = 2s;
        // A small base delay keeps repeated requests from slowing the run.
        options.retryBaseDelay = 10ms;
        options.refreshConnectTimeout = 15s;
        options.refreshReceiveTimeout = 30s;
        rest_ = std::make_unique<RestClientFixture>(base, Clock::system(), options);
    }

    // The rows on either side of the limit pin the server's build to 225: 225 is not older, 224
    // is. "dev" cannot be read as a number and counts as 0, so an update is offered.
    void comparesBuildsAgainstTheServer_data()
    {
        QTest::addColumn<QString>("localBuild");
        QTest::addColumn<bool>("available");
        QTest::newRow("same build") << "225" << false;
        QTest::newRow("older build") << "224" << true;
        QTest::newRow("not a number") << "dev" << true;
    }
    void comparesBuildsAgainstTheServer()
    {
        QFETCH(QString, localBuild);
        QFETCH(bool, available);
        UpdateCheckService service(rest_->dio, QStringLiteral("dev"), {QStringLiteral("1.1.24"), localBuild});
        // The value() call unwraps what run() returns; the optional that is left is the check's
        // own result, empty on failure.
        const auto info = run(service.checkForUpdate()).value.value();
        QVERIFY(info);
        QCOMPARE(info->updateAvailable, available);
        QCOMPARE(info->latestVersion, QStringLiteral("1.1.24"));
        QCOMPARE(info->currentVersion, QStringLiteral("1.1.24"));
        QCOMPARE(info->releases.size(), std::size_t(1));
        QCOMPARE(info->releases[0].notesFor("ru"), QStringLiteral("Исправления ошибок"));
        // Codes other than "ru", the empty one included, fall back to the English notes.
        QCOMPARE(info->releases[0].notesFor("de"), QStringLiteral("Bug fixes"));
        QCOMPARE(info->releases[0].notesFor(""), QStringLiteral("Bug fixes"));
        // The last journal entry is the request just made, which shows that the flavour went out
        // as the query.
        QCOMPARE(server_.journal("/app/version").last().toObject().value("query").toString(),
                 QStringLiteral("flavor=dev"));
    }

    // Rows with valid false expect no result at all, so their last two columns are not compared.
    // The local build is 225 throughout: an answer without "android" has build 0 and offers
    // nothing, while 230 does.
    void readsAnswers_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("available");
        QTest::addColumn<int>("releases");
        QTest::newRow("no android") << QByteArray("{}") << true << false << 0;
        QTest::newRow("newer remote") << QByteArray(
            R"({"android":{"build":230,"version":"1.2.0"},"updateUrl":{"android":"u"}})")
                                      << true << true << 0;
        QTest::newRow("non-object releases skipped")
            << QByteArray(R"({"releases":[1,"x",{"version":"1"}]})") << true << false << 1;
        // The build of a release is never kept, yet its wrong type must still fail the answer.
        QTest::newRow("release build as text")
            << QByteArray(R"({"releases":[{"version":"1","build":"225"}]})") << false << false << 0;
        QTest::newRow("android not an object") << QByteArray(R"({"android":"x"})") << false << false << 0;
        QTest::newRow("version as number") << QByteArray(R"({"android":{"version":5}})") << false << false << 0;
    }
    void readsAnswers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, valid);
        QFETCH(bool, available);
        QFETCH(int, releases);
        // Sent with status 200, so that a row marked invalid fails in the decoding and not in the
        // request.
        server_.scriptAnswer("/app/version", 200, QJsonDocument::fromJson(answer).object());
        UpdateCheckService service(rest_->dio, QStringLiteral("dev"),
                                   {QStringLiteral("1.1.24"), QStringLiteral("225")});
        const auto info = run(service.checkForUpdate()).value.value();
        QCOMPARE(info.has_value(), valid);
        if (!valid)
            return;
        QCOMPARE(info->updateAvailable, available);
        QCOMPARE(int(info->releases.size()), releases);
    }

    // The server does answer here, with a 503; the check must turn that into an empty result and
    // not throw.
    void unreachableServerGivesNothing()
    {
        server_.scriptAnswer("/app/version", 503, QJsonObject{{"error", "down"}});
        UpdateCheckService service(rest_->dio, QStringLiteral("dev"),
                                   {QStringLiteral("1.1.24"), QStringLiteral("225")});
        // Both lines must be announced before the call, and Qt Test fails the test if either does
        // not appear.
        QTest::ignoreMessage(QtDebugMsg, "[Api] GET /app/version → 503");
        QTest::ignoreMessage(QtDebugMsg, "[UpdateCheck] failed: ApiException(503): down");
        const auto info = run(service.checkForUpdate()).value.value();
        QVERIFY(!info);
    }

    // Checks the form and not the values, which come from the build configuration; it needs a
    // compiled-in version with a number after the plus sign.
    void runningBuildSplitsVersion()
    {
        const auto local = UpdateCheckService::runningBuild();
        QVERIFY(!local.versionName.contains('+'));
        QVERIFY(!local.buildNumber.isEmpty());
    }
};

QTEST_GUILESS_MAIN(UpdateCheckServiceTest)
#include "update_check_service_test.moc"
