/*
 * Checks the typed accessors of the secure storage service against the raw texts beneath them, on
 * a fixture with a sealed box on disk that init() rebuilds for each test. Values are written
 * through the service and read back by raw(), or the other way round, which pins down key names
 * and text forms as well as results. Other tests damage a sealed value through SQLite, make the
 * store fail, or search the box files for secrets.
 */
#include "app/core/storage/secure/secure_storage_service.h"

#include "app/core/storage/box/box_store.h"
#include "app/core/storage/secure/secure_storage_desktop.h"
#include "app/core/storage/secure/secure_storage_oauth_pending.h"
#include "app/core/testing/in_memory_secure_storage.h"
#include "app/core/testing/log_capture.h"
#include "app/core/testing/storage_fixture.h"
#include "app/core/utils/pin_hasher.h"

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
    // Owns the box store, the secure store and the service under test, so replacing it gives a
    // test a fresh set.
    std::unique_ptr<testing::StorageFixture> fx_;

    // QCoro::Task<> is a Task<void> and fits both overloads; the non-template one below wins for
    // it.
    template <typename T> static T wait(QCoro::Task<T> task) { return QCoro::waitFor(std::move(task)); }
    static void wait(QCoro::Task<> task) { QCoro::waitFor(std::move(task)); }

    // Goes around the service to the stored text. This shows the difference between an entry
    // "false" and no entry, which a flag getter reports alike.
    std::optional<QString> raw(const char* key) { return wait((*fx_->secureStore).read(key)); }

    // Joins the database with its write-ahead log and shared-memory file, because recent writes
    // may so far exist only in the log. Files that cannot be opened are skipped.
    QByteArray boxFileBytes()
    {
        QByteArray all;
        const QString path = fx_->boxes.pathOf("secure_box_v2");
        for (const char* suffix : {"", "-wal", "-shm"}) {
            QFile f(path + QLatin1String(suffix));
            if (f.open(QIODevice::ReadOnly))
                all += f.readAll();
        }
        return all;
    }

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void init()
    {
        // Destroys the old fixture first; assignment alone would build the new one while the old
        // was still alive.
        fx_.reset();
        fx_ = std::make_unique<testing::StorageFixture>();
    }

    void tokensRoundTripAndClear()
    {
        wait(fx_->secure->saveTokens("acc", "ref"));
        QCOMPARE(wait(fx_->secure->getAccessToken()), std::optional<QString>("acc"));
        QCOMPARE(wait(fx_->secure->getRefreshToken()), std::optional<QString>("ref"));
        QVERIFY(wait(fx_->secure->hasRefreshToken()));
        wait(fx_->secure->clearTokens());
        QVERIFY(!wait(fx_->secure->getAccessToken()));
        QVERIFY(!wait(fx_->secure->hasRefreshToken()));
        // An empty refresh token counts as having none.
        wait(fx_->secure->saveTokens("acc", ""));
        QVERIFY(!wait(fx_->secure->hasRefreshToken()));
    }

    // One value that cannot be opened makes the service wipe everything, not just the broken
    // entry.
    void unreadableTokenClearsTheWholeStore()
    {
        wait(fx_->secure->saveTokens("acc", "ref"));
        wait(fx_->secure->saveLanguage("en"));
        // A second connection writes beneath the open box. Key names are stored in the clear, so
        // the row can be found by name, while the replaced value was never sealed with the box's
        // key and cannot be opened.
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(fx_->boxes.pathOf("secure_box_v2").toUtf8().constData(), &db), SQLITE_OK);
        QCOMPARE(
            sqlite3_exec(
                db,
                "UPDATE entries SET value = x'00112233445566778899aabbccddeeff0011223344' WHERE key = 'access_token'",
                nullptr, nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(db);
        // Has to be registered before the call that logs; QTest also fails the test if the message
        // never comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[SecureStorage\\] token unreadable"));
        QVERIFY(!wait(fx_->secure->getAccessToken()));
        // Language and refresh token were intact, so their absence proves the full wipe.
        QVERIFY(!wait(fx_->secure->getLanguage()));
        QVERIFY(!raw("refresh_token"));
    }

    // Reading the token fails and so does the wipe that follows. The caller must still get "no
    // token" rather than an exception, with each failure logged once.
    void aFailedWipeIsLoggedAndTheTokenReadsAsNone()
    {
        testing::InMemorySecureStorage broken;
        broken.entries.insert("access_token", "acc");
        broken.failReads = true;
        broken.failWrites = true;
        SecureStorageService service(broken);
        testing::LogCapture log;
        QVERIFY(!wait(service.getAccessToken()));
        QCOMPARE(log.matching("[SecureStorage] token unreadable").size(), 1);
        QCOMPARE(log.matching("[SecureStorage] clearing the store failed").size(), 1);
    }

    // Only the exact text "true" switches a flag on, so a damaged or differently written value
    // reads as off.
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
    // Gives all the flag keys the same text, so one getter with looser parsing stands out.
    void flagsAreTrueOnlyForExactTrue()
    {
        QFETCH(QString, stored);
        QFETCH(bool, expected);
        for (const char* key :
             {"pin_enabled", "biometric_enabled", "onboarding_seen", "mail_setup_confirmed", "mail_setup_dismissed"})
            wait((*fx_->secureStore).write(key, stored));
        QCOMPARE(wait(fx_->secure->isPinEnabled()), expected);
        QCOMPARE(wait(fx_->secure->isBiometricEnabled()), expected);
        QCOMPARE(wait(fx_->secure->isOnboardingSeen()), expected);
        QCOMPARE(wait(fx_->secure->isMailSetupConfirmed()), expected);
        QCOMPARE(wait(fx_->secure->isMailSetupDismissed()), expected);
    }

    // Text that is not a whole number gives 0 instead of an error; "1.5" is not cut down to 1.
    void countersReadZeroUnlessDecimal_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("expected");
        QTest::newRow("decimal") << "7" << 7;
        QTest::newRow("letters") << "abc" << 0;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("fraction") << "1.5" << 0;
    }
    void countersReadZeroUnlessDecimal()
    {
        QFETCH(QString, stored);
        QFETCH(int, expected);
        for (const char* key : {"pin_failed_attempts", "seen_missed_calls", "seen_calendar_invites"})
            wait((*fx_->secureStore).write(key, stored));
        QCOMPARE(wait(fx_->secure->getPinAttempts()), expected);
        QCOMPARE(wait(fx_->secure->getSeenMissedCalls()), expected);
        QCOMPARE(wait(fx_->secure->getSeenCalendarInvites()), expected);
    }

    void pinAttemptsCountUpAndReset()
    {
        QCOMPARE(wait(fx_->secure->getPinAttempts()), 0);
        wait(fx_->secure->incrementPinAttempts());
        wait(fx_->secure->incrementPinAttempts());
        // The call returns the count after adding: two earlier calls leave 2, so this one gives 3,
        // stored as decimal text.
        QCOMPARE(wait(fx_->secure->incrementPinAttempts()), 3);
        QCOMPARE(raw("pin_failed_attempts"), std::optional<QString>("3"));
        wait(fx_->secure->resetPinAttempts());
        QCOMPARE(wait(fx_->secure->getPinAttempts()), 0);
        wait(fx_->secure->setSeenMissedCalls(4));
        wait(fx_->secure->setSeenCalendarInvites(2));
        QCOMPARE(wait(fx_->secure->getSeenMissedCalls()), 4);
        QCOMPARE(wait(fx_->secure->getSeenCalendarInvites()), 2);
    }

    void wallpaperAndBiometricWrites()
    {
        wait(fx_->secure->saveWallpaper(QString("aurora")));
        QCOMPARE(wait(fx_->secure->getWallpaper()), std::optional<QString>("aurora"));
        // No value means that the entry is removed, not stored as an empty text.
        wait(fx_->secure->saveWallpaper(std::nullopt));
        QVERIFY(!raw("app_wallpaper"));
        // Switching biometrics off stores "false" and keeps the entry, unlike the wallpaper above.
        wait(fx_->secure->setBiometricEnabled(false));
        QCOMPARE(raw("biometric_enabled"), std::optional<QString>("false"));
        wait(fx_->secure->setBiometricEnabled(true));
        QCOMPARE(raw("biometric_enabled"), std::optional<QString>("true"));
    }

    // Fills the store, then makes the separate clearing calls in turn and checks that they touch
    // only their own entries.
    void signOutWipeKeepsPreferences()
    {
        wait(fx_->secure->saveTokens("acc", "ref"));
        wait(fx_->secure->saveUserId("u1"));
        wait(fx_->secure->saveLanguage("ru"));
        wait(fx_->secure->saveThemeMode("light"));
        wait(fx_->secure->savePinHash("h"));
        wait(fx_->secure->setPinEnabled());
        wait(fx_->secure->incrementPinAttempts());
        wait(fx_->secure->setOnboardingSeen());
        wait(fx_->secure->setBiometricEnabled(true));

        wait(fx_->secure->clearTokens());
        // Clearing the PIN has to take the hash, the enabled flag and the failed attempts
        // together.
        wait(fx_->secure->clearPin());
        wait(fx_->secure->setBiometricEnabled(false));
        wait(fx_->secure->clearOnboardingSeen());

        QCOMPARE(wait(fx_->secure->getLanguage()), std::optional<QString>("ru"));
        QCOMPARE(wait(fx_->secure->getThemeMode()), std::optional<QString>("light"));
        QCOMPARE(wait(fx_->secure->getUserId()), std::optional<QString>("u1"));
        for (const char* gone :
             {"access_token", "refresh_token", "pin_hash", "pin_enabled", "pin_failed_attempts", "onboarding_seen"})
            QVERIFY2(!raw(gone), gone);
        // This entry is expected to stay with the value "false", so it is not in the list of
        // removed keys above.
        QCOMPARE(raw("biometric_enabled"), std::optional<QString>("false"));
    }

    void oauthPendingKeepsRawText()
    {
        SecureStorageOAuthPending pending(*fx_->secureStore);
        QVERIFY(!wait(pending.read()));
        // Deliberately broken JSON: it must come back unchanged, which shows that this layer does
        // not parse it.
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
        wait(fx_->secure->saveTokens(access, refresh));
        wait(fx_->secure->savePinHash(pinHash));
        wait(fx_->secure->saveUserId("user-5c0ffee"));
        // Proves that the hash was really stored; otherwise its absence from the file would mean
        // nothing.
        QCOMPARE(wait(fx_->secure->getPinHash()), std::optional<QString>(pinHash));

        fx_->boxes.closeAll();  // checkpoint the write-ahead log into the file, too
        const QByteArray bytes = boxFileBytes();
        // Unread files would pass every "does not contain" check below, so the search first has to
        // show that it has data.
        QVERIFY(bytes.size() > 0);
        QVERIFY(bytes.contains("access_token"));  // the keys are not secret; the values are
        // Fields 2 and 3 of the hash, counted from 0 between the '$' signs, are also searched for
        // singly, to catch a box that stored them apart.
        for (const QString& secret : {access, refresh, pinHash, pinHash.section('$', 2, 2), pinHash.section('$', 3, 3),
                                      QStringLiteral("user-5c0ffee")})
            QVERIFY2(!bytes.contains(secret.toUtf8()), qPrintable(secret.left(12)));
    }
};

QTEST_GUILESS_MAIN(SecureStorageServiceTest)
#include "secure_storage_service_test.moc"
