/*
 * Drives postLoginNavigate() with a real AppRouter, in-memory storage, a clock set by hand and a
 * local test server, then checks the location reached and how often the server was asked for the
 * mailbox. init() builds everything anew and leaves the router on the PIN entry page with the
 * onboarding already seen, so a test changes just the conditions it is about. The storage is
 * shared by the settings service and the pending consent, and the server's mailbox state belongs
 * to the user minted in init(). Most tests go through navigate(); the link test builds its own
 * router, because it has to start signed out.
 */
#include "app/core/api/dio_client.h"
#include "app/core/api/endpoint_service.h"
#include "app/core/di/service_locator.h"
#include "app/core/router/app_router.h"
#include "app/core/router/post_login_redirect.h"
#include "app/core/router/route_paths.h"
#include "app/core/storage/box/box_store.h"
#include "app/core/storage/secure/secure_storage_oauth_pending.h"
#include "app/core/storage/secure/secure_storage_service.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_api.h"
#include "app/core/testing/fake_plugins.h"
#include "app/core/testing/fixed_redirect_session.h"
#include "app/core/testing/in_memory_secure_storage.h"
#include "app/core/testing/rest_client_fixture.h"
#include "app/core/testing/wait.h"
#include "app/core/theme/link_text_button.h"
#include "app/core/theme/loading_button.h"
#include "app/features/mail/data/mail_repository_impl.h"
#include "app/features/mail/presentation/mail_address_setup_screen.h"
#include "app/features/oauth/data/oauth_pending_request.h"
#include "engine/plugins/secure_storage/secure_storage_plugin.h"

#include <QDir>
#include <QStandardPaths>
#include <QTest>

using namespace zorva;
using namespace zorva::testing;
using namespace std::chrono_literals;

namespace {

// Signed out until the test signs in: a link opened meanwhile meets the sign-in screen.
class SwitchableSession final : public RedirectSession {
public:
    // Read afresh by each hasRefreshToken() call, so a test can sign in halfway without building a
    // new router.
    bool signedIn = false;
    QCoro::Task<bool> hasRefreshToken() override { co_return signedIn; }
    // With no PIN set, the link test meets the sign-in screen alone and no lock on top of it.
    QCoro::Task<bool> isPinEnabled() override { co_return false; }
    QCoro::Task<> savePendingConsent(const QString&) override { co_return; }
};

}  // namespace

class PostLoginRedirectTest : public QObject {
    Q_OBJECT

    DevServer server_;
    std::unique_ptr<testing::InMemorySecureStorage> store_;
    FakeClock clock_;
    std::unique_ptr<RestClientFixture> rest_;
    std::unique_ptr<ServiceLocator> locator_;
    std::shared_ptr<SecureStorageService> secure_;
    std::shared_ptr<MailRepositoryImpl> mail_;
    std::shared_ptr<OAuthPendingRequest> pending_;
    testing::FixedRedirectSession session_{true, true};
    std::unique_ptr<AppRouter> router_;
    DevServer::Tokens user_;

    // The exact counts expected by the tests rely on init() resetting the server first. The POST
    // sent by setMailbox() is not counted, since its path starts with "/__test__".
    int mailRequests() { return server_.journal(QStringLiteral("/mail/account")).size(); }

    // Runs post-login navigation from the page on screen and answers where it led.
    QString navigate()
    {
        // The coroutine may end while the navigation it asked for is still running. settle() waits
        // for that too; without it the location read below could still be the old one.
        QCoro::waitFor(postLoginNavigate(router_->currentPage(), *locator_));
        QCoro::waitFor(router_->settle());
        return router_->currentLocation();
    }

    // Sets what the server will answer to the next probe. It needs user_, so it works after init()
    // has minted the tokens.
    void setMailbox(bool has)
    {
        const auto reply =
            server_.request("POST", "/__test__/mail/account", {{"userId", user_.userId}, {"hasMailbox", has}});
        QCOMPARE(reply.status, 200);
    }

private slots:
    void initTestCase()
    {
        // Moves the standard paths to test directories, so that a run does not touch the files of
        // the user who starts it. It has to come before anything asks for such a path.
        QStandardPaths::setTestModeEnabled(true);
        // A failure in initTestCase() makes Qt Test skip all the test functions, so a server that
        // does not start is reported once, with its error text.
        QVERIFY2(server_.start(), qPrintable(server_.errorString()));
    }

    // Qt Test calls this before each test function and again before each data row, so no row sees
    // the stored choices or the request count of another.
    void init()
    {
        server_.reset();
        store_ = std::make_unique<testing::InMemorySecureStorage>();

        const QString base = server_.baseUrl().toString();
        rest_ = std::make_unique<RestClientFixture>(base, clock_);
        user_ = server_.mintTokens();
        // The minted token is put in place by hand, so the probe runs as user_ without a sign-in
        // request that would need a screen.
        rest_->tokens->access = user_.accessToken;
        std::shared_ptr<DioClient> dio = rest_->dio;

        locator_ = std::make_unique<ServiceLocator>();
        secure_ = std::make_shared<SecureStorageService>(*store_);
        locator_->registerSingleton<SecureStorageService>(secure_);
        // Uses the same store as secure_ and the test's own clock. Moving clock_ forward therefore
        // ages a saved request without any real waiting.
        pending_ = std::make_shared<OAuthPendingRequest>(std::make_shared<SecureStorageOAuthPending>(*store_), clock_);
        locator_->registerSingleton<PendingConsentStore>(pending_);
        mail_ = std::make_shared<MailRepositoryImpl>(std::make_shared<MailRemoteDataSource>(dio, clock_));
        locator_->registerSingleton<MailAccountProbe>(mail_);

        router_ = std::make_unique<AppRouter>(session_);
        // The page factory has to be in place before the router can be sent to the set-up page, or
        // putOffMailSetup() would find no button to press.
        installMailSetup(*router_);
        router_->go(QStringLiteral("/auth/pin-entry"));
        router_->start();
        QCoro::waitFor(router_->settle());
        // Marks the onboarding as seen, as otherwise every navigation here would stop at
        // "/onboarding". The first-run test takes the mark away again.
        QCoro::waitFor(secure_->setOnboardingSeen());
    }

    // The mail set-up page the mail feature registers.
    void installMailSetup(AppRouter& router)
    {
        router.setPageFactory(QString::fromLatin1(routes::kMailSetup), [this](const RouteState&, AppRouter& r) {
            // The callback runs later, when the user leaves the page, so it holds the router
            // weakly and falls back to the messenger if the router is gone. Taking the location
            // also clears it, which is why a kept link opens just once.
            QPointer<AppRouter> guarded(&r);
            return new MailAddressSetupScreen(mail_, secure_, clock_, [guarded] {
                return guarded ? guarded->takeLocationAfterSignIn() : QStringLiteral("/dashboard/messenger");
            });
        });
    }

    // Presses the mail set-up page's one button and waits until the router has gone on.
    QString putOffMailSetup(AppRouter& router)
    {
        // Problems come back as text instead of a failed check, so the caller's QCOMPARE shows
        // what went wrong in place of the expected location.
        auto* later = router.currentPage()->findChild<LinkTextButton*>(QStringLiteral("laterButton"));
        if (!later)
            return QStringLiteral("no button");
        const QString label = later->text();
        if (label != QStringLiteral("Later"))
            return QStringLiteral("button reads ") + label;
        later->click();
        // Both conditions are needed: the router may be idle before the stored choice has led to a
        // navigation, and the location alone could change while the router is still busy. If
        // nothing moves, the wait ends after Qt's default five seconds, which the row with the
        // refused write uses up in full.
        if (!QTest::qWaitFor(
                [&] { return !router.isBusy() && router.currentLocation() != QLatin1String(routes::kMailSetup); }))
            return QStringLiteral("stayed");
        QCoro::waitFor(router.settle());
        return router.currentLocation();
    }

    void consentIsResumedWhileFresh_data()
    {
        // The rows sit on both sides of the age limit: 299000 ms is still resumed, exactly 300000
        // ms is not. The "%26" in the first row must come out still escaped, since a plain "&"
        // would split the state value in two.
        QTest::addColumn<QString>("saved");
        QTest::addColumn<qint64>("ageMs");
        QTest::addColumn<QString>("landed");
        QTest::newRow("299 s, with query") << "/oauth/authorize?client_id=c&state=a%26b" << qint64(299000)
                                           << "/oauth/authorize?client_id=c&state=a%26b";
        QTest::newRow("without query") << "/oauth/authorize" << qint64(1000) << "/oauth/authorize";
        QTest::newRow("300 s: dropped, the flow goes on")
            << "/oauth/authorize?client_id=c" << qint64(300000) << "/mail-setup";
    }

    void consentIsResumedWhileFresh()
    {
        QFETCH(QString, saved);
        QFETCH(qint64, ageMs);
        QFETCH(QString, landed);
        QCoro::waitFor(secure_->clearOnboardingSeen());
        QCoro::waitFor(secure_->setOnboardingSeen());
        QCoro::waitFor(pending_->save(saved));
        // The clock moves after the save, so the request is exactly ageMs old when the navigation
        // looks at it.
        clock_.setNow(clock_.now().addMilliseconds(ageMs));
        // The unlock mark is checked before and after in each row, as it must be set whether the
        // consent is resumed or dropped.
        QVERIFY(!router_->isUnlocked());
        QCOMPARE(navigate(), landed);
        QVERIFY(router_->isUnlocked());
        // A resumed consent skips the mail probe.
        QCOMPARE(mailRequests(), landed == QLatin1String("/mail-setup") ? 1 : 0);
    }

    // The onboarding has to win even though a mailbox exists, and without a request. Once it is
    // seen, the same call asks the server once and goes on to the messenger.
    void firstRunShowsOnboardingBeforeTheProbe()
    {
        QCoro::waitFor(secure_->clearOnboardingSeen());
        setMailbox(true);
        QCOMPARE(navigate(), QStringLiteral("/onboarding"));
        QCOMPARE(mailRequests(), 0);
        QCoro::waitFor(secure_->setOnboardingSeen());
        QCOMPARE(navigate(), QStringLiteral("/dashboard/messenger"));
        QCOMPARE(mailRequests(), 1);
    }

    void mailboxIsAskedForOnce()
    {
        setMailbox(true);
        QCOMPARE(navigate(), QStringLiteral("/dashboard/messenger"));
        QCOMPARE(mailRequests(), 1);
        // The stored confirmation is what keeps the second sign-in below from asking again, so the
        // count stays at 1.
        QVERIFY(QCoro::waitFor(secure_->isMailSetupConfirmed()));
        router_->go(QStringLiteral("/auth/pin-entry"));
        QCoro::waitFor(router_->settle());
        QCOMPARE(navigate(), QStringLiteral("/dashboard/messenger"));
        QCOMPARE(mailRequests(), 1);
    }

    // No mailbox is set here, so a probe would have led to "/mail-setup". Reaching the messenger
    // with no request shows that the dismissal alone decides.
    void dismissedSetUpGoesStraightToTheMessenger()
    {
        QCoro::waitFor(secure_->setMailSetupDismissed());
        QCOMPARE(navigate(), QStringLiteral("/dashboard/messenger"));
        QCOMPARE(mailRequests(), 0);
    }

    void failedProbeOffersTheSetUp_data()
    {
        QTest::addColumn<int>("status");  // 0: no mailbox (the server's own 404)
        QTest::newRow("no mailbox") << 0;
        QTest::newRow("server error") << 500;
        QTest::newRow("forbidden") << 403;
    }

    void failedProbeOffersTheSetUp()
    {
        QFETCH(int, status);
        if (status)
            server_.scriptAnswer(QStringLiteral("/mail/account"), status, QJsonObject{{"error", "x"}});
        QCOMPARE(navigate(), QStringLiteral("/mail-setup"));
        // A failed probe must not be stored as a confirmation, or the set-up would not be offered
        // at the next sign-in.
        QVERIFY(!QCoro::waitFor(secure_->isMailSetupConfirmed()));
    }

    // "Later" on the address set-up lets the user on, and the choice holds: later sign-ins (and
    // starts) go straight to the messenger without asking the server again. When the choice cannot
    // be stored the user stays on the set-up.
    void mailSetUpPageLetsTheUserOn_data()
    {
        QTest::addColumn<bool>("storeRefuses");
        QTest::newRow("stored") << false;
        QTest::newRow("store refuses the write") << true;
    }

    void mailSetUpPageLetsTheUserOn()
    {
        QFETCH(bool, storeRefuses);
        QCOMPARE(navigate(), QStringLiteral("/mail-setup"));
        QCOMPARE(mailRequests(), 1);
        // Set once the set-up page is already shown, so the write that fails is the one made by
        // the button.
        store_->failWrites = storeRefuses;
        QCOMPARE(putOffMailSetup(*router_),
                 storeRefuses ? QStringLiteral("stayed") : QStringLiteral("/dashboard/messenger"));
        QCOMPARE(QCoro::waitFor(secure_->isMailSetupDismissed()), !storeRefuses);
        if (storeRefuses)
            return;
        router_->go(QStringLiteral("/auth/pin-entry"));
        QCoro::waitFor(router_->settle());
        QCOMPARE(navigate(), QStringLiteral("/dashboard/messenger"));
        QCOMPARE(mailRequests(), 1);
    }

    // A chat link opened while signed out meets the sign-in screen, which keeps it: the first
    // screen after sign-in is that chat, once, after the onboarding and the mail offer; a consent
    // resumed at that sign-in comes first and the link goes.
    void linkOpenedSignedOutSurvivesSignIn_data()
    {
        QTest::addColumn<bool>("mailbox");
        QTest::addColumn<QString>("consent");  // saved at sign-in; empty: none
        QTest::addColumn<QString>("landed");
        const QString chat = QStringLiteral("/dashboard/messenger/c%201");
        QTest::newRow("straight to the chat") << true << QString() << chat;
        QTest::newRow("after the mail offer") << false << QString() << chat;
        QTest::newRow("a consent comes first")
            << true << QStringLiteral("/oauth/authorize?client_id=c") << QStringLiteral("/oauth/authorize?client_id=c");
    }

    void linkOpenedSignedOutSurvivesSignIn()
    {
        QFETCH(bool, mailbox);
        QFETCH(QString, consent);
        QFETCH(QString, landed);
        // This test needs its own session and router: the one from init() has already started on
        // the PIN page. The services still come from locator_.
        SwitchableSession session;
        AppRouter router(session);
        installMailSetup(router);
        // The start-up link goes before the first frame, in place of the splash.
        router.go(QStringLiteral("/dashboard/messenger/c%201"));
        router.start();
        QCoro::waitFor(router.settle());
        QCOMPARE(router.currentLocation(), QStringLiteral("/auth/login"));
        QCOMPARE(router.locationKeptForSignIn(), std::optional<QString>(QStringLiteral("/dashboard/messenger/c%201")));

        // Signed in before navigating, so that the router's checks on the way to the chat no
        // longer send it to the sign-in screen.
        session.signedIn = true;
        setMailbox(mailbox);
        if (!consent.isEmpty())
            QCoro::waitFor(pending_->save(consent));
        QCoro::waitFor(postLoginNavigate(router.currentPage(), *locator_));
        QCoro::waitFor(router.settle());
        // Without a mailbox the offer comes first and the link stays kept behind it; pressing
        // "Later" then takes it and opens the chat.
        if (!mailbox) {
            QCOMPARE(router.currentLocation(), QStringLiteral("/mail-setup"));
            QCOMPARE(putOffMailSetup(router), landed);
        }
        QCOMPARE(router.currentLocation(), landed);
        QCOMPARE(router.locationKeptForSignIn(), std::nullopt);

        // Taken once: the next sign-in opens the messenger.
        router.go(QStringLiteral("/auth/login"));
        QCoro::waitFor(router.settle());
        // In the consent row this also shows that a resumed request is used up, and in the mail
        // row that the dismissal holds.
        QCoro::waitFor(postLoginNavigate(router.currentPage(), *locator_));
        QCoro::waitFor(router.settle());
        QCOMPARE(router.currentLocation(), QStringLiteral("/dashboard/messenger"));
    }

    void aScreenThatLeftNavigatesNowhere()
    {
        setMailbox(true);
        server_.delay(QStringLiteral("/mail/account"), 300, 1);
        QWidget* page = router_->currentPage();
        // The task starts running at the call and stops at its first wait, so the router can leave
        // the page while the navigation is under way. The 300 ms delay keeps the mailbox answer
        // back meanwhile, and that answer would otherwise lead to the messenger.
        QCoro::Task<> running = postLoginNavigate(page, *locator_);
        router_->go(QStringLiteral("/auth/login"));
        QCoro::waitFor(router_->settle());
        QCoro::waitFor(std::move(running));
        // Settles once more after the task has ended, so that a late navigation would show up in
        // the check below.
        QCoro::waitFor(router_->settle());
        QCOMPARE(router_->currentLocation(), QStringLiteral("/auth/login"));
    }
};

QTEST_MAIN(PostLoginRedirectTest)
#include "post_login_redirect_test.moc"
