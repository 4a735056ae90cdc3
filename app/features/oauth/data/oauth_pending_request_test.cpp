/*
 * Checks how a pending consent location is saved, aged and dropped, and how the parameters of such
 * a location are parsed. The pending request runs on the desktop secure storage with a fake
 * credential plugin and a fake clock, so a case can set the age exactly. Beside consume(), the
 * cases read the store directly to see that the record is really gone.
 */
#include "app/features/oauth/data/oauth_pending_request.h"

#include "app/core/platform/secure_storage_desktop.h"
#include "app/core/storage/box/box_store.h"
#include "app/core/storage/secure_storage_oauth_pending.h"
#include "app/core/utils/clock.h"
#include "app/features/oauth/domain/oauth_authorize_params.h"
#include "engine/plugins/secure_storage/secure_storage_plugin.h"

#include <QCoroTask>
#include <QDir>
#include <QStandardPaths>
#include <QTest>

using namespace zorva;
using namespace std::chrono_literals;

class OAuthPendingRequestTest : public QObject {
    Q_OBJECT

    engine::FakeSecureStoragePlugin credentials_;

private slots:
    // Test mode moves the standard paths to test directories. It must be on before init() runs,
    // because init() deletes the whole application data directory.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void init()
    {
        // The boxes are closed before their directory is removed, so no open box carries data from
        // one case into the next.
        BoxStore::instance().closeAll();
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
        auto storage = std::make_unique<SecureStorageDesktop>(&credentials_);
        QCoro::waitFor(storage->initialize());
        SecureStorage::setInstance(std::move(storage));
    }

    void consumeKeepsOnlyFreshRequests_data()
    {
        QTest::addColumn<qint64>("ageMs");
        QTest::addColumn<bool>("resumed");
        QTest::newRow("just saved") << qint64(0) << true;
        QTest::newRow("299 s") << qint64(299000) << true;
        QTest::newRow("299.999 s") << qint64(299999) << true;
        // 300000 ms is exactly kMaxAgeUs, and the limit itself is already too old; the row above
        // is one millisecond younger and still passes.
        QTest::newRow("300 s") << qint64(300000) << false;
        // A negative age stands for a clock that was set back after the save: -1 ms gives -1000
        // microseconds, which fails the age >= 0 check.
        QTest::newRow("saved in the future") << qint64(-1) << false;
    }

    void consumeKeepsOnlyFreshRequests()
    {
        QFETCH(qint64, ageMs);
        QFETCH(bool, resumed);
        FakeClock clock;
        auto store = std::make_shared<SecureStorageOAuthPending>();
        OAuthPendingRequest pending(store, clock);
        // The encoded "%26" must come back as it was saved; decoding it would split the state in
        // two.
        const QString location = QStringLiteral("/oauth/authorize?client_id=c&state=a%26b");
        QCoro::waitFor(pending.save(location));
        if (ageMs >= 0)
            clock.advance(std::chrono::milliseconds(ageMs));
        else
            clock.setNow(clock.now().addMilliseconds(ageMs));
        QCOMPARE(QCoro::waitFor(pending.consume()), resumed ? std::optional<QString>(location) : std::nullopt);
        // Used at most once, whatever the answer.
        QCOMPARE(QCoro::waitFor(store->read()), std::nullopt);
        QCOMPARE(QCoro::waitFor(pending.consume()), std::nullopt);
    }

    void recordKeepsItsMemberOrderAndLocalTime()
    {
        FakeClock clock(Instant::fromUtc(2026, 3, 1, 9, 30, 5, 120000));
        auto store = std::make_shared<SecureStorageOAuthPending>();
        OAuthPendingRequest pending(store, clock);
        QCoro::waitFor(pending.save(QStringLiteral("/oauth/authorize")));
        const QString text = QCoro::waitFor(store->read()).value_or(QString());
        // The expected time comes from the same clock and conversion as the record, so the
        // comparison holds in whatever time zone the test runs.
        const QString savedAt = clock.now().toLocal().toIsoString();
        QCOMPARE(text, QStringLiteral("{\"uri\":\"/oauth/authorize\",\"savedAt\":\"%1\"}").arg(savedAt));
        // A trailing Z would mark the time as UTC, and consume() refuses UTC times.
        QVERIFY(!savedAt.endsWith(QLatin1Char('Z')));
    }

    void unreadableRecordIsDropped_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("not JSON") << "{oops";
        // Valid JSON, but not an object, so the isObject() check is what rejects it.
        QTest::newRow("array") << "[1]";
        QTest::newRow("no savedAt") << "{\"uri\":\"/oauth/authorize\"}";
        // The number fails isString(), so savedAt is not even parsed.
        QTest::newRow("uri not text") << "{\"uri\":5,\"savedAt\":\"2026-01-01T12:00:00.000\"}";
        QTest::newRow("savedAt unparsable") << "{\"uri\":\"/oauth/authorize\",\"savedAt\":\"yesterday\"}";
    }

    void unreadableRecordIsDropped()
    {
        QFETCH(QString, text);
        FakeClock clock;
        auto store = std::make_shared<SecureStorageOAuthPending>();
        // Written straight to the store, since save() could not produce these texts.
        QCoro::waitFor(store->write(text));
        OAuthPendingRequest pending(store, clock);
        QCOMPARE(QCoro::waitFor(pending.consume()), std::nullopt);
        QCOMPARE(QCoro::waitFor(store->read()), std::nullopt);
    }

    void paramsReadTheQueryWithDefaults()
    {
        const auto full = OAuthAuthorizeParams::fromUri(QStringLiteral(
            "/oauth/authorize?client_id=app&redirect_uri=https%3A%2F%2Fa.example%2Fcb&scope=openid%20profile"
            "&response_type=token&state=s%26t&code_challenge=cc&code_challenge_method=S256&nonce=n"));
        QCOMPARE(full.clientId, QStringLiteral("app"));
        QCOMPARE(full.redirectUri, QStringLiteral("https://a.example/cb"));
        QCOMPARE(full.scope, QStringLiteral("openid profile"));
        QCOMPARE(full.responseType, QStringLiteral("token"));
        // The value is decoded after the query is split: "s%26t" becomes "s&t" and does not start
        // a new parameter.
        QCOMPARE(full.state, std::optional<QString>(QStringLiteral("s&t")));
        QCOMPARE(full.nonce, std::optional<QString>(QStringLiteral("n")));

        const auto bare = OAuthAuthorizeParams::fromUri(QStringLiteral("/oauth/authorize"));
        QCOMPARE(bare, OAuthAuthorizeParams{});
        QCOMPARE(bare.responseType, QStringLiteral("code"));
        // Client, redirect, scope and response type are listed even when empty; the optional keys
        // are left out.
        QCOMPARE(bare.toQueryParameters().size(), 4);
    }
};

QTEST_GUILESS_MAIN(OAuthPendingRequestTest)
#include "oauth_pending_request_test.moc"
