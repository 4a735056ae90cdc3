/*
 * Exercises the service and the OAuth entry against a SecureStorageDesktop that keeps its values
 * in a box file on disk, with a fake credential plugin beside it. Before each test, init() empties
 * the data directory and installs a new store instance. Tests act through the service and often
 * check through raw(), which reads the same store by literal key and so pins the key names as
 * well. Two tests go below the store: one damages an entry through SQLite, the other searches the
 * file's bytes for secrets.
 */
#include "app/core/storage/secure_storage_service.h"

#include "app/core/platform/secure_storage_desktop.h"
#include "app/core/storage/box/box_store.h"
#include "app/core/storage/secure_storage_oauth_pending.h"
#include "app/core/utils/pin_hasher.h"
#include "engine/plugins/secure_storage/secure_storage_plugin.h"

#include <QCoroTask>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTest>

#include <sqlite3.h>

using namespace zorva;

class SecureStorageServiceTest : public QObject {
    Q_OBJECT

private:
    // Not replaced by init(), so the same plugin object serves the store instances of all tests.
    engine::FakeSecureStoragePlugin credentials_;
    // Can outlive a change of store because it looks up SecureStorage::instance() on each call and
    // holds no reference to it.
    SecureStorageService service_;

    // Runs an event loop until the task finishes, which lets the test slots stay plain synchronous
    // functions.
    template <typename T>
    static T wait(QCoro::Task<T> task)
    {
        return QCoro::waitFor(std::move(task));
    }
    static void wait(QCoro::Task<> task) { QCoro::waitFor(std::move(task)); }

    // Goes around the service, so a changed key constant would show up here even though the
    // service still agreed with itself.
    std::optional<QString> raw(const char* key) { return wait(SecureStorage::instance().read(key)); }

    QByteArray boxFileBytes()
    {
        QByteArray all;
        const QString path = BoxStore::instance().pathOf("secure_box_v2");
        // SQLite may hold recent pages in the -wal file before they reach the main one, so a
        // search of the main file alone could miss them. A file that does not exist fails to open
        // and adds nothing.
        for (const char* suffix : {"", "-wal", "-shm"}) {
            QFile f(path + QLatin1String(suffix));
            if (f.open(QIODevice::ReadOnly))
                all += f.readAll();
        }
        return all;
    }

private slots:
    // Runs before the first init() and must do so: it points the standard paths at a test
    // location, and init() deletes the whole app data directory it finds there.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void init()
    {
        // Closes the boxes before their files are deleted, so no open database goes on using a
        // removed file.
        BoxStore::instance().closeAll();
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
        auto storage = std::make_unique<SecureStorageDesktop>(&credentials_);
        // The store is initialized before it becomes the shared instance, so the service finds it
        // ready for use.
        wait(storage->initialize());
        SecureStorage::setInstance(std::move(storage));
    }

    void tokensRoundTripAndClear()
    {
        wait(service_.saveTokens("acc", "ref"));
        QCOMPARE(wait(service_.getAccessToken()), std::optional<QString>("acc"));
        QCOMPARE(wait(service_.getRefreshToken()), std::optional<QString>("ref"));
        QVERIFY(wait(service_.hasRefreshToken()));
        wait(service_.clearTokens());
        QVERIFY(!wait(service_.getAccessToken()));
        QVERIFY(!wait(service_.hasRefreshToken()));
        // The empty text is stored as a value, yet hasRefreshToken() must still answer false.
        wait(service_.saveTokens("acc", ""));
        QVERIFY(!wait(service_.hasRefreshToken()));
    }

    void unreadableTokenClearsTheWholeStore()
    {
        wait(service_.saveTokens("acc", "ref"));
        wait(service_.saveLanguage("en"));
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(BoxStore::instance().pathOf("secure_box_v2").toUtf8().constData(), &db), SQLITE_OK);
        // Overwrites one value with bytes the store did not produce, so reading it throws and
        // readToken() takes its failure path. The refresh token and the language remain intact in
        // the file.
        QCOMPARE(sqlite3_exec(db, "UPDATE entries SET value = x'00112233445566778899aabbccddeeff0011223344' WHERE key = 'access_token'",
                              nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        // Has to be registered before the read that logs the warning. QTest also fails the test if
        // the message never arrives, so this checks the logging too.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[SecureStorage\\] token unreadable"));
        QVERIFY(!wait(service_.getAccessToken()));
        // Both entries were readable, so their absence shows that the wipe covers the whole store
        // and not just the damaged token.
        QVERIFY(!wait(service_.getLanguage()));
        QVERIFY(!raw("refresh_token"));
    }

    void flagsAreTrueOnlyForExactTrue_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("expected");
        QTest::newRow("true") << "true" << true;
        QTest::newRow("false") << "false" << false;
        QTest::newRow("capitals") << "TRUE" << false;
        QTest::newRow("title case") << "True" << false;
        QTest::newRow("one") << "1" << false;
        QTest::newRow("empty") << "" << false;
    }
    void flagsAreTrueOnlyForExactTrue()
    {
        QFETCH(QString, stored);
        QFETCH(bool, expected);
        // Writes through the store directly because the service's setters can only produce "true"
        // or "false", never forms such as "TRUE" or "1".
        for (const char* key : {"pin_enabled", "biometric_enabled", "onboarding_seen", "mail_setup_confirmed", "mail_setup_dismissed"})
            wait(SecureStorage::instance().write(key, stored));
        QCOMPARE(wait(service_.isPinEnabled()), expected);
        QCOMPARE(wait(service_.isBiometricEnabled()), expected);
        QCOMPARE(wait(service_.isOnboardingSeen()), expected);
        QCOMPARE(wait(service_.isMailSetupConfirmed()), expected);
        QCOMPARE(wait(service_.isMailSetupDismissed()), expected);
    }

    void countersReadZeroUnlessDecimal_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("expected");
        QTest::newRow("decimal") << "7" << 7;
        QTest::newRow("letters") << "abc" << 0;
        QTest::newRow("empty") << "" << 0;
        // A fraction is rejected as a whole, not truncated to 1.
        QTest::newRow("fraction") << "1.5" << 0;
    }
    void countersReadZeroUnlessDecimal()
    {
        QFETCH(QString, stored);
        QFETCH(int, expected);
        // All three counters share readCount(), so the same stored text must give the same number
        // from each getter.
        for (const char* key : {"pin_failed_attempts", "seen_missed_calls", "seen_calendar_invites"})
            wait(SecureStorage::instance().write(key, stored));
        QCOMPARE(wait(service_.getPinAttempts()), expected);
        QCOMPARE(wait(service_.getSeenMissedCalls()), expected);
        QCOMPARE(wait(service_.getSeenCalendarInvites()), expected);
    }

    void pinAttemptsCountUpAndReset()
    {
        // The entry is absent at first and reads 0; three increments then store "1", "2" and "3",
        // and the last call returns the value it wrote.
        QCOMPARE(wait(service_.getPinAttempts()), 0);
        wait(service_.incrementPinAttempts());
        wait(service_.incrementPinAttempts());
        QCOMPARE(wait(service_.incrementPinAttempts()), 3);
        QCOMPARE(raw("pin_failed_attempts"), std::optional<QString>("3"));
        wait(service_.resetPinAttempts());
        QCOMPARE(wait(service_.getPinAttempts()), 0);
        wait(service_.setSeenMissedCalls(4));
        wait(service_.setSeenCalendarInvites(2));
        QCOMPARE(wait(service_.getSeenMissedCalls()), 4);
        QCOMPARE(wait(service_.getSeenCalendarInvites()), 2);
    }

    void wallpaperAndBiometricWrites()
    {
        wait(service_.saveWallpaper(QString("aurora")));
        QCOMPARE(wait(service_.readWallpaper()), std::optional<QString>("aurora"));
        wait(service_.saveWallpaper(std::nullopt));
        // Looks for the key itself, since removal has to leave no entry behind.
        QVERIFY(!raw("app_wallpaper"));
        wait(service_.setBiometricEnabled(false));
        QCOMPARE(raw("biometric_enabled"), std::optional<QString>("false"));
        wait(service_.setBiometricEnabled(true));
        QCOMPARE(raw("biometric_enabled"), std::optional<QString>("true"));
    }

    void signOutWipeKeepsPreferences()
    {
        wait(service_.saveTokens("acc", "ref"));
        wait(service_.saveUserId("u1"));
        wait(service_.saveLanguage("ru"));
        wait(service_.saveThemeMode("light"));
        wait(service_.savePinHash("h"));
        wait(service_.setPinEnabled());
        wait(service_.incrementPinAttempts());
        wait(service_.setOnboardingSeen());
        wait(service_.setBiometricEnabled(true));

        // The service has no single sign-out method; these four calls make up the wipe, and each
        // clears only its own entries.
        wait(service_.clearTokens());
        wait(service_.clearPin());
        wait(service_.setBiometricEnabled(false));
        wait(service_.clearOnboardingSeen());

        QCOMPARE(wait(service_.getLanguage()), std::optional<QString>("ru"));
        QCOMPARE(wait(service_.getThemeMode()), std::optional<QString>("light"));
        // The user id survives because clearTokens() removes nothing but the two tokens.
        QCOMPARE(wait(service_.getUserId()), std::optional<QString>("u1"));
        for (const char* gone : {"access_token", "refresh_token", "pin_hash", "pin_enabled", "pin_failed_attempts", "onboarding_seen"})
            QVERIFY2(!raw(gone), gone);
        // Checked apart from the removed keys, because switching biometrics off leaves an entry
        // holding "false".
        QCOMPARE(raw("biometric_enabled"), std::optional<QString>("false"));
    }

    void oauthPendingKeepsRawText()
    {
        SecureStorageOAuthPending pending;
        QVERIFY(!wait(pending.read()));
        // The unclosed brace would fail any JSON parser, so getting it back unchanged shows that
        // neither write() nor read() interprets the text.
        wait(pending.write("{not checked"));
        QCOMPARE(wait(pending.read()), std::optional<QString>("{not checked"));
        QCOMPARE(raw("oauth_pending_v1"), std::optional<QString>("{not checked"));
        wait(pending.clear());
        QVERIFY(!wait(pending.read()));
    }

    void boxFileHoldsNoSecretsInTheClear()
    {
        const QString access = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.access-9b1d2f");
        const QString refresh = QStringLiteral("refresh-77e0c3a1d4");
        const QString pinHash = PinHasher::hashBlocking(QStringLiteral("2580"), 1000);
        wait(service_.saveTokens(access, refresh));
        wait(service_.savePinHash(pinHash));
        wait(service_.saveUserId("user-5c0ffee"));
        // Proves the hash was really stored and can be read back, so its absence from the raw
        // bytes below cannot come from a lost write.
        QCOMPARE(wait(service_.getPinHash()), std::optional<QString>(pinHash));

        BoxStore::instance().closeAll();  // checkpoint the write-ahead log into the file, too
        const QByteArray bytes = boxFileBytes();
        // Guards the search that follows: with no bytes read, every "does not contain" check would
        // pass without proving anything.
        QVERIFY(bytes.size() > 0);
        QVERIFY(bytes.contains("access_token"));  // the keys are not secret; the values are
        // Besides the full hash, two of its '$'-separated fields are searched for on their own
        // (section() counts from 0), so a hash stored in pieces would be noticed too. On failure
        // only the first 12 characters are printed.
        for (const QString& secret : {access, refresh, pinHash, pinHash.section('$', 2, 2), pinHash.section('$', 3, 3),
                                      QStringLiteral("user-5c0ffee")})
            QVERIFY2(!bytes.contains(secret.toUtf8()), qPrintable(secret.left(12)));
    }
};

// Provides a QCoreApplication without any GUI, which is enough for the event loops that wait()
// runs.
QTEST_GUILESS_MAIN(SecureStorageServiceTest)
#include "secure_storage_service_test.moc"
