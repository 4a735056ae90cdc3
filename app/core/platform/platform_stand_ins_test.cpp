#include "app/core/platform/biometric_auth.h"
#include "app/core/platform/call_kit_desktop.h"
#include "app/core/platform/desktop_av_permission.h"
#include "app/core/platform/fcm_messaging.h"
#include "app/core/platform/firebase_options.h"
#include "app/core/platform/kyc_launcher_desktop.h"
#include "app/core/router/app_router.h"
#include "app/core/router/route_paths.h"
#include "app/core/services/share_intent_service.h"
#include "app/core/services/video_effects_service.h"
#include "app/core/testing/fixed_redirect_session.h"
#include "app/features/kyc/presentation/kyc_web_view_screen.h"

#include <QCoroTask>
#include <QGuiApplication>
#include <QPushButton>
#include <QTest>

#include <stdexcept>

using namespace zorva;

class PlatformStandInsTest : public QObject {
    Q_OBJECT

private slots:
    void verificationLaunchWaitsForThePage_data()
    {
        QTest::addColumn<QString>("url");
        // 0: nothing opens, 1: popped with true, 2: back, 3: the page's close button, 4: the user
        // comes back from the browser
        QTest::addColumn<int>("close");
        QTest::addColumn<bool>("completed");
        QTest::addColumn<bool>("unsupported");
        // An empty URL is turned down before the router is asked, hence unsupported and no page to
        // close.
        QTest::newRow("empty url") << "" << 0 << false << true;
        QTest::newRow("flow finished") << "https://verify.example/f" << 1 << true << false;
        QTest::newRow("left by back") << "https://verify.example/f" << 2 << false << false;
        QTest::newRow("closed by its button") << "https://verify.example/f" << 3 << false << false;
        QTest::newRow("back from the browser") << "https://verify.example/f" << 4 << false << false;
    }

    void verificationLaunchWaitsForThePage()
    {
        QFETCH(QString, url);
        QFETCH(int, close);
        QFETCH(bool, completed);
        QFETCH(bool, unsupported);
        testing::FixedRedirectSession session;
        AppRouter router(session);
        QList<QUrl> browser;
        // The factory must be in place before the launch pushes the route. The page's services get
        // a browser function that only records the address.
        router.setPageFactory(QString::fromLatin1(routes::kKycWebView),
                              [&browser](const RouteState& state, AppRouter&) {
                                  KycWebViewScreen::Services services;
                                  services.openInBrowser = [&browser](const QUrl& address) {
                                      browser << address;
                                      return true;
                                  };
                                  // `extra` carries the URL that the launcher handed to
                                  // pushForResult.
                                  return new KycWebViewScreen(state.extra.toString(), services);
                              });
        router.start();
        // The page below the verification page; the last check expects the router to be back here.
        router.go(QStringLiteral("/dashboard/kyc"));
        QCoro::waitFor(router.settle());
        KycLauncherDesktop launcher(router);
        // Not awaited yet: the task runs up to its wait for the page and stays there. Waiting for
        // it here would block, as the page is closed only further down.
        QCoro::Task<KycLaunchResult> launch = launcher.launch(url);
        QCoro::waitFor(router.settle());
        if (close == 0) {
            // Only the page from `go` is on the stack, so nothing was pushed.
            QCOMPARE(router.rootStack().size(), 1);
        } else {
            auto* page = qobject_cast<KycWebViewScreen*>(router.currentPage());
            QVERIFY(page);
            QCOMPARE(page->url(), url);
            // The page has opened the address by itself, exactly once, before anything was
            // clicked.
            QCOMPARE(browser, QList<QUrl>{QUrl(url)});
            if (close == 4) {
                // Inactive and then active is what a switch to the browser and back looks like to
                // the application. Nothing here pops the page, so the page has to end the launch
                // itself.
                emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
                emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
            } else if (close == 1)
                router.pop(true);
            else if (close == 2)
                router.pop();
            else
                page->findChild<QPushButton*>(QStringLiteral("closeButton"))->click();
        }
        // The task is move-only, so it is handed over. This wait ends only if the page was really
        // closed.
        QCOMPARE(QCoro::waitFor(std::move(launch)), (KycLaunchResult{completed, unsupported}));
        QCOMPARE(router.currentLocation(), QStringLiteral("/dashboard/kyc"));
    }

    void desktopAnswersNoneAtOnce()
    {
        int done = 0;
        int events = 0;
        CallKitDesktop callKit;
        // The listener is told of the end before `listen` returns, so the counters can be checked
        // without a wait for it.
        callKit.listen([&](const CallKitEvent&) { ++events; }, [&] { ++done; });
        QVERIFY(QCoro::waitFor(callKit.activeCalls()).isEmpty());
        QCOMPARE(done, 1);
        QCOMPARE(events, 0);

        BiometricAuthDesktop biometrics;
        QVERIFY(QCoro::waitFor(biometrics.getAvailableBiometrics()).isEmpty());
        QVERIFY(!QCoro::waitFor(biometrics.authenticate(QStringLiteral("Unlock"))));
        FcmMessagingDesktop push;
        QCOMPARE(QCoro::waitFor(push.getToken()), std::nullopt);
        QVERIFY(!QCoro::waitFor(push.isPermissionGranted()));
        QCOMPARE(QCoro::waitFor(DesktopAvPermission::checkMicrophone()), DesktopAvPermission::kGranted);
        QVERIFY(QCoro::waitFor(DesktopAvPermission::requestCamera()));
        try {
            DefaultFirebaseOptions::currentPlatform();
            // Reached only when nothing was thrown.
            QFAIL("no options on the desktop");
        } catch (const UnsupportedError& e) {
            QCOMPARE(QString::fromUtf8(e.what()),
                     QStringLiteral("DefaultFirebaseOptions are not supported for this platform."));
        }
    }

    void videoEffectsIgnoreTheMissingChannel()
    {
        QStringList calls;
        VideoEffectsService service([&](QString method) -> QCoro::Task<QVariant> {
            calls << method;
            throw std::runtime_error("no native side");
            // Never reached, but it makes the lambda a coroutine, so the exception travels in the
            // task and not out of the call.
            co_return QVariant();
        });
        // With no effect running, reattaching does not touch the channel at all.
        QCoro::waitFor(service.reattach());
        QVERIFY(calls.isEmpty());
        // Stopping does call the channel, even with no effect on. The call is recorded before it
        // throws, and the service still reports no effect afterwards.
        QCoro::waitFor(service.stopEffect());
        QCOMPARE(calls, QStringList{QStringLiteral("stopProcessing")});
        QCOMPARE(videoEffectText(service.currentEffect()), QStringLiteral("VideoEffect.none"));
    }

    void shareIntentsClearTheirFiles()
    {
        int resets = 0;
        ShareIntentService intents([&] { ++resets; });
        // The reset callback runs once even though this new service was given no files.
        intents.clearFiles();
        QCOMPARE(intents.pendingFiles(), std::nullopt);
        QCOMPARE(resets, 1);
    }
};

QTEST_MAIN(PlatformStandInsTest)
#include "platform_stand_ins_test.moc"
