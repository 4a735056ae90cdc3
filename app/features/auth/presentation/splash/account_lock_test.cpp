// The splash, PIN and onboarding screens on the real router over the secure store: the PIN table
// (set, unlock, legacy hash, wrong PINs adding up across restarts, lock-out), the splash's
// decisions, and the onboarding's cards, stored progress and exits. Time is virtual.
#include "app/core/platform/biometric_auth.h"
#include "app/core/platform/desktop_av_permission.h"
#include "app/core/platform/fcm_messaging.h"
#include "app/core/platform/system_settings_links.h"
#include "app/core/router/app_router.h"
#include "app/core/router/global_redirect.h"
#include "app/core/storage/secure/secure_storage_service.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/testing/foreign_text.h"
#include "app/core/testing/screenshots.h"
#include "app/core/theme/loading_button.h"
#include "app/core/theme/text_block.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/pin_hasher.h"
#include "app/features/auth/auth_test_support.h"
#include "app/features/auth/presentation/auth_routes.h"
#include "app/features/auth/presentation/bloc/auth_bloc.h"
#include "app/features/auth/presentation/onboarding/onboarding_desktop_screen.h"
#include "app/features/auth/presentation/onboarding/onboarding_progress.h"
#include "app/features/auth/presentation/onboarding/permission_row_card.h"
#include "app/features/auth/presentation/pin/pin_dots.h"
#include "app/features/auth/presentation/pin/pin_entry_screen.h"
#include "app/features/auth/presentation/pin/pin_keyboard.h"
#include "app/features/auth/presentation/pin/pin_setup_screen.h"
#include "app/features/auth/presentation/screens/login_screen.h"
#include "app/features/auth/presentation/splash/account_access_routes.h"
#include "app/features/auth/presentation/splash/splash_screen.h"
#include "app/features/auth/presentation/widgets/auth_widgets.h"
#include "app/l10n/localization_scope.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QTest>
#include <QVBoxLayout>

using namespace zorva;
using namespace zorva::testing;
using namespace std::chrono_literals;

namespace {

// The secure store of this test process.
MemorySecureStorage& testStore()
{
    // One store per process, reached through a reference. The services given to the screens, the
    // redirect session and the wipe hook each wrap this same object, so a value written by one is
    // seen by the others.
    static MemorySecureStorage store;
    return store;
}

// The global redirect's questions answered from the secure store, as the app does.
class StoreSession final : public RedirectSession {
public:
    QCoro::Task<bool> hasRefreshToken() override
    {
        // A named service: GCC 12 destroys a temporary inside a co_await expression twice.
        SecureStorageService secure(testStore());
        co_return co_await secure.hasRefreshToken();
    }
    // Reads the store anew on each call, so a test can put the PIN flag after init() has built the
    // router and the redirect still finds it.
    QCoro::Task<bool> isPinEnabled() override
    {
        SecureStorageService secure(testStore());
        co_return co_await secure.isPinEnabled();
    }
    QCoro::Task<> savePendingConsent(const QString&) override { co_return; }
};

// A biometric sensor with two switches: available answers the three capability questions, succeeds
// answers the prompt. Both start false, so a test that sets neither runs as on a computer without
// a sensor.
class FakeBiometric final : public BiometricAuthPlatform {
public:
    bool available = false;
    bool succeeds = false;
    int prompts = 0;
    QCoro::Task<bool> canCheckBiometrics() override { co_return available; }
    QCoro::Task<bool> isDeviceSupported() override { co_return available; }
    QCoro::Task<QList<BiometricKind>> getAvailableBiometrics() override
    {
        co_return available ? QList<BiometricKind>{BiometricKind::Fingerprint} : QList<BiometricKind>{};
    }
    QCoro::Task<bool> authenticate(QString) override
    {
        ++prompts;
        co_return succeeds;
    }
};

const QString kMessenger = QStringLiteral("/dashboard/messenger");

// The older form of a stored PIN: a bare SHA-256 digest with no salt, in the lower-case hex that
// toHex() produces. The table below uses toUpper() on it to get a value that must not match.
QString sha256Hex(const QString& pin)
{
    return QString::fromLatin1(QCryptographicHash::hash(pin.toUtf8(), QCryptographicHash::Sha256).toHex());
}

}  // namespace

// The fixture builds a window with a real router and the account screens in it, over the in-memory
// store and a fake clock. A test first seeds the store, then navigates, then moves the clock and
// polls with the QTRY_ macros, since some answers arrive through the event loop. Seeding comes
// first because the redirect and the screens read the store while they navigate.
class AccountLockTest : public QObject {
    Q_OBJECT

    MemorySecureStorage* store_ = nullptr;
    // The services hold this clock as a plain pointer, so it must outlive the router and the
    // window with the pages in it. cleanup() keeps that order.
    std::unique_ptr<FakeClock> clock_;
    std::unique_ptr<QWidget> host_;
    std::unique_ptr<StoreSession> session_;
    std::unique_ptr<AppRouter> router_;
    std::shared_ptr<FakeBiometric> biometric_;
    QStringList openedLinks_;
    // Filled by the one test that needs the real sign-in screen. It is held here because that
    // screen's services hand out a reference to it for as long as the page may live.
    std::shared_ptr<AuthBloc> authBloc_;
    // Runs of the post-login hook. Zero after a wrong PIN, or after a splash that was replaced,
    // shows that nothing let the user in.
    int postLogins_ = 0;
    // Runs of either wipe hook. Both are the same function in this fixture, so the number tells
    // that a wipe happened but not which of the two was called.
    int wipes_ = 0;

    // Reads the store's entries directly, past SecureStorageService. An absent key gives an empty
    // string, so a test that cares about absence uses has() instead.
    QString stored(const char* key) const { return store_->entries.value(QString::fromLatin1(key)); }
    bool has(const char* key) const { return store_->entries.contains(QString::fromLatin1(key)); }
    void put(const char* key, const QString& value) { store_->entries.insert(QString::fromLatin1(key), value); }

    // Writes the two tokens and nothing else: no user id, no PIN, and the router is not told.
    // Tests that want to go past the redirect also call markUnlocked().
    void signIn(const QString& userId)
    {
        put(SecureStorageService::kAccessToken, "access-" + userId);
        put(SecureStorageService::kRefreshToken, "refresh-" + userId);
    }
    // Sets the location before the first start, so the router starts on the requested route rather
    // than on its own first one. Later calls only navigate. Waiting for settle() lets the caller
    // read page() straight away.
    void go(const QString& location)
    {
        router_->go(location);
        if (!router_->isStarted())
            router_->start();
        QCoro::waitFor(router_->settle());
    }
    // Null when the current page is of another type, which is why the tests can use it both to
    // fetch a screen and to prove that a screen is not shown.
    template <typename Screen> Screen* page() const { return qobject_cast<Screen*>(router_->currentPage()); }
    // Clicks the real key buttons and leaves the clock alone. After four digits the check is
    // therefore still pending, and fewer digits leave a half-filled entry for the tests that want
    // one.
    void tap(PinKeyboard* keyboard, const QString& digits)
    {
        for (const QChar d : digits)
            keyboard->key(QString(d))->click();
    }
    // Four digits, then the check 200 ms later; waits until the check has answered.
    template <typename Screen> void enter(Screen* screen, const QString& pin)
    {
        tap(screen->keyboard(), pin);
        // Only virtual time moves here. A caller that expects a message, a new location or a
        // stored value polls for it afterwards.
        clock_->advance(200ms);
    }
    // Leaves the store as after a sign-in with the PIN lock on, with no count of failed attempts.
    // The hash goes in as given, so a test can store a legacy or meaningless one. Call it before
    // navigating.
    bool signedInAndLocked(const QString& pinHash)
    {
        signIn(QStringLiteral("user-1"));
        put(SecureStorageService::kUserId, QStringLiteral("user-1"));
        put(SecureStorageService::kPinHash, pinHash);
        put(SecureStorageService::kPinEnabled, QStringLiteral("true"));
        return true;
    }

private slots:
    // Qt Test runs this before each test and again for each row of a data table, so no row
    // inherits entries, counters or a clock from the one before.
    void init()
    {
        // Assigning a fresh value empties the store in place, including its set of failing reads,
        // while its address stays the same for the code that refers to it.
        testStore() = MemorySecureStorage();
        store_ = &testStore();
        clock_ = std::make_unique<FakeClock>();
        host_ = std::make_unique<QWidget>();
        host_->resize(1100, 820);
        ThemeController::attach(host_.get(), ThemeMode::Light);
        auto* scope = new LocalizationScope(host_.get());
        // A fixed language, because the tests compare visible texts such as "Incorrect PIN" and
        // must not depend on the language of the computer.
        scope->setLocale(QStringLiteral("en"));
        session_ = std::make_unique<StoreSession>();
        router_ = std::make_unique<AppRouter>(*session_);
        biometric_ = std::make_shared<FakeBiometric>();
        postLogins_ = 0;
        wipes_ = 0;
        openedLinks_.clear();

        // remote and acceptTokens stay unset. The two device-approval factories dereference remote
        // when they build a page, so no test on this fixture may open those routes without setting
        // it first.
        AccountAccessServices services;
        services.secure = std::make_shared<SecureStorageService>(testStore());
        services.clock = clock_.get();
        services.biometric = biometric_;
        services.notifications = std::make_shared<FcmMessagingDesktop>();
        services.requestMicrophone = [] { return DesktopAvPermission::requestMicrophone(); };
        services.openUrl = [this](const QUrl& url) {
            openedLinks_ << url.toString();
            return true;
        };
        // Stands in for the app's choice of a first screen. The router is marked unlocked before
        // go(), so that the redirect already sees an open app when it judges the messenger
        // location.
        services.postLoginNavigate = [this](QWidget*) -> QCoro::Task<> {
            ++postLogins_;
            router_->markUnlocked();
            router_->go(kMessenger);
            co_return;
        };
        // Clears the tokens and the PIN entries but not the user id, which the wipe tests expect
        // to find afterwards. A coroutine lambda reaches its captures through the closure object,
        // so the std::function holding it must stay alive until the call has finished.
        services.wipeSession = [this]() -> QCoro::Task<> {
            ++wipes_;
            SecureStorageService secure(testStore());
            co_await secure.clearTokens();
            co_await secure.clearPin();
        };
        // A copy of the same function. It raises the same counter and clears the same entries, so
        // "wiped" in these tests means the tokens and PIN are gone.
        services.wipeAccount = services.wipeSession;
        // The services go in by value. Changing the local struct after this line has no effect on
        // the screens; tests steer the fakes through biometric_ and clock_ instead.
        registerAccountAccessScreens(*router_, services);
        auto* layout = new QVBoxLayout(host_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // Placing the router's view inside the host puts the pages below the theme and the
        // LocalizationScope attached above.
        layout->addWidget(router_->view());
        host_->show();
    }

    // The order matters. Pages hold references to the clock and perhaps to the AuthBloc, so the
    // router and the window go first and those two after them. session_ is left for init() to
    // replace, when no router refers to it any more.
    void cleanup()
    {
        router_.reset();
        host_.reset();
        clock_.reset();
        authBloc_.reset();
    }

    // ---- PIN set-up ----

    void pinSetupNeedsTheSamePinTwice_data()
    {
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("saved");
        QTest::newRow("same") << "1234" << true;
        QTest::newRow("different") << "4321" << false;
    }

    // Changing a PIN, and turning the lock off, take the current one first; a wrong one changes
    // nothing and counts as a failed unlock, and the last allowed failure leaves for PIN entry.
    void pinChangeAsksForTheCurrentPin_data()
    {
        // The counts before are chosen to show each change. With 2 stored, the right PIN must
        // remove the count. With 0, a wrong PIN gives 1 and the screen asks again. With 4, a wrong
        // PIN gives 5, the limit, and the screen gives way to PIN entry.
        QTest::addColumn<bool>("turnOff");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("attemptsBefore");
        QTest::addColumn<QString>("after");  // where the screen stands afterwards
        for (const bool turnOff : {false, true}) {
            const char* purpose = turnOff ? "turn off" : "change";
            QTest::addRow("%s, right", purpose) << turnOff << "1234"
                                                << "2" << (turnOff ? "off" : "new pin");
            QTest::addRow("%s, wrong", purpose) << turnOff << "0000"
                                                << "0"
                                                << "current pin";
            QTest::addRow("%s, wrong, the last one allowed", purpose) << turnOff << "0000"
                                                                      << "4"
                                                                      << "pin entry";
        }
    }
    // Runs the rows above on one stored PIN, 1234. The two successful outcomes check their own
    // results and return early; the two failures fall through to the shared check that hash and
    // flag are unchanged.
    void pinChangeAsksForTheCurrentPin()
    {
        QFETCH(bool, turnOff);
        QFETCH(QString, current);
        QFETCH(QString, attemptsBefore);
        QFETCH(QString, after);
        const QString oldHash = PinHasher::hashBlocking(QStringLiteral("1234"), 1000);
        signedInAndLocked(oldHash);
        put(SecureStorageService::kPinFailedAttempts, attemptsBefore);
        // With the lock still up the push would end on PIN entry, as
        // pinSetupWhileLockedShowsThePin() checks.
        router_->markUnlocked();
        // Puts a page below the set-up screen. When that screen closes itself the location falls
        // back to the login route, which is how the tests recognise success.
        go(QStringLiteral("/auth/login"));
        // The extra has to use the key that the route factory reads. Without an extra the factory
        // builds the screen for setting a PIN.
        router_->push(QStringLiteral("/auth/pin-setup"),
                      turnOff ? QVariant(QVariantMap{{"turnOff", true}}) : QVariant());
        QCoro::waitFor(router_->settle());
        auto* screen = page<PinSetupScreen>();
        QVERIFY(screen);
        QVERIFY(screen->isAskingCurrent());

        enter(screen, current);
        if (after == "pin entry") {
            QTRY_VERIFY(page<PinEntryScreen>());
            // The count stays at 5 rather than being cleared, and the checks at the end find the
            // hash and the flag still stored: this way out hands the user to PIN entry without
            // wiping anything.
            QCOMPARE(stored(SecureStorageService::kPinFailedAttempts), QStringLiteral("5"));
        } else if (after == "current pin") {
            QTRY_COMPARE(screen->errorText(), QStringLiteral("Incorrect PIN"));
            QVERIFY(screen->isAskingCurrent());
            QCOMPARE(screen->dots()->filled(), 0);
            QCOMPARE(stored(SecureStorageService::kPinFailedAttempts), QStringLiteral("1"));
        } else if (after == "off") {
            QTRY_COMPARE(router_->currentLocation(), QStringLiteral("/auth/login"));
            // Turning the lock off also removes the count of 2 that was stored before, so a lock
            // set later starts with no failures on record.
            for (const char* key : {SecureStorageService::kPinHash, SecureStorageService::kPinEnabled,
                                    SecureStorageService::kPinFailedAttempts})
                QVERIFY2(!has(key), key);
            return;
        } else {
            // The right PIN only opens the way: the failures are forgotten and the dots are empty,
            // and the new PIN must still be typed twice. Verifying 5678 against the stored hash
            // proves that the old PIN was replaced.
            QTRY_VERIFY(!screen->isAskingCurrent());
            QCOMPARE(screen->dots()->filled(), 0);
            QVERIFY(!has(SecureStorageService::kPinFailedAttempts));
            enter(screen, QStringLiteral("5678"));
            QVERIFY(screen->isConfirming());
            enter(screen, QStringLiteral("5678"));
            QTRY_COMPARE(router_->currentLocation(), QStringLiteral("/auth/login"));
            QVERIFY(QCoro::waitFor(PinHasher::verify(QStringLiteral("5678"), stored(SecureStorageService::kPinHash))));
            return;
        }
        // Reached by the wrong-PIN rows only. The exact old hash must still be there, so a failed
        // attempt has not rewritten it.
        QCOMPARE(stored(SecureStorageService::kPinHash), oldHash);
        QCOMPARE(stored(SecureStorageService::kPinEnabled), QStringLiteral("true"));
    }

    // A lock whose PIN was never stored has nothing to ask for: turning it off needs no digits.
    void turningOffALockWithoutAPinNeedsNoDigits()
    {
        signIn(QStringLiteral("user-1"));
        put(SecureStorageService::kPinEnabled, QStringLiteral("true"));
        router_->markUnlocked();
        go(QStringLiteral("/auth/login"));
        // The screen is not fetched here, because it may have closed before the test could look at
        // it. The return to the login route and the missing flag are the proof.
        router_->push(QStringLiteral("/auth/pin-setup"), QVariantMap{{"turnOff", true}});
        QTRY_COMPARE(router_->currentLocation(), QStringLiteral("/auth/login"));
        QVERIFY(!has(SecureStorageService::kPinEnabled));
    }

    // While the lock is up, the set-up route leads to the PIN instead.
    void pinSetupWhileLockedShowsThePin()
    {
        signedInAndLocked(PinHasher::hashBlocking(QStringLiteral("1234"), 1000));
        go(QStringLiteral("/auth/pin-entry"));
        // Unlike the tests above, this one never calls markUnlocked(). The push is therefore
        // turned back, and the location stays on PIN entry as well as the page.
        router_->push(QStringLiteral("/auth/pin-setup"));
        QCoro::waitFor(router_->settle());
        QVERIFY(page<PinEntryScreen>());
        QVERIFY(!page<PinSetupScreen>());
        QCOMPARE(router_->currentLocation(), QStringLiteral("/auth/pin-entry"));
    }

    // No PIN is stored, so the screen skips the question for the current one and starts with the
    // first entry. Four digits lead to the confirming step with empty dots. A second 1234 is
    // saved; 4321 drops both entries, shows the message and goes back to the first step with
    // nothing stored.
    void pinSetupNeedsTheSamePinTwice()
    {
        QFETCH(QString, second);
        QFETCH(bool, saved);
        signIn(QStringLiteral("user-1"));
        router_->markUnlocked();
        go(QStringLiteral("/auth/login"));
        router_->push(QStringLiteral("/auth/pin-setup"));
        QCoro::waitFor(router_->settle());
        auto* screen = page<PinSetupScreen>();
        QVERIFY(screen);

        enter(screen, QStringLiteral("1234"));
        QVERIFY(screen->isConfirming());
        QCOMPARE(screen->dots()->filled(), 0);
        enter(screen, second);
        if (saved) {
            QTRY_COMPARE(router_->currentLocation(), QStringLiteral("/auth/login"));
            QCOMPARE(stored(SecureStorageService::kPinEnabled), QStringLiteral("true"));
            QVERIFY(QCoro::waitFor(PinHasher::verify(QStringLiteral("1234"), stored(SecureStorageService::kPinHash))));
            // The set-up page has closed by now, so the message is looked up through the router's
            // view and not through the screen.
            QCOMPARE(TransientBar::current(router_->view())->text(), QStringLiteral("PIN set successfully"));
        } else {
            QVERIFY(!screen->isConfirming());
            QCOMPARE(screen->errorText(), QStringLiteral("PINs don't match"));
            QVERIFY(!has(SecureStorageService::kPinHash));
            QVERIFY(!has(SecureStorageService::kPinEnabled));
            // The next digit clears the message and starts the first entry again.
            tap(screen->keyboard(), QStringLiteral("1"));
            QCOMPARE(screen->errorText(), QString());
        }
    }

    // The dots follow the keys: delete on an empty entry leaves 0, then 1 and 2 followed by delete
    // leave 1. Typing 2349 fills the entry to 1234 and the 9 is dropped. The unlock at the end
    // proves that the kept digits are the right four, which the number of dots alone would not
    // show.
    void keypadIgnoresAFifthDigitAndAnEmptyBackspace()
    {
        signedInAndLocked(PinHasher::hashBlocking(QStringLiteral("1234"), 1000));
        go(QStringLiteral("/auth/pin-entry"));
        auto* screen = page<PinEntryScreen>();
        QVERIFY(screen);
        screen->keyboard()->key(QStringLiteral("delete"))->click();
        QCOMPARE(screen->dots()->filled(), 0);
        tap(screen->keyboard(), QStringLiteral("12"));
        screen->keyboard()->key(QStringLiteral("delete"))->click();
        QCOMPARE(screen->dots()->filled(), 1);
        tap(screen->keyboard(), QStringLiteral("2349"));
        QCOMPARE(screen->dots()->filled(), 4);
        // The key is missing altogether, not just disabled: the fake reports no sensor and the
        // store has no biometric flag.
        QVERIFY(!screen->keyboard()->key(QStringLiteral("biometric")));
        clock_->advance(200ms);
        QTRY_COMPARE(postLogins_, 1);
    }

    // ---- PIN entry: the table ----

    void pinEntry_data()
    {
        QTest::addColumn<QString>("storedHash");  // "pbkdf2" makes one of 1234; "none" stores none
        QTest::addColumn<QString>("attemptsBefore");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("unlocks");
        QTest::addColumn<QString>("attemptsAfter");  // "" absent
        QTest::addColumn<bool>("wiped");
        QTest::newRow("right pin") << "pbkdf2"
                                   << ""
                                   << "1234" << true << "" << false;
        QTest::newRow("right pin after wrong ones resets the count") << "pbkdf2"
                                                                     << "3"
                                                                     << "1234" << true << "" << false;
        // A legacy hash has to let its owner in once; the test then expects a hash in the current
        // form in its place.
        QTest::newRow("legacy hash unlocks") << sha256Hex("1234") << ""
                                             << "1234" << true << "" << false;
        // The legacy comparison is exact, so the same digest in capitals is a mismatch and costs
        // an attempt like any other wrong PIN.
        QTest::newRow("legacy hash in capitals does not") << sha256Hex("1234").toUpper() << ""
                                                          << "1234" << false << "1" << false;
        QTest::newRow("first wrong pin") << "pbkdf2"
                                         << ""
                                         << "0000" << false << "1" << false;
        QTest::newRow("fourth wrong pin") << "pbkdf2"
                                          << "3"
                                          << "0000" << false << "4" << false;
        // The stored 4 stands for failures in earlier runs of the app. One more makes five and
        // triggers the wipe, so restarting does not give a fresh set of attempts. The wipe also
        // removes the count, hence the empty value.
        QTest::newRow("fifth wrong pin after a restart") << "pbkdf2"
                                                         << "4"
                                                         << "0000" << false << "" << true;
        // With the flag set and no hash, even 1234 cannot match. After four earlier failures this
        // attempt ends in the wipe, which leads the user to the password.
        QTest::newRow("pin flag without hash") << "none"
                                               << "4"
                                               << "1234" << false << "" << true;
    }

    // Each row ends in one of three ways: unlocked on the messenger, wiped on the login route, or
    // still on the same screen with a message and empty dots. The stored count is compared last
    // for all of them.
    void pinEntry()
    {
        QFETCH(QString, storedHash);
        QFETCH(QString, attemptsBefore);
        QFETCH(QString, typed);
        QFETCH(bool, unlocks);
        QFETCH(QString, attemptsAfter);
        QFETCH(bool, wiped);
        signedInAndLocked(storedHash == "pbkdf2" ? PinHasher::hashBlocking(QStringLiteral("1234")) : storedHash);
        // signedInAndLocked() has just stored the word "none" as the hash. Removing the entry
        // leaves the flag on without a PIN behind it.
        if (storedHash == "none")
            store_->entries.remove(QString::fromLatin1(SecureStorageService::kPinHash));
        if (!attemptsBefore.isEmpty())
            put(SecureStorageService::kPinFailedAttempts, attemptsBefore);
        const QString hashBefore = stored(SecureStorageService::kPinHash);

        go(QStringLiteral("/auth/pin-entry"));
        auto* screen = page<PinEntryScreen>();
        QVERIFY(screen);
        // Taken before typing, because the wipe replaces the screen and its pointer must not be
        // used after that. The guarded pointer turns null if the window itself goes.
        const QPointer<QWidget> window = screen->window();
        enter(screen, typed);

        if (unlocks) {
            QTRY_COMPARE(router_->currentLocation(), kMessenger);
            QCOMPARE(postLogins_, 1);
            const QString hashAfter = stored(SecureStorageService::kPinHash);
            // The hash before the unlock decides what is expected after it: an outdated one must
            // be replaced by the current form, a current one must stay exactly as it was.
            if (PinHasher::needsRehash(hashBefore)) {
                // The lengths follow from base64, which packs 6 bits in a character: 16 bytes are
                // 128 bits, so 22 characters and "==", and 32 bytes are 256 bits, so 43 characters
                // and "=".
                static const QRegularExpression current(
                    QStringLiteral("^pbkdf2\\$100000\\$[A-Za-z0-9+/]{22}==\\$[A-Za-z0-9+/]{43}=$"));
                QVERIFY2(current.match(hashAfter).hasMatch(), qPrintable(hashAfter));
            } else {
                QCOMPARE(hashAfter, hashBefore);
            }
        } else if (wiped) {
            QTRY_COMPARE(router_->currentLocation(), QStringLiteral("/auth/login"));
            QCOMPARE(wipes_, 1);
            QVERIFY(!has(SecureStorageService::kRefreshToken));
            QVERIFY(!has(SecureStorageService::kAccessToken));
            QVERIFY(!has(SecureStorageService::kPinHash));
            QVERIFY(!has(SecureStorageService::kPinEnabled));
            // The user id survives the wipe, as the hook clears only tokens and PIN entries.
            QCOMPARE(stored(SecureStorageService::kUserId), QStringLiteral("user-1"));
            // The sign-in screen is not a riddle: the window says why the user is there.
            QTRY_VERIFY(window && TransientBar::current(window));
            QCOMPARE(TransientBar::current(window)->text(),
                     QStringLiteral("Too many incorrect PINs. Sign in with your password."));
        } else {
            QTRY_COMPARE(screen->errorText(), QStringLiteral("Incorrect PIN"));
            QCOMPARE(screen->dots()->filled(), 0);
            QCOMPARE(router_->currentPage(), screen);
            QCOMPARE(postLogins_, 0);
        }
        // An absent count is compared as an empty string, so an unlock that left "0" behind
        // instead of removing the entry would fail here.
        QCOMPARE(has(SecureStorageService::kPinFailedAttempts) ? stored(SecureStorageService::kPinFailedAttempts)
                                                               : QString(),
                 attemptsAfter);
    }

    // Choosing the password instead of the PIN only navigates. The session and the lock both stay
    // in the store, and no wipe hook runs.
    void signInFromPinEntryKeepsEverything()
    {
        signedInAndLocked(PinHasher::hashBlocking(QStringLiteral("1234"), 1000));
        go(QStringLiteral("/auth/pin-entry"));
        page<PinEntryScreen>()->signInButton()->click();
        QCoro::waitFor(router_->settle());
        QCOMPARE(router_->currentLocation(), QStringLiteral("/auth/login"));
        QVERIFY(has(SecureStorageService::kRefreshToken));
        QVERIFY(has(SecureStorageService::kPinHash));
        QCOMPARE(wipes_, 0);
    }

    // ---- Splash ----

    void splashDecides_data()
    {
        QTest::addColumn<bool>("refreshToken");
        QTest::addColumn<bool>("pin");
        QTest::addColumn<bool>("biometricFlag");
        QTest::addColumn<bool>("biometricWorks");
        QTest::addColumn<QString>("location");
        // Both flags are set here on purpose: without a refresh token there is nothing to unlock,
        // so the splash must go to the login route before PIN or biometrics count.
        QTest::newRow("nothing stored") << false << true << true << true << "/auth/login";
        QTest::newRow("session and pin") << true << true << false << false << "/auth/pin-entry";
        QTest::newRow("session only") << true << false << false << false << kMessenger;
        // The flag asks for a lock that this computer cannot open, and there is no PIN to fall
        // back on. The splash asks for the password instead of letting the user through, and the
        // refresh token stays.
        QTest::newRow("biometric flag without sensor, no pin") << true << false << true << false << "/auth/login";
        QTest::newRow("biometric flag without sensor, pin") << true << true << true << false << "/auth/pin-entry";
        // When the prompt succeeds, biometrics take precedence over the stored PIN and its entry
        // screen is skipped.
        QTest::newRow("biometric unlock") << true << true << true << true << kMessenger;
    }

    // Seeds the store from the row, starts the router on its own first route and lets the splash
    // choose. The final checks show that deciding neither wipes nor drops the session, including
    // the rows that end on the login route.
    void splashDecides()
    {
        QFETCH(bool, refreshToken);
        QFETCH(bool, pin);
        QFETCH(bool, biometricFlag);
        QFETCH(bool, biometricWorks);
        QFETCH(QString, location);
        if (refreshToken)
            signIn(QStringLiteral("user-1"));
        if (pin)
            put(SecureStorageService::kPinEnabled, QStringLiteral("true"));
        if (biometricFlag)
            put(SecureStorageService::kBiometricEnabled, QStringLiteral("true"));
        // Both switches move together, so the table covers a sensor that works and no sensor at
        // all, but not a sensor that refuses the user.
        biometric_->available = biometric_->succeeds = biometricWorks;

        router_->start();
        QCoro::waitFor(router_->settle());
        auto* splash = page<SplashScreen>();
        QVERIFY(splash);
        QVERIFY(splash->ringAnimation()->state() == QAbstractAnimation::Running);
        // 1199 ms must change nothing and one more must release the decision, which pins the
        // shortest showing of the splash to 1200 ms.
        clock_->advance(1199ms);
        QCOMPARE(router_->currentLocation(), QStringLiteral("/splash"));
        clock_->advance(1ms);
        QTRY_COMPARE(router_->currentLocation(), location);
        QCOMPARE(wipes_, 0);
        QCOMPARE(has(SecureStorageService::kRefreshToken), refreshToken);
    }

    // A first start on a computer whose language the app does not have: Russian, the first of
    // the supported languages.
    void freshStoreWithAPolishSystemSignsInInRussian()
    {
        LocalizationScope* scope = LocalizationScope::of(host_.get());
        // The source is replaced before the locale is cleared. Clearing it drops the English set
        // in init() and makes the scope choose from this list instead of the languages of the
        // computer running the test.
        scope->setSystemLanguagesSource([] { return QStringList{QStringLiteral("pl-PL"), QStringLiteral("pl")}; });
        scope->setLocale(std::nullopt);
        authBloc_ = std::make_shared<AuthBloc>(std::make_shared<FakeAuthRepository>(), AuthBloc::Hooks{});
        // init() registers no sign-in screen, and the other tests compare just the location. This
        // one reads the button's text, so it needs the real page.
        registerAuthScreens(*router_,
                            AuthScreenServices{[this]() -> AuthBloc& { return *authBloc_; }, {}, [](QWidget*) {}});
        router_->start();
        QCoro::waitFor(router_->settle());
        QVERIFY(page<SplashScreen>());
        clock_->advance(1200ms);
        QTRY_COMPARE(router_->currentLocation(), QStringLiteral("/auth/login"));
        auto* login = page<LoginScreen>();
        QVERIFY(login);
        QCOMPARE(scope->languageCode(), QStringLiteral("ru"));
        QCOMPARE(login->signInButton()->text(), QStringLiteral("Войти"));
    }

    void splashWipesAnUnreadableStore()
    {
        signIn(QStringLiteral("user-1"));
        put(SecureStorageService::kUserId, QStringLiteral("user-1"));
        // Just this one read fails; the tokens stay readable. When the splash cannot learn whether
        // a lock is set, it ends the session instead of opening the app, and the user id is kept.
        store_->failingReads.insert(QString::fromLatin1(SecureStorageService::kPinEnabled));
        router_->start();
        QCoro::waitFor(router_->settle());
        clock_->advance(1200ms);
        QTRY_COMPARE(router_->currentLocation(), QStringLiteral("/auth/login"));
        QCOMPARE(wipes_, 1);
        QVERIFY(!has(SecureStorageService::kRefreshToken));
        QCOMPARE(stored(SecureStorageService::kUserId), QStringLiteral("user-1"));
    }

    // The splash is already on screen with its 1200 ms still to run when the link takes its place.
    // Once the time has passed, the location must still be the link's and the post-login hook must
    // not have run.
    void splashReplacedByALinkDecidesNothing()
    {
        signIn(QStringLiteral("user-1"));
        router_->start();
        QCoro::waitFor(router_->settle());
        router_->markUnlocked();
        go(QStringLiteral("/dashboard/messenger/42"));
        clock_->advance(1200ms);
        // Nothing is expected to happen, so there is no change to poll for. Running the pending
        // events gives a late decision the chance to show itself before the checks.
        QCoreApplication::processEvents();
        QCOMPARE(router_->currentLocation(), QStringLiteral("/dashboard/messenger/42"));
        QCOMPARE(postLogins_, 0);
    }

    void linkOnALockedStoreGoesThroughTheSplashAndThePin()
    {
        signedInAndLocked(PinHasher::hashBlocking(QStringLiteral("1234"), 1000));
        router_->go(QStringLiteral("/dashboard/messenger/42"));
        router_->start();
        QCoro::waitFor(router_->settle());
        QCOMPARE(router_->currentLocation(), QStringLiteral("/splash"));
        clock_->advance(1200ms);
        QTRY_COMPARE(router_->currentLocation(), QStringLiteral("/auth/pin-entry"));
        enter(page<PinEntryScreen>(), QStringLiteral("1234"));
        // The fixture's post-login hook opens the plain messenger, so the unlock ends there and
        // not on the chat from the link.
        QTRY_COMPARE(router_->currentLocation(), kMessenger);
    }

    // ---- Onboarding ----

    void onboardingFirstRun()
    {
        // Walks through both cards in turn. Continue depends on both having been requested, not on
        // both being granted: after the refused notifications it is still inactive, and after the
        // microphone's answer it becomes active although notifications remain refused.
        signIn(QStringLiteral("user-1"));
        router_->markUnlocked();
        go(QStringLiteral("/onboarding"));
        auto* screen = page<OnboardingDesktopScreen>();
        QVERIFY(screen);
        QVERIFY(!screen->continueButton()->isActive());
        // An English reader meets no Russian here, before or after the answers.
        QCOMPARE(testing::foreignTexts(screen), QStringList{});
        QCOMPARE(screen->microphoneCard()->statusText(), QStringLiteral("Allow"));

        screen->notificationsCard()->allowButton()->click();
        QTRY_VERIFY(screen->notificationsCard()->isRequested());
        QVERIFY(!screen->notificationsCard()->isGranted());
        QCOMPARE(screen->notificationsCard()->statusText(), QStringLiteral("✗ Not allowed"));
        QVERIFY(screen->notificationsCard()->hintLabel()->isVisibleTo(screen));
        // Linux has no settings link: the hint is plain text, and says where to look in words that
        // fit a Linux desktop.
        QVERIFY(!screen->notificationsCard()->hintHasAction());
        QCOMPARE(screen->notificationsCard()->hintText(),
                 QStringLiteral("⚠ Allow notifications for Zorva ID in your desktop's settings"));
        // The stored step is the number of cards answered so far, 1 here and 2 after the
        // microphone. It is written after the card has changed, so the test polls for it.
        QTRY_COMPARE(stored(OnboardingProgress::kStepKey), QStringLiteral("1"));
        QVERIFY(!screen->continueButton()->isActive());

        screen->microphoneCard()->allowButton()->click();
        QTRY_VERIFY(screen->microphoneCard()->isGranted());
        QCOMPARE(screen->microphoneCard()->statusText(), QStringLiteral("✓ Allowed"));
        QCOMPARE(testing::foreignTexts(screen), QStringList{});
        QVERIFY(!screen->microphoneCard()->hintLabel()->isVisibleTo(screen));
        QVERIFY(screen->continueButton()->isActive());
        QTRY_COMPARE(stored(OnboardingProgress::kStepKey), QStringLiteral("2"));

        screen->continueButton()->click();
        QTRY_COMPARE(router_->currentLocation(), kMessenger);
        QCOMPARE(stored(SecureStorageService::kOnboardingSeen), QStringLiteral("true"));
        // Finishing removes both progress entries and leaves only the seen flag, so no half-done
        // state remains to be restored.
        QVERIFY(!has(OnboardingProgress::kStepKey));
        QVERIFY(!has(OnboardingProgress::kRequestedKey));
    }

    // However the microphone request answers (at once, after a wait, or never asked because the
    // system offers none), both cards end requested and Continue goes on.
    void onboardingContinueGoesOnWhateverTheMicrophoneAnswers_data()
    {
        QTest::addColumn<QString>("microphone");
        QTest::addColumn<bool>("granted");
        QTest::newRow("answered at once") << "now" << true;
        QTest::newRow("answered after a wait") << "later" << true;
        QTest::newRow("no request") << "none" << false;
    }

    // Builds the onboarding page with the row's own microphone request. Asking both cards must
    // activate Continue in each row; only the granted state of the microphone card differs.
    void onboardingContinueGoesOnWhateverTheMicrophoneAnswers()
    {
        QFETCH(QString, microphone);
        QFETCH(bool, granted);
        // Stays empty for the "none" row. The screen has to cope with an empty function: the card
        // then counts as requested but not granted.
        std::function<QCoro::Task<bool>()> request;
        if (microphone == "now")
            request = []() -> QCoro::Task<bool> { co_return true; };
        else if (microphone == "later")
            request = [clock = clock_.get()]() -> QCoro::Task<bool> {
                co_await clock->sleep(1s);
                co_return true;
            };
        auto secure = std::make_shared<SecureStorageService>(testStore());
        auto notifications = std::make_shared<FcmMessagingDesktop>();
        // Replaces the factory that init() registered for this route, so it has to run before go()
        // builds the page. The captured shared pointers keep the storage and the notifications
        // alive for the page, which is given references to them.
        router_->setPageFactory(QStringLiteral("/onboarding"),
                                [secure, notifications, request](const RouteState&, AppRouter& r) -> QWidget* {
                                    return new OnboardingDesktopScreen(r, *secure, {*notifications, request, {}});
                                });
        signIn(QStringLiteral("user-1"));
        router_->markUnlocked();
        go(QStringLiteral("/onboarding"));
        auto* screen = page<OnboardingDesktopScreen>();
        QVERIFY(screen);
        screen->notificationsCard()->allowButton()->click();
        screen->microphoneCard()->allowButton()->click();
        // Ends the one-second sleep of the "later" row. The requests of the other two rows do not
        // wait for the clock.
        clock_->advance(1s);
        QTRY_VERIFY(screen->microphoneCard()->isRequested());
        QCOMPARE(screen->microphoneCard()->isGranted(), granted);
        QTRY_VERIFY(screen->continueButton()->isActive());
        screen->continueButton()->click();
        QTRY_COMPARE(router_->currentLocation(), kMessenger);
        QCOMPARE(stored(SecureStorageService::kOnboardingSeen), QStringLiteral("true"));
    }

    void onboardingRestoresTheRequestedCards_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("names");  // "-" absent
        QTest::addColumn<bool>("notifications");
        QTest::addColumn<bool>("microphone");
        // The names decide when they are stored. A step of 1 with "microphone" marks the
        // microphone card, while the same 1 without names marks the notifications card, as the
        // count is then filled in from the first card. A step that is not a number restores
        // nothing.
        QTest::newRow("microphone only") << "1"
                                         << "microphone" << false << true;
        QTest::newRow("notifications only") << "1"
                                            << "notifications" << true << false;
        QTest::newRow("both") << "2"
                              << "notifications,microphone" << true << true;
        QTest::newRow("count alone, one") << "1"
                                          << "-" << true << false;
        QTest::newRow("count alone, two") << "2"
                                          << "-" << true << true;
        QTest::newRow("count not a number") << "x"
                                            << "-" << false << false;
    }

    // Seeds the progress of an earlier run and opens the screen without a session, which this
    // route allows. The cards are polled because the stored progress may arrive after the page is
    // shown. Continue must follow the restored cards just as it follows cards answered in this
    // run.
    void onboardingRestoresTheRequestedCards()
    {
        QFETCH(QString, step);
        QFETCH(QString, names);
        QFETCH(bool, notifications);
        QFETCH(bool, microphone);
        put(OnboardingProgress::kStepKey, step);
        if (names != "-")
            put(OnboardingProgress::kRequestedKey, names);
        go(QStringLiteral("/onboarding"));
        auto* screen = page<OnboardingDesktopScreen>();
        QTRY_COMPARE(screen->notificationsCard()->isRequested(), notifications);
        QTRY_COMPARE(screen->microphoneCard()->isRequested(), microphone);
        // Restored cards show as refused: this run never heard an answer.
        QVERIFY(!screen->notificationsCard()->isGranted());
        QVERIFY(!screen->microphoneCard()->isGranted());
        QCOMPARE(screen->continueButton()->isActive(), notifications && microphone);
    }

    // Skip always marks the onboarding as seen; the session decides where it leads. With tokens it
    // runs on to the messenger, without them to the login route.
    void onboardingSkipStoresNoStep_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("location");
        QTest::newRow("signed in") << true << kMessenger;
        QTest::newRow("no session") << false << "/auth/login";
    }

    void onboardingSkipStoresNoStep()
    {
        QFETCH(bool, signedIn);
        QFETCH(QString, location);
        if (signedIn)
            signIn(QStringLiteral("user-1"));
        router_->markUnlocked();
        go(QStringLiteral("/onboarding"));
        page<OnboardingDesktopScreen>()->skipButton()->click();
        QTRY_COMPARE(router_->currentLocation(), location);
        QCOMPARE(stored(SecureStorageService::kOnboardingSeen), QStringLiteral("true"));
        QVERIFY(!has(OnboardingProgress::kStepKey));
    }

    // With ZORVA_SCREENSHOT_DIR set, writes the splash, both PIN screens and the onboarding in
    // their states, light and dark, in English and Russian, as PNG files for a person to look at.
    void screenshots()
    {
        const QList<ScreenshotRun> runs = ScreenshotRun::all();
        if (runs.isEmpty())
            QSKIP("ZORVA_SCREENSHOT_DIR not set");
        for (const ScreenshotRun& run : runs) {
            const auto fresh = [&] {
                // Qt Test calls these two only around the whole test, so each scene calls them
                // itself to start from an empty store. The theme and language of the run come
                // after init(), which makes a new light, English window each time.
                cleanup();
                init();
                run.applyTo(host_.get());
            };
            // A failed QVERIFY normally returns from this lambda only, so the scene goes on after
            // the failure has been recorded.
            const auto shoot = [&](const QString& name) { QVERIFY(run.save(host_.get(), name)); };
            fresh();
            signedInAndLocked(PinHasher::hashBlocking(QStringLiteral("1234"), 1000));
            router_->start();
            QCoro::waitFor(router_->settle());
            // 800 ms here and 400 ms below add up to the splash's 1200 ms: the picture is taken
            // before the decision, and PIN entry follows after the second step.
            clock_->advance(800ms);
            QTest::qWait(600);  // the fade-in runs on the animation clock
            shoot("splash");
            clock_->advance(400ms);
            QTRY_VERIFY(page<PinEntryScreen>());
            tap(page<PinEntryScreen>()->keyboard(), QStringLiteral("12"));
            shoot("pin_entry");
            // Completes the 12 typed above to 1200, which is not the stored 1234, so the next
            // picture shows the error.
            tap(page<PinEntryScreen>()->keyboard(), QStringLiteral("00"));
            clock_->advance(200ms);
            QTRY_VERIFY(!page<PinEntryScreen>()->errorText().isEmpty());
            shoot("pin_entry_wrong");

            fresh();
            signIn(QStringLiteral("user-1"));
            router_->markUnlocked();
            go(QStringLiteral("/auth/login"));
            router_->push(QStringLiteral("/auth/pin-setup"));
            QCoro::waitFor(router_->settle());
            shoot("pin_setup");
            enter(page<PinSetupScreen>(), QStringLiteral("1234"));
            tap(page<PinSetupScreen>()->keyboard(), QStringLiteral("1"));
            shoot("pin_setup_confirm");
            // Together with the 1 typed above this confirms 1111 against a first entry of 1234,
            // which gives the mismatch message.
            tap(page<PinSetupScreen>()->keyboard(), QStringLiteral("111"));
            clock_->advance(200ms);
            shoot("pin_setup_mismatch");

            fresh();
            signIn(QStringLiteral("user-1"));
            router_->markUnlocked();
            go(QStringLiteral("/onboarding"));
            shoot("onboarding");
            auto* onboarding = page<OnboardingDesktopScreen>();
            onboarding->notificationsCard()->allowButton()->click();
            onboarding->microphoneCard()->allowButton()->click();
            QTRY_VERIFY(onboarding->continueButton()->isActive());
            shoot("onboarding_requested");
        }
    }

    void settingsLinksFollowTheSystem_data()
    {
        // The enums travel through the table as int and are cast back in the test.
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("system");
        QTest::addColumn<QString>("link");
        QTest::newRow("windows notifications")
            << int(SystemSettingsPage::Notifications) << int(HostSystem::Windows) << "ms-settings:notifications";
        QTest::newRow("windows microphone") << int(SystemSettingsPage::MicrophonePrivacy) << int(HostSystem::Windows)
                                            << "ms-settings:privacy-microphone";
        QTest::newRow("linux notifications") << int(SystemSettingsPage::Notifications) << int(HostSystem::Linux) << "";
        QTest::newRow("linux microphone") << int(SystemSettingsPage::MicrophonePrivacy) << int(HostSystem::Linux) << "";
    }

    // The system is an argument, so the Windows links are checked on a Linux computer too. A
    // missing link is compared as an empty string, which is what the Linux rows expect.
    void settingsLinksFollowTheSystem()
    {
        QFETCH(int, page);
        QFETCH(int, system);
        QFETCH(QString, link);
        const std::optional<QUrl> url = systemSettingsLink(SystemSettingsPage(page), HostSystem(system));
        QCOMPARE(url ? url->toString() : QString(), link);
    }
};

// The screens are widgets, so the generated main() has to create a full QApplication. The moc
// include below is needed because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_MAIN(AccountLockTest)
#include "account_lock_test.moc"
