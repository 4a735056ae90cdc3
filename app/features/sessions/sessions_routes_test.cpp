// The session and device routes as the app puts them together: the sessions screen inside the
// desktop frame over the root view's one sessions state holder, the devices screen over the whole
// window, both talking to the dev server with the app's own tokens.
#include "app/core/router/app_router.h"
#include "app/core/storage/secure/secure_storage_service.h"
#include "app/core/testing/dev_server.h"
#include "app/core/theme/theme_controller.h"
#include "app/features/oauth/testing/consent_road_app.h"
#include "app/features/sessions/presentation/session_card.h"
#include "app/features/sessions/presentation/sessions_screen.h"
#include "app/features/sessions/presentation/trusted_device_row.h"
#include "app/features/sessions/presentation/trusted_devices_screen.h"
#include "app/startup/zorva_id_app.h"

#include <QJsonDocument>
#include <QStandardPaths>
#include <QTest>

using namespace zorva;
using namespace zorva::testing;

class SessionsRoutesTest : public QObject {
    Q_OBJECT

    DevServer server_;
    std::unique_ptr<ConsentRoadApp> app_;
    DevServer::Tokens user_;

    template <typename Screen> Screen* page() const { return qobject_cast<Screen*>(app_->router().currentPage()); }

    void go(const QString& location)
    {
        app_->router().go(location);
        QCoro::waitFor(app_->router().settle());
    }

    void snap(const QString& name)
    {
        if (qEnvironmentVariableIsEmpty("ZORVA_SCREENSHOTS"))
            return;
        for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
            ZorvaIdApp::setThemeMode(app_->router().view(), mode);
            QTest::qWait(700);
            app_->window().grab().save(
                QStringLiteral("/tmp/sessions_route_%1_%2.png").arg(name, mode == ThemeMode::Light ? "light" : "dark"));
        }
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY2(server_.start(), qPrintable(server_.errorString()));
    }

    void init()
    {
        server_.reset();
        user_ = server_.mintTokens({}, {{"username", "ann"}});
        app_ = std::make_unique<ConsentRoadApp>(server_.baseUrl().toString());
        app_->useDesktopShell();
        QCoro::waitFor(app_->secure().saveTokens(user_.accessToken, user_.refreshToken));
        QCoro::waitFor(app_->secure().setOnboardingSeen());
        app_->start();
        // The splash decides where a signed-in user lands (here the mail setup, as the dev server
        // has no mail account for them); a route opened before that decision would be replaced by it.
        QTRY_VERIFY_WITH_TIMEOUT(app_->router().currentLocation() == QStringLiteral("/mail-setup"), 15000);
        app_->window().resize(1180, 760);
    }

    void cleanup() { app_.reset(); }

    void sessionsRouteListsThisDeviceFromTheServer()
    {
        server_.request("POST", "/__test__/sessions",
                        {{"userId", user_.userId},
                         {"device", "iPhone 15 Pro, iOS 17.4"},
                         {"ip", "85.140.3.17"},
                         {"location", "Moscow, Russia"}});
        go(QStringLiteral("/dashboard/sessions"));
        QTRY_VERIFY(page<SessionsScreen>());
        auto* screen = page<SessionsScreen>();
        QTRY_COMPARE(screen->cards().size(), 2);
        QVERIFY(screen->cards().first()->session().isCurrent);
        QCOMPARE(screen->cards().last()->texts().title, "iPhone 15 Pro, iOS 17.4");
        snap(QStringLiteral("shell"));

        // Opening the route again asks the same app-wide state holder for a fresh list.
        const int before = server_.journal("/auth/sessions").size();
        go(QStringLiteral("/dashboard/messenger"));
        go(QStringLiteral("/dashboard/sessions"));
        QTRY_COMPARE(server_.journal("/auth/sessions").size(), before + 1);
        QTRY_COMPARE(page<SessionsScreen>()->cards().size(), 2);
        ZorvaIdApp* root = ZorvaIdApp::of(app_->router().view());
        QCOMPARE(root->stateHolder<SessionsBloc>(), root->stateHolder<SessionsBloc>());
    }

    // The devices page sits in the frame: the window keeps its title bar, its buttons and the rail.
    void devicesRouteSitsInTheFrame()
    {
        go(QStringLiteral("/dashboard/settings/devices"));
        QTRY_VERIFY(page<TrustedDevicesScreen>());
        auto* screen = page<TrustedDevicesScreen>();
        QTRY_VERIFY(!screen->isLoading());
        // The sign-in that minted the tokens came from no device; nothing is trusted yet.
        QVERIFY(screen->showsEmptyText());
        QVERIFY(!screen->errorText());
        QCOMPARE(screen->window(), &app_->window());
        QVERIFY(app_->router().hasShell());
        QVERIFY(screen->size().width() < app_->window().width());
    }
};

QTEST_MAIN(SessionsRoutesTest)
#include "sessions_routes_test.moc"
