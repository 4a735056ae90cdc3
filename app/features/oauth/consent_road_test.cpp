// The whole road of an outside application's sign-in request, as the app is put together: the
// consent link reaches the deep-link handler, the router's redirect keeps it across the sign-in (or
// the PIN), post-login navigation resumes it, and the consent screen asks the dev server and hands
// the answer to the URL launcher.
#include "app/core/router/app_router.h"
#include "app/core/storage/secure/secure_storage_service.h"
#include "app/core/testing/dev_server.h"
#include "app/core/theme/loading_button.h"
#include "app/core/utils/pin_hasher.h"
#include "app/features/auth/presentation/pin/pin_entry_screen.h"
#include "app/features/auth/presentation/pin/pin_keyboard.h"
#include "app/features/auth/presentation/screens/login_screen.h"
#include "app/features/auth/presentation/widgets/auth_widgets.h"
#include "app/features/oauth/data/oauth_approved_destinations.h"
#include "app/features/oauth/presentation/oauth_authorize_screen.h"
#include "app/features/oauth/testing/consent_road_app.h"

#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QUrlQuery>

using namespace zorva;
using namespace zorva::testing;
using namespace std::chrono_literals;

namespace {

const QString kLink = QStringLiteral(
    "https://id.zorva.test/oauth/auth?client_id=a&redirect_uri=https%3A%2F%2Fx%2Fcb&scope=openid&state=s");
const QString kEmail = QStringLiteral("ann@zorva.test");
const QString kPassword = QStringLiteral("ann-password-1");
// The store key under which a consent request waits while the user signs in or unlocks; its
// presence shows whether a request is still waiting.
const QString kPendingKey = QStringLiteral("oauth_pending_v1");

}  // namespace

// Drives the assembled app against one dev server shared by the tests. The server's data, the app
// and its clock are set up anew before each test, so a test prepares its session first and then
// calls startWith(), because what is stored beforehand decides which page the link leads to.
class ConsentRoadTest : public QObject {
    Q_OBJECT

    DevServer server_;
    std::unique_ptr<ConsentRoadApp> app_;
    QString userId_;

    void startWith(const QString& link) { app_->start(link); }
    AppRouter& router() const { return app_->router(); }
    RecordingUrlLauncher& launcher() { return app_->launcher(); }

    // Null when the current page is of another type, so it serves both as a lookup and as a check
    // of where the user is. Look the page up again after navigation, since the old pointer may be
    // gone.
    template <typename Screen> Screen* page() const { return qobject_cast<Screen*>(router().currentPage()); }

    // Returns right after the click, before the sign-in has finished, so callers have to wait for
    // what follows. A failed check in here ends this helper but not the test that called it.
    void signIn()
    {
        QTRY_VERIFY(page<LoginScreen>());
        auto* login = page<LoginScreen>();
        login->emailField()->edit()->setText(kEmail);
        login->passwordField()->edit()->setText(kPassword);
        login->signInButton()->click();
    }

    // The consent view once it asks; null when the road ended elsewhere.
    OAuthAuthorizeScreen* consentView()
    {
        // Initial and loading states do not count as asking; any later state does, an error
        // included, so callers still check for OAuthConsentRequired.
        auto asking = [this] {
            auto* consent = page<OAuthAuthorizeScreen>();
            return consent && !std::holds_alternative<OAuthLoading>(consent->bloc().state())
                && !std::holds_alternative<OAuthInitial>(consent->bloc().state());
        };
        QElapsedTimer timer;
        timer.start();
        // A hand-written wait of up to ten seconds: the QTRY macros return without a value on
        // failure, which a function with a result cannot do. qWait() keeps the event loop running
        // so that replies and navigation can proceed.
        while (!asking() && timer.elapsed() < 10000)
            QTest::qWait(5);
        return asking() ? page<OAuthAuthorizeScreen>() : nullptr;
    }

    static QString wireQuery(const QJsonValue& entry)
    {
        return QUrl::fromPercentEncoding(entry.toObject().value("query").toString().toUtf8());
    }

    bool pendingKeyStored() { return QCoro::waitFor(app_->store().read(kPendingKey)).has_value(); }

private slots:
    void initTestCase()
    {
        // Points the standard paths at Qt's test locations, so a run does not touch the user's own
        // settings and data.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY2(server_.start(), qPrintable(server_.errorString()));
    }

    void init()
    {
        server_.reset();
        app_ = std::make_unique<ConsentRoadApp>(server_.baseUrl().toString());
        // A fixed start time makes the age of a waiting request depend on advance() alone and not
        // on how long the run takes.
        app_->clock().setNow(Instant::fromUtc(2026, 5, 1, 9, 0, 0));
        // Creates the account whose email and password signIn() types. Its id is kept for tests
        // that start with a session or a remembered client.
        userId_ = server_.mintTokens({}, {{"email", kEmail}, {"password", kPassword}, {"username", "ann"}}).userId;
        const auto client = server_.request(
            "POST", "/__test__/oauth/clients",
            {{"clientId", "a"},
             {"name", "Acme Notes"},
             {"redirectUris", QJsonArray{"https://x/cb"}},
             {"scopes",
              QJsonArray{QJsonObject{{"key", "openid"}, {"label", "Sign-in"}, {"description", "Who you are"}}}}});
        QCOMPARE(client.status, 200);
        // Past the first-run screens: the road after the sign-in is the consent's alone.
        QCoro::waitFor(app_->store().write(QStringLiteral("onboarding_seen"), QStringLiteral("true")));
    }

    void cleanup()
    {
        // The app goes before its events are drained, so that what its teardown leaves queued runs
        // here and not during the next test.
        app_.reset();
        QCoreApplication::processEvents();
    }

    // Every consent page gets a state holder of its own, which goes with its page.
    void eachConsentPageOwnsItsStateHolder()
    {
        // Tokens saved before the start make this a signed-in session with no PIN, so the consent
        // route opens without a detour.
        const DevServer::Tokens tokens = server_.mintTokens(userId_);
        QCoro::waitFor(app_->secure().saveTokens(tokens.accessToken, tokens.refreshToken));
        startWith({});
        const QString consent = QStringLiteral("/oauth/authorize?client_id=a&redirect_uri=https%3A%2F%2Fx%2Fcb");
        router().push(consent);
        QCoro::waitFor(router().settle());
        QVERIFY(page<OAuthAuthorizeScreen>());
        // A QPointer turns null when its object is deleted, which lets the test watch the lifetime
        // of a state holder it does not own.
        QPointer<OAuthAuthorizeBloc> first(&page<OAuthAuthorizeScreen>()->bloc());
        router().push(consent);
        QCoro::waitFor(router().settle());
        QVERIFY(page<OAuthAuthorizeScreen>());
        QPointer<OAuthAuthorizeBloc> second(&page<OAuthAuthorizeScreen>()->bloc());
        QVERIFY(first != second);

        router().pop();
        // Deletion may come some turns of the event loop after pop(), hence the retry. The first
        // holder has to survive it, still open and still the one its page uses.
        QTRY_VERIFY(!second);
        QVERIFY(first && !first->isClosed());
        QCOMPARE(&page<OAuthAuthorizeScreen>()->bloc(), first.data());
    }

    void signedOutLinkLeadsThroughSignInToConsent_data()
    {
        // Both answers share the road up to the consent view and part only at the button pressed.
        QTest::addColumn<bool>("approve");
        QTest::newRow("approve") << true;
        QTest::newRow("cancel") << false;
    }
    void signedOutLinkLeadsThroughSignInToConsent()
    {
        QFETCH(bool, approve);
        startWith(kLink);
        QVERIFY(page<LoginScreen>());
        // The login page replaces the consent route, so the stored request is what brings the user
        // back after signing in.
        QVERIFY(pendingKeyStored());

        // Cleared so that the journal counts below cover just the traffic from the sign-in
        // onwards.
        server_.clearJournal();
        signIn();
        OAuthAuthorizeScreen* consent = consentView();
        QVERIFY(consent);
        QVERIFY(std::holds_alternative<OAuthConsentRequired>(consent->bloc().state()));
        // The request is used up on resuming; were it left in the store, a later sign-in could
        // bring the same consent back.
        QVERIFY(!pendingKeyStored());
        const QJsonArray grantInfo = server_.journal("/oauth/mobile/grant-info");
        QCOMPARE(grantInfo.size(), 1);
        // The link carries no response_type; the app adds response_type=code when it asks. The
        // other values must arrive as the link gave them.
        QCOMPARE(wireQuery(grantInfo.first()),
                 "client_id=a&redirect_uri=https://x/cb&scope=openid&response_type=code&state=s");

        if (approve) {
            consent->findChild<LoadingButton*>(QStringLiteral("approve"))->click();
            QTRY_COMPARE(launcher().launched.size(), 1);
            const QJsonArray approvals = server_.journal("/oauth/mobile/approve");
            QCOMPARE(approvals.size(), 1);
            const QJsonObject body = approvals.first().toObject().value("body").toObject();
            QCOMPARE(body.value("client_id").toString(), "a");
            QCOMPARE(body.value("state").toString(), "s");
            // The answer goes to the registered host with the caller's own state "s", by which the
            // application matches it to its request. The code is made by the server, so the test
            // can only require that there is one.
            const QUrl redirect = launcher().launched.first();
            QCOMPARE(redirect.host(), "x");
            QCOMPARE(QUrlQuery(redirect).queryItemValue("state"), "s");
            QVERIFY(!QUrlQuery(redirect).queryItemValue("code").isEmpty());
        } else {
            consent->findChild<QPushButton*>(QStringLiteral("cancel"))->click();
            QTRY_COMPARE(launcher().launched.size(), 1);
            // Cancelling still answers the application, with an error and its state. The empty
            // approve journal shows that the server was not asked for a code.
            QCOMPARE(launcher().launched.first().toString(QUrl::FullyEncoded),
                     "https://x/cb?error=access_denied&state=s");
            QCOMPARE(server_.journal("/oauth/mobile/approve").size(), 0);
        }
        // The resumed request replaced the stack; the answer given, the user lands in the app
        // instead of on a page left spinning.
        QTRY_VERIFY(!router().currentLocation().startsWith(QStringLiteral("/oauth")));
    }

    void staleRequestIsNotResumed()
    {
        startWith(kLink);
        QVERIFY(pendingKeyStored());
        // The request was stored at 09:00:00 and the sign-in now happens at 09:05:00. An age of
        // exactly 300 seconds already counts as stale.
        app_->clock().advance(300s);
        signIn();
        // The checks below are about things that must not happen, so the test first waits for the
        // login page to be left and for navigation to settle; made earlier, they would pass
        // without proving anything.
        QTRY_VERIFY(router().currentLocation() != QStringLiteral("/auth/login"));
        QCoro::waitFor(router().settle());
        QVERIFY(!page<OAuthAuthorizeScreen>());
        QVERIFY(!router().currentLocation().startsWith("/oauth"));
        // A stale request is removed as well as ignored, so it cannot come back at the next
        // sign-in.
        QVERIFY(!pendingKeyStored());
        QCOMPARE(server_.journal("/oauth/mobile/grant-info").size(), 0);
    }

    // The user allowed this application's answers to this host here before, and the server
    // remembers the application.
    void approveHere(const QString& redirectUri)
    {
        server_.request("POST", "/__test__/oauth/remembered", {{"userId", userId_}, {"clientId", "a"}});
        // Called before the sign-in, so the user id has to be put into the store by hand before
        // the approval is recorded.
        app_->store().entries.insert(QStringLiteral("user_id"), userId_);
        QCoro::waitFor(OAuthApprovedDestinations(app_->store()).approve(QStringLiteral("a"), redirectUri));
    }

    // With the client remembered by the server and the host approved on this device, the road
    // leads from the sign-in straight to the launcher.
    void rememberedClientNeverShowsTheConsentView()
    {
        approveHere(QStringLiteral("https://x/cb"));
        startWith(kLink);
        bool consentShown = false;
        signIn();
        // Watch every state the consent screen passes through until the launcher is called.
        QElapsedTimer timer;
        timer.start();
        while (launcher().launched.isEmpty() && timer.elapsed() < 10000) {
            // The page is looked up on each turn because navigation replaces it while the loop
            // runs. The |= keeps an earlier sighting even if the state moves on.
            if (auto* consent = page<OAuthAuthorizeScreen>())
                consentShown |= std::holds_alternative<OAuthConsentRequired>(consent->bloc().state());
            QTest::qWait(2);
        }
        // Also catches a loop that ended by its time limit, in which case nothing was launched.
        QCOMPARE(launcher().launched.size(), 1);
        QVERIFY(!consentShown);
        QCOMPARE(QUrlQuery(launcher().launched.first()).queryItemValue("state"), "s");
        QVERIFY(!pendingKeyStored());
    }

    // The server remembers the application, but its answer would go to a look-alike host among
    // its registered ones: the user is asked, and no code is made before the answer.
    void rememberedClientAsksAgainForAnotherHost()
    {
        // Registers client "a" again with a second address whose first letter is the Cyrillic
        // U+0430, which looks like a Latin "a". Being registered, the address is valid to the
        // server, so it is the approval on this device that has to make the difference.
        const auto client = server_.request(
            "POST", "/__test__/oauth/clients",
            {{"clientId", "a"},
             {"name", "Acme Notes"},
             {"redirectUris", QJsonArray{"https://x/cb", QString::fromUtf8("https://\u0430pple.com/cb")}},
             {"scopes",
              QJsonArray{QJsonObject{{"key", "openid"}, {"label", "Sign-in"}, {"description", "Who you are"}}}}});
        QCOMPARE(client.status, 200);
        // The approval covers host x alone, while the link below asks for the other one; %D0%B0 in
        // it is the UTF-8 form of U+0430.
        approveHere(QStringLiteral("https://x/cb"));
        startWith(QStringLiteral("https://id.zorva.test/oauth/auth?client_id=a&redirect_uri=https%3A%2F%2F%D0%B0pple."
                                 "com%2Fcb&scope=openid&state=s"));
        signIn();
        OAuthAuthorizeScreen* consent = consentView();
        QVERIFY(consent);
        QVERIFY(std::holds_alternative<OAuthConsentRequired>(consent->bloc().state()));
        // One grant-info request and no approval: the app learned about the client but did not ask
        // for a code on the user's behalf.
        QCOMPARE(server_.journal("/oauth/mobile/grant-info").size(), 1);
        QCOMPARE(server_.journal("/oauth/mobile/approve").size(), 0);
        QVERIFY(launcher().launched.isEmpty());
        // The label shows the host in its ASCII form, xn--pple-43d.com, where the foreign letter
        // can no longer pass for a Latin one.
        QVERIFY(consent->findChild<QLabel*>("redirectDestination")->text().endsWith(" xn--pple-43d.com"));
    }

    void pinLockedSessionAsksThePinFirst()
    {
        // Tokens, PIN hash and the enabled flag are all saved before the start, so the app comes
        // up with a session that is locked instead of absent.
        const DevServer::Tokens tokens = server_.mintTokens(userId_);
        QCoro::waitFor(app_->secure().saveTokens(tokens.accessToken, tokens.refreshToken));
        QCoro::waitFor(app_->secure().savePinHash(PinHasher::hashBlocking(QStringLiteral("1234"), 1000)));
        QCoro::waitFor(app_->secure().setPinEnabled());
        startWith(kLink);
        QTRY_VERIFY(page<PinEntryScreen>());
        QVERIFY(pendingKeyStored());
        // While the PIN is pending the request just waits in the store; nothing about it has been
        // sent to the server.
        QCOMPARE(server_.journal("/oauth/mobile/grant-info").size(), 0);

        // The digits go through the on-screen keys, and no confirming key follows: the fourth
        // digit completes the entry.
        for (const QChar digit : QStringLiteral("1234"))
            page<PinEntryScreen>()->keyboard()->key(QString(digit))->click();
        OAuthAuthorizeScreen* consent = consentView();
        QVERIFY(consent);
        QVERIFY(std::holds_alternative<OAuthConsentRequired>(consent->bloc().state()));
        QVERIFY(!pendingKeyStored());

        // Cancelling the consent resumed after the unlock answers the application and leaves the
        // page: nothing below it to go back to, so the app's home.
        consent->findChild<QPushButton*>(QStringLiteral("cancel"))->click();
        QTRY_COMPARE(launcher().launched.size(), 1);
        QCOMPARE(launcher().launched.first().toString(QUrl::FullyEncoded), "https://x/cb?error=access_denied&state=s");
        QTRY_VERIFY(!router().currentLocation().startsWith(QStringLiteral("/oauth")));
        QVERIFY(!page<OAuthAuthorizeScreen>());
    }
};

// QTEST_MAIN supplies the main function and the application object that the widgets need. The
// class is defined in a source file, so its moc output has to be included after it.
QTEST_MAIN(ConsentRoadTest)
#include "consent_road_test.moc"
