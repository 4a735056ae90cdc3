// A session the server refuses (ended on another device, or forgotten) takes the user to the
// sign-in screen at once, and that screen says why: the real router, the real token refresh
// against the dev server, the real sign-in screen.
#include "app/core/api/dio_client.h"
#include "app/core/api/endpoint_service.h"
#include "app/core/api/token_provider.h"
#include "app/core/router/app_router.h"
#include "app/core/router/route_paths.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_api.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/testing/fixed_redirect_session.h"
#include "app/core/theme/theme_controller.h"
#include "app/features/auth/auth_test_support.h"
#include "app/features/auth/presentation/auth_routes.h"
#include "app/features/auth/presentation/bloc/auth_bloc.h"
#include "app/features/auth/presentation/screens/login_screen.h"
#include "app/features/auth/presentation/session_ended_redirect.h"
#include "app/features/auth/presentation/widgets/auth_notice_banner.h"
#include "app/l10n/localization_scope.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using namespace zorva;
using namespace zorva::testing;

class SessionEndedRedirectTest : public QObject {
    Q_OBJECT

    DevServer server_;
    FakeClock clock_;

    bool noticeShown(AppRouter& router)
    {
        auto* login = qobject_cast<LoginScreen*>(router.currentPage());
        return login && login->findChild<AuthNoticeBanner*>(QStringLiteral("sessionEndedBanner"));
    }

private slots:
    void initTestCase() { QVERIFY2(server_.start(), qPrintable(server_.errorString())); }
    void init() { server_.reset(); }

    // Where the user is when the refresh is answered, what the server answers, and where the user
    // ends up: a refusal leads away from any screen of the account, not from one of signing in or
    // up; a refresh that failed on the way (the server is down) leaves everything as it was.
    void aRefusedSessionLeadsToSignInThatSaysWhy_data()
    {
        QTest::addColumn<QString>("at");
        QTest::addColumn<int>("refreshStatus");  // 0: the real endpoint, which knows no such token
        QTest::addColumn<QString>("landed");
        QTest::addColumn<bool>("notice");
        QTest::newRow("refused in a chat") << "/dashboard/messenger/c1" << 0 << "/auth/login" << true;
        QTest::newRow("refused in settings") << "/dashboard/settings" << 401 << "/auth/login" << true;
        QTest::newRow("refused behind the lock") << "/auth/pin-entry" << 0 << "/auth/login" << true;
        QTest::newRow("refused while signing up") << "/auth/register" << 0 << "/auth/register" << false;
        QTest::newRow("server down") << "/dashboard/messenger/c1" << 503 << "/dashboard/messenger/c1" << false;
    }

    void aRefusedSessionLeadsToSignInThatSaysWhy()
    {
        QFETCH(QString, at);
        QFETCH(int, refreshStatus);
        QFETCH(QString, landed);
        QFETCH(bool, notice);

        // The screens hold the state holder: it outlives the router.
        AuthBloc bloc(std::make_shared<FakeAuthRepository>());
        FixedRedirectSession session(true);
        AppRouter router(session);
        ThemeController::attach(router.view(), ThemeMode::Light);
        auto* scope = new LocalizationScope(router.view());
        scope->setLocale(QStringLiteral("en"));
        const QString base = server_.baseUrl().toString();
        EndpointService endpoints(EndpointService::Settings{base, {}, {base}}, {}, clock_);
        auto store = std::make_shared<MemoryTokenStore>();
        store->access = QStringLiteral("access-of-an-ended-session");
        store->refresh = QStringLiteral("rt_of_an_ended_session");
        TokenProvider tokens(DioClient::createRefreshClient(endpoints), store);

        QPointer<SessionEndedRedirect> ended = new SessionEndedRedirect(tokens, router);
        AuthScreenServices services;
        services.authBloc = [&bloc]() -> AuthBloc& { return bloc; };
        services.sessionEndedDue = [ended] { return ended && ended->takeNotice(); };
        registerAuthScreens(router, services);
        router.go(at);
        router.start();
        QCoro::waitFor(router.settle());
        QCOMPARE(router.currentLocation(), at);

        if (refreshStatus > 0)
            server_.scriptAnswer(QStringLiteral("/auth/refresh"), refreshStatus, QJsonObject{{"error", "x"}});
        QCOMPARE(QCoro::waitFor(tokens.refresh()), std::nullopt);
        QCoro::waitFor(router.settle());
        QCOMPARE(router.currentLocation(), landed);
        QCOMPARE(noticeShown(router), notice);
        QCOMPARE(store->refresh.has_value(), refreshStatus == 503);

        // Told once: signing in again later shows a plain sign-in screen.
        router.go(QStringLiteral("/dashboard/messenger"));
        QCoro::waitFor(router.settle());
        router.go(QString::fromLatin1(routes::kLogin));
        QCoro::waitFor(router.settle());
        QVERIFY(!noticeShown(router));
    }
};

QTEST_MAIN(SessionEndedRedirectTest)
#include "session_ended_redirect_test.moc"
