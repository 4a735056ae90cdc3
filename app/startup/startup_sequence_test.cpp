#include "app/core/di/service_locator.h"
#include "app/core/router/app_router.h"
#include "app/core/storage/secure/secure_storage.h"
#include "app/core/storage/secure/secure_storage_service.h"
#include "app/core/testing/log_capture.h"
#include "app/core/testing/storage_fixture.h"
#include "app/core/testing/test_app_context.h"
#include "app/core/testing/wait.h"
#include "app/core/utils/clock.h"
#include "app/features/profile/data/presence_heartbeat_service.h"
#include "app/startup/app_startup.h"
#include "app/startup/composition_root.h"
#include "app/startup/zorva_id_app.h"

#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <stdexcept>

using namespace zorva;
using namespace zorva::testing;

namespace {

// Runs the start-up sequence to its end, or to its failure.
auto runSequence(AppStartup& startup)
{
    return run([](AppStartup& s) -> QCoro::Task<bool> {
        co_await s.run();
        co_return true;
    }(startup));
}

}  // namespace

// The whole start-up sequence over a fresh store, the way the program runs it, without a window.
class StartupSequenceTest : public QObject {
    Q_OBJECT

private slots:
    void runsEveryStep_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("fresh store") << false;
        QTest::newRow("stored session") << true;
    }

    void runsEveryStep()
    {
        QFETCH(bool, signedIn);
        freshAppDataDirectory();
        sl().reset();
        TestAppContext app;
        QVERIFY(run([](engine::AppContext& context, bool signedIn) -> QCoro::Task<bool> {
                    co_await setupStorage(context);
                    if (signedIn) {
                        SecureStorageService secure(sl().ref<SecureStorage>());
                        co_await secure.saveTokens(tokenOf(QStringLiteral("u1")), QStringLiteral("refresh-u1"));
                    }
                    co_return true;
                }(app.context(), signedIn))
                    .value);

        LogCapture log;
        auto startup = std::make_unique<AppStartup>(app.context(), Clock::system());
        std::function<void(const QString&)> tapped;
        startup->hooks().initializeNotifications = [&](std::function<void(const QString&)> onTap) -> QCoro::Task<> {
            tapped = std::move(onTap);
            co_return;
        };
        const auto outcome = runSequence(*startup);
        QVERIFY2(outcome.value, qPrintable(log.lines().join('\n')));

        // A clicked notification goes to its location (through the redirect); a payload without one
        // changes nothing.
        QVERIFY(tapped);
        AppRouter& router = startup->router();
        QCoro::waitFor(router.settle());
        tapped(QStringLiteral("profile:an/na"));
        QCoro::waitFor(router.settle());
        const QString landed = signedIn ? QStringLiteral("/dashboard/user/an%2Fna") : QStringLiteral("/auth/login");
        QCOMPARE(router.currentLocation(), landed);
        QCOMPARE(router.rootStack().size(), 1);
        tapped(QStringLiteral("mail:1"));
        QCoro::waitFor(router.settle());
        QCOMPARE(router.currentLocation(), landed);

        QVERIFY(log.contains(QStringLiteral("[mesh-gc] _setupMeshGroupCallIncoming: DI not ready (")));
        QVERIFY(log.contains(QStringLiteral("Firebase initialization failed: ")));
        // A stored session switches the heartbeat on before the first screen; none leaves it off.
        QCOMPARE(sl().ref<PresenceHeartbeatService>().isLoggedIn(), signedIn);
        // The saved-messages migration is the signed-in account's: with a stored session it ran
        // once (no older store here, so it is marked done); without one the sign-in runs it.
        SecureStorageService& secure = sl().ref<SecureStorageService>();
        if (signedIn)
            QTRY_COMPARE(QCoro::waitFor(secure.read(QStringLiteral("saved_migrated_v1"))),
                         std::optional<QString>(QStringLiteral("true")));
        else
            QCOMPARE(QCoro::waitFor(secure.read(QStringLiteral("saved_migrated_v1"))), std::nullopt);
        // The root view holds the router, which has started.
        QVERIFY(startup->rootView());
        QVERIFY(startup->router().isStarted());

        startup.reset();
        sl().reset();
    }

    // Whoever faces the PIN lock is not known to be the user: the server hears of the user's
    // presence only once the lock is opened and its screen has gone.
    void pinLockHoldsPresenceBackUntilTheUnlock()
    {
        freshAppDataDirectory();
        sl().reset();
        TestAppContext app;
        QVERIFY(run([](engine::AppContext& context) -> QCoro::Task<bool> {
                    co_await setupStorage(context);
                    SecureStorageService secure(sl().ref<SecureStorage>());
                    co_await secure.saveTokens(tokenOf(QStringLiteral("u1")), QStringLiteral("refresh-u1"));
                    co_await secure.savePinHash(QStringLiteral("hash"));
                    co_await secure.setPinEnabled();
                    co_return true;
                }(app.context()))
                    .value);
        LogCapture log;
        auto startup = std::make_unique<AppStartup>(app.context(), Clock::system());
        QVERIFY2(runSequence(*startup).value, qPrintable(log.lines().join('\n')));
        PresenceHeartbeatService& presence = sl().ref<PresenceHeartbeatService>();
        QVERIFY(!presence.isLoggedIn());
        QVERIFY(!presence.isRunning());
        // In the background no ping is sent, so none is still on its way when the test ends;
        // whether presence would run is what counts here.
        presence.didChangeAppLifecycleState(Qt::ApplicationInactive);
        AppRouter& router = startup->router();
        router.go(QStringLiteral("/auth/pin-entry"));
        QCoro::waitFor(router.settle());
        QCOMPARE(router.currentLocation(), QStringLiteral("/auth/pin-entry"));

        // Unlocked, presence starts once the PIN screen has made way, and stops again while one is
        // up (the lock a change of PIN falls back to).
        router.markUnlocked();
        QTest::qWait(50);
        QVERIFY(!presence.isLoggedIn());
        // Where the screen goes is no matter: the sign-in screen asks the server nothing.
        router.go(QStringLiteral("/auth/login"));
        QTRY_VERIFY(presence.isLoggedIn());
        router.go(QStringLiteral("/auth/pin-entry"));
        QTRY_VERIFY(!presence.isLoggedIn());
        startup.reset();
        sl().reset();
    }

    // A run whose credential store cannot keep the storage key says so once, on the sign-in screen;
    // one whose store answers says nothing.
    void signInNotKeptIsToldOnce_data()
    {
        QTest::addColumn<bool>("reachable");
        QTest::newRow("no credential store") << false;
        QTest::newRow("credential store answers") << true;
    }

    void signInNotKeptIsToldOnce()
    {
        QFETCH(bool, reachable);
        freshAppDataDirectory();
        sl().reset();
        TestAppContext app;
        if (!reachable)
            app.credentials().setReach({engine::CredentialStoreReach::State::Unreachable, QStringLiteral("no bus")});
        LogCapture log;
        auto startup = std::make_unique<AppStartup>(app.context(), Clock::system());
        QVERIFY2(runSequence(*startup).value, qPrintable(log.lines().join('\n')));
        QCOMPARE(sl().ref<SecureStorage>().keepsSecrets(), reachable);
        AppRouter& router = startup->router();
        startup->rootView()->show();
        // Where the splash leads a signed-out start.
        router.go(QStringLiteral("/auth/login"));
        QCoro::waitFor(router.settle());
        QCOMPARE(router.currentLocation(), QStringLiteral("/auth/login"));
        const auto note = [&router] {
            return router.currentPage()->findChild<QWidget*>(QStringLiteral("signInNotKeptBanner"));
        };
        QCOMPARE(note() != nullptr, !reachable);
        QTRY_VERIFY(!note() || note()->isVisible());

        // Told once: the next sign-in screen of this run has no note.
        router.go(QStringLiteral("/auth/register"));
        QCoro::waitFor(router.settle());
        router.go(QStringLiteral("/auth/login"));
        QCoro::waitFor(router.settle());
        QCOMPARE(router.currentLocation(), QStringLiteral("/auth/login"));
        QVERIFY(!note());

        startup.reset();
        sl().reset();
    }

    // The tray and desktop notifications are optional: a failure is logged and start-up goes on; a
    // failing tray skips the notifications.
    void optionalDesktopServicesFailSoft_data()
    {
        QTest::addColumn<bool>("trayFails");
        QTest::addColumn<bool>("notificationsFail");
        QTest::addColumn<bool>("notificationsAsked");
        QTest::newRow("notifications fail") << false << true << true;
        QTest::newRow("tray fails") << true << false << false;
    }

    void optionalDesktopServicesFailSoft()
    {
        QFETCH(bool, trayFails);
        QFETCH(bool, notificationsFail);
        QFETCH(bool, notificationsAsked);
        freshAppDataDirectory();
        sl().reset();
        TestAppContext app;
        LogCapture log;
        auto startup = std::make_unique<AppStartup>(app.context(), Clock::system());
        bool trayAsked = false;
        bool notificationsTried = false;
        startup->hooks().initializeTray = [&]() -> QCoro::Task<> {
            trayAsked = true;
            if (trayFails)
                throw std::runtime_error("no system tray");
            co_return;
        };
        startup->hooks().initializeNotifications = [&](std::function<void(const QString&)>) -> QCoro::Task<> {
            notificationsTried = true;
            if (notificationsFail)
                throw std::runtime_error("no notification server");
            co_return;
        };
        const auto outcome = runSequence(*startup);
        QVERIFY2(outcome.value, qPrintable(log.lines().join('\n')));
        QVERIFY(trayAsked);
        QCOMPARE(notificationsTried, notificationsAsked);
        QCOMPARE(log.matching(QStringLiteral("[main] optional desktop services unavailable: ")).size(), 1);
        QVERIFY(startup->rootView());
        startup.reset();
        sl().reset();
    }

    // A box that the registry opens without a fallback is damaged: start-up ends with that error, the
    // empty main window goes, the error window shows the text, and closing it exits with code 1.
    void failedStartShowsItsErrorAndExitsWithOne()
    {
        const QString dir = freshAppDataDirectory();
        sl().reset();
        {
            QFile box(dir + QStringLiteral("/outbox_v1.box"));
            QVERIFY(box.open(QIODevice::WriteOnly));
            box.write(QByteArray(8192, 'x'));
        }
        TestAppContext app;
        LogCapture log;
        auto startup = std::make_unique<AppStartup>(app.context(), Clock::system());
        const auto outcome = runSequence(*startup);
        QVERIFY(outcome.done && outcome.error);
        QString error;
        try {
            std::rethrow_exception(outcome.error);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        QVERIFY2(error.contains(QLatin1String("outbox_v1")), qPrintable(error));

        QWidget mainWindow;
        mainWindow.show();
        QPointer<QWidget> window = showStartupError(error, &mainWindow);
        QVERIFY(!mainWindow.isVisible());
        QVERIFY(window && window->isVisible());
        QCOMPARE(window->findChild<QLabel*>(QStringLiteral("errorText"))->text(), error);
        QVERIFY(log.contains(QStringLiteral("[main] start-up failed: ") + error));
        QEventLoop loop;
        QTimer::singleShot(0, window, [&] { window->findChild<QPushButton*>(QStringLiteral("closeButton"))->click(); });
        QCOMPARE(loop.exec(), 1);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!window);
        startup.reset();
        sl().reset();
    }
};

QTEST_MAIN(StartupSequenceTest)
#include "startup_sequence_test.moc"
