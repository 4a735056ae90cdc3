/*
 * Tests the router from the single redirect decision up to whole page stacks. globalRedirect() and
 * RouteTable are first checked alone, then an AppRouter runs over a FakeSession whose flags say
 * who is signed in and locked. Navigation is asynchronous: a test calls go() or push(), waits for
 * settle(), and then reads the stacks, the location and the page on top. Pages without a
 * registered factory are placeholders, which carry their screen's name in a property. Tests with
 * many cases take their rows from the slot of the same name ending in _data.
 */
#include "app/core/bloc/bloc.h"
#include "app/core/desktop/desktop_window_chrome.h"
#include "app/core/router/app_router.h"
#include "app/core/router/global_redirect.h"
#include "app/core/router/navigator.h"
#include "app/core/router/route_paths.h"
#include "app/core/testing/recording_navigator.h"
#include "app/core/theme/loading_button.h"
#include "app/l10n/localization_scope.h"

#include <QAbstractButton>
#include <QCoroTask>
#include <QLabel>
#include <QTest>

#include <stdexcept>

using namespace zorva;

namespace {

// Answers the router's questions from plain flags, which a test sets before the navigation that
// should see them. It also records what was asked and saved, so a test can check that a question
// was not put at all.
class FakeSession : public RedirectSession {
public:
    bool signedIn = false;
    bool pinOn = false;
    // Makes only the token question throw; the PIN question still gets its answer.
    bool failing = false;
    QStringList saved;
    int tokenQuestions = 0;

    QCoro::Task<bool> hasRefreshToken() override
    {
        // Counted before the throw, so a question that fails is counted too.
        ++tokenQuestions;
        if (failing)
            throw std::runtime_error("store unreadable");
        // The co_return makes this a coroutine, so the exception above is held in the task and
        // thrown again where the caller awaits it, not at the call.
        co_return signedIn;
    }
    QCoro::Task<bool> isPinEnabled() override { co_return pinOn; }
    QCoro::Task<> savePendingConsent(const QString& location) override
    {
        // Keeps the whole location with its query, and keeps repeats, so a test comparing the list
        // notices a second save.
        saved << location;
        co_return;
    }
};

// A started router over a signed-in session: where most navigation tests begin.
struct SignedInRouter {
    // Must stay declared before the router, which is built on a reference to it. Members are
    // destroyed in reverse order, so the router goes first and does not outlive its session.
    FakeSession session;
    AppRouter router{session};
    SignedInRouter()
    {
        // Set before start(), because the first navigation already asks the session. The
        // constructor does not wait for that navigation, so a test may send its own while it is
        // still under way.
        session.signedIn = true;
        router.start();
    }
};

// Goes to `location` and waits until the router has settled there.
void goAndSettle(AppRouter& router, const QString& location, const QVariant& extra = {})
{
    router.go(location, extra);
    // The redirects are answered by coroutines, so go() may return before the pages have changed.
    // waitFor() runs an event loop until the task ends; stacks read before that could still be the
    // old ones.
    QCoro::waitFor(router.settle());
}

// The screen a placeholder page stands for; it names it only for whoever inspects the tree.
QString screenOf(QWidget* page) { return page ? page->property("zorva_route_screen").toString() : QString(); }

}  // namespace

// Stands for a screen: it sets its texts and colours when told of a language change, which it
// can only find once it sits in the router's tree.
class TreeReader : public QWidget {
public:
    // Once set it stays set: one language event received inside the tree is enough.
    bool readInTree = false;

protected:
    void changeEvent(QEvent* event) override
    {
        // An event that comes before the page is placed does not count, since AppRouter::of()
        // finds no router from a widget outside the tree.
        if (event->type() == QEvent::LanguageChange && AppRouter::of(this))
            readInTree = true;
        QWidget::changeEvent(event);
    }
};

// QTest runs the private slots as tests and calls a slot ending in _data first to collect the rows
// of its partner. The tests build their own session and router, so none depends on what another
// left behind.
class RouterTest : public QObject {
    Q_OBJECT

private slots:
    void redirectDecisions_data();
    void redirectDecisions();
    void unansweredQuestionLeadsToSignIn();

    void locationsMatchTheirScreens_data();
    void locationsMatchTheirScreens();
    void routeRedirectsKeepTheirValues_data();
    void routeRedirectsKeepTheirValues();

    void startsOnSplashUnlessAGoWasQueued();
    void goBuildsTheEnclosingPagesInsideTheShell();
    void goKeepsPagesTheNewStackShares();
    void fullWindowGoDropsTheShell();
    void pushAndPopCarryAResult();
    void pushingAShellPageDropsFullWindowPagesAboveIt();
    void pushReplacementSwapsOnlyTheTopPage();
    void aLaterGoDropsWaitingNavigations();
    void unknownLocationShowsTheErrorPage();
    void placeholdersNameTheirSectionAndLeadBack_data();
    void placeholdersNameTheirSectionAndLeadBack();
    void keepsOnlyLocationsTurnedAwayForSignIn_data();
    void keepsOnlyLocationsTurnedAwayForSignIn();
    void fiveRedirectsAtMost_data();
    void fiveRedirectsAtMost();
    void webFormWithoutAddressShowsTheNotice();
    void fullWindowPagesCarryTheWindowBar_data();
    void fullWindowPagesCarryTheWindowBar();
    void registeredFactoryAndShellAreUsed();
    void shellPagesShareWhatTheShellProvides();
    void widgetsFindTheirRouter();
    void placedPagesReadTheirLooksInTheirTree_data();
    void placedPagesReadTheirLooksInTheirTree();
};

// Each row describes a visitor by three flags, then gives a location, the expected target and
// whether the location must be saved as a pending consent. The values have to follow the order of
// the columns, and their types must fit.
void RouterTest::redirectDecisions_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<bool>("pinOn");
    QTest::addColumn<bool>("unlocked");
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("target");  // empty: stay
    QTest::addColumn<bool>("savesConsent");

    const QString stay;
    const QString login = QStringLiteral("/auth/login");
    const QString splash = QStringLiteral("/splash");
    // Guests.
    QTest::newRow("guest sign-in") << false << false << false << "/auth/login" << stay << false;
    // Open locations are compared by whole path segments. "/auth/login/more" lies below
    // "/auth/login" and stays open, while "/auth/loginx" in the next row merely starts with the
    // same letters and is sent to sign-in.
    QTest::newRow("guest open prefix, more path") << false << false << false << "/auth/login/more" << stay << false;
    QTest::newRow("guest open prefix glued to a word") << false << false << false << "/auth/loginx" << login << false;
    QTest::newRow("guest device approval") << false << false << false << "/auth/device-approval" << stay << false;
    // Again a longer word and not a longer path: "/auth/device-approval" is open, but
    // "/auth/device-approval-request" is another screen and needs a signed-in user. Unlike a
    // consent, it is not saved on the way to sign-in.
    QTest::newRow("guest approval request is not open")
        << false << false << false << "/auth/device-approval-request?approvalId=1" << login << false;
    QTest::newRow("guest splash with query") << false << false << false << "/splash?x=1" << stay << false;
    QTest::newRow("guest room") << false << false << false << "/room/abc" << stay << false;
    // For a public call the presence of the parameter decides, even with nothing after the equals
    // sign. For an incoming call the value counts: "1" passes and "true" does not. A room
    // parameter alone opens nothing to a guest.
    QTest::newRow("guest voice, empty public code")
        << false << false << false << "/dashboard/voice?publicCode=" << stay << false;
    QTest::newRow("guest voice incoming=1")
        << false << false << false << "/dashboard/voice?incoming=1" << stay << false;
    QTest::newRow("guest voice incoming=true")
        << false << false << false << "/dashboard/voice?incoming=true" << login << false;
    QTest::newRow("guest voice room only") << false << false << false << "/dashboard/voice?room=r" << login << false;
    // The one guest row that saves its location: the consent has to be found again after sign-in,
    // with its query intact.
    QTest::newRow("guest consent") << false << false << false << "/oauth/authorize?client_id=c&state=s" << login
                                   << true;
    QTest::newRow("guest messenger") << false << false << false << "/dashboard/messenger" << login << false;
    // Signed in without PIN.
    QTest::newRow("signed in messenger") << true << false << false << "/dashboard/messenger/42" << stay << false;
    // Here the consent screen opens at once, so nothing is saved.
    QTest::newRow("signed in consent") << true << false << false << "/oauth/authorize?client_id=c" << stay << false;
    QTest::newRow("signed in approval request")
        << true << false << false << "/auth/device-approval-request" << stay << false;
    // Signed in, PIN on, not unlocked yet: nothing but the open locations passes.
    QTest::newRow("locked messenger") << true << true << false << "/dashboard/messenger/42" << splash << false;
    // The lock is stricter than being signed out: a guest may open this room, a public call and an
    // incoming call, but a signed-in user whose PIN is still due is sent to the splash screen for
    // the same kinds of location.
    QTest::newRow("locked room") << true << true << false << "/room/abc" << splash << false;
    QTest::newRow("locked public call") << true << true << false << "/dashboard/voice?publicCode=x" << splash << false;
    QTest::newRow("locked incoming call") << true << true << false << "/dashboard/voice?incoming=1" << splash << false;
    // Target and saving are separate answers. The lock sends the consent to the splash screen, not
    // to sign-in, yet saves it just as for a guest. The approval request below gets the same
    // target without being saved.
    QTest::newRow("locked consent kept") << true << true << false << "/oauth/authorize?client_id=c" << splash << true;
    QTest::newRow("locked approval request")
        << true << true << false << "/auth/device-approval-request" << splash << false;
    // The splash screen is where the lock sends people, so it has to let them stay: a redirect
    // from it to itself would go round in circles. PIN entry stays open as well, or the lock could
    // not be lifted.
    QTest::newRow("locked splash") << true << true << false << "/splash" << stay << false;
    QTest::newRow("locked pin entry") << true << true << false << "/auth/pin-entry" << stay << false;
    // A new PIN only from whoever may use the account.
    const QString pinEntry = QStringLiteral("/auth/pin-entry");
    // Setting a PIN is otherwise an open location, so the lock needs a rule of its own here. It
    // leads to PIN entry instead of the splash screen, and a longer path or a query does not get
    // round it.
    QTest::newRow("locked pin setup") << true << true << false << "/auth/pin-setup" << pinEntry << false;
    QTest::newRow("locked pin setup, more path") << true << true << false << "/auth/pin-setup/x" << pinEntry << false;
    QTest::newRow("locked pin setup, query") << true << true << false << "/auth/pin-setup?x=1" << pinEntry << false;
    // With the next two rows this marks the limit of the rule: a guest, a user without a PIN and
    // an unlocked user may all stay. Only signed in, PIN on and not unlocked together turn the
    // visitor away.
    QTest::newRow("guest pin setup") << false << false << false << "/auth/pin-setup" << stay << false;
    QTest::newRow("signed in pin setup, no pin") << true << false << false << "/auth/pin-setup" << stay << false;
    QTest::newRow("unlocked pin setup") << true << true << true << "/auth/pin-setup" << stay << false;
    // Unlocked in this process.
    QTest::newRow("unlocked messenger") << true << true << true << "/dashboard/messenger" << stay << false;
    // Same session flags as the locked rows; the third flag alone changes the answer from splash
    // with saving to staying without.
    QTest::newRow("unlocked consent") << true << true << true << "/oauth/authorize?client_id=c" << stay << false;
    QTest::newRow("unlocked room") << true << true << true << "/room/abc" << stay << false;
}

void RouterTest::redirectDecisions()
{
    QFETCH(bool, signedIn);
    QFETCH(bool, pinOn);
    QFETCH(bool, unlocked);
    QFETCH(QString, location);
    QFETCH(QString, target);
    QFETCH(bool, savesConsent);

    FakeSession session;
    session.signedIn = signedIn;
    session.pinOn = pinOn;
    // Calls the decision directly, without a router, so a single redirect is checked and not the
    // place where a chain of them ends.
    const std::optional<QString> answer = QCoro::waitFor(globalRedirect(Location(location), session, unlocked));
    // "Stay" comes back as an empty optional. value_or() turns it into the empty string that the
    // rows use for it.
    QCOMPARE(answer.value_or(QString()), target);
    // Comparing the whole list checks both sides: a consent is saved exactly once and unchanged,
    // and other rows save nothing.
    QCOMPARE(session.saved, savesConsent ? QStringList{location} : QStringList{});
}

void RouterTest::unansweredQuestionLeadsToSignIn()
{
    FakeSession session;
    session.failing = true;
    // One location of each kind: a consent, a room a guest may open, and a page for signed-in
    // users. When the session cannot answer, even the room leads to sign-in, because the guest's
    // rules apply only once it is known that the visitor is a guest.
    for (const char* location : {"/oauth/authorize?client_id=c", "/room/abc", "/dashboard/messenger"})
        QCOMPARE(QCoro::waitFor(globalRedirect(Location(QString::fromLatin1(location)), session, false)),
                 std::optional<QString>(QStringLiteral("/auth/login")));
    // The open locations ask nothing.
    session.tokenQuestions = 0;
    // The session is still set to fail here. The splash screen can stay open because its decision
    // is made before the token question, which the unchanged counter confirms.
    QCOMPARE(QCoro::waitFor(globalRedirect(Location(QStringLiteral("/splash")), session, false)), std::nullopt);
    QCOMPARE(session.tokenQuestions, 0);
}

// Pairs of neighbouring paths that could be mistaken for each other, each with the screen it must
// reach, whether that screen sits in the shell, and its decoded parameter.
void RouterTest::locationsMatchTheirScreens_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("screen");
    QTest::addColumn<bool>("inShell");
    QTest::addColumn<QString>("parameter");  // the route's one path parameter, decoded

    // The path does not tell the area: this page is full window although its path lies below the
    // profile, whereas "/dashboard/profile/edit" two rows on is shown in the frame.
    QTest::newRow("verify e-mail is full window") << "/dashboard/profile/verify-email"
                                                  << "VerifyEmailScreen" << false << "";
    QTest::newRow("trusted devices in frame") << "/dashboard/settings/devices"
                                              << "TrustedDevicesScreen" << true << "";
    QTest::newRow("profile edit in frame") << "/dashboard/profile/edit"
                                           << "EditProfileScreen" << true << "";
    QTest::newRow("wallpaper in frame") << "/dashboard/settings/wallpaper"
                                        << "WallpaperPickerScreen" << true << "";
    // "search" would also fit the chat route as an id. The fixed segment has to win over the
    // parameter, and so does "contacts" in the next row, where the query plays no part in the
    // match.
    QTest::newRow("user search is no chat") << "/dashboard/messenger/search"
                                            << "UserSearchScreen" << true << "";
    QTest::newRow("contact requests") << "/dashboard/messenger/contacts?tab=incoming"
                                      << "ContactRequestsScreen" << true << "";
    QTest::newRow("chat") << "/dashboard/messenger/42"
                          << "ChatRoomScreen" << true << "42";
    // The path is split at its slashes before the segments are decoded. "a%2Fb" therefore stays
    // one segment and arrives as "a/b"; decoding first would give two segments and a different
    // route.
    QTest::newRow("chat id with escaped slash") << "/dashboard/messenger/a%2Fb"
                                                << "ChatRoomScreen" << true << "a/b";
    QTest::newRow("group settings") << "/dashboard/messenger/7/settings"
                                    << "GroupSettingsScreen" << true << "7";
    QTest::newRow("user name as id") << "/dashboard/user/anna.k"
                                     << "UserProfileScreen" << true << "anna.k";
    QTest::newRow("mail message") << "/mail/42?folder=Sent"
                                  << "MailDetailScreen" << true << "42";
    // The message route takes only a number. "4x2" does not fit it and falls to the inbox, which
    // has no parameter, while "42" in the row before opens the message.
    QTest::newRow("mail segment not a number") << "/mail/4x2"
                                               << "MailInboxScreen" << true << "";
    QTest::newRow("mail compose") << "/mail/compose"
                                  << "MailComposeScreen" << true << "";
    QTest::newRow("organisation") << "/dashboard/organization/o1"
                                  << "OrganizationDetailScreen" << true << "o1";
    // Not the profile section inside the frame: without "/dashboard" in front, this path belongs
    // to a full-window route.
    QTest::newRow("full-window ai twin") << "/profile/ai-twin"
                                         << "AiTwinScreen" << false << "";
    QTest::newRow("mail set-up") << "/mail-setup"
                                 << "MailAddressSetupScreen" << false << "";
}

void RouterTest::locationsMatchTheirScreens()
{
    QFETCH(QString, location);
    QFETCH(QString, screen);
    QFETCH(bool, inShell);
    QFETCH(QString, parameter);

    // The table is asked alone, so neither the session nor a redirect can change which route is
    // found.
    RouteTable table;
    const std::optional<RouteState> state = table.match(Location(location));
    // Ends the test on a missing match, since the lines below read through the optional.
    QVERIFY(state);
    QCOMPARE(state->screen, screen);
    // The state carries only the route's pattern; the table turns that back into an index and the
    // route, which knows its area.
    QCOMPARE(table.route(table.indexOf(state->pattern)).area == RouteArea::Shell, inShell);
    // first() must not be called on an empty container, so a route without parameters is compared
    // as an empty string.
    QCOMPARE(state->pathParameters.isEmpty() ? QString() : state->pathParameters.first(), parameter);
}

void RouterTest::routeRedirectsKeepTheirValues_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("landed");

    // The old path is replaced and the query moves along unchanged. The next row checks that no
    // question mark is left behind when there was no query.
    QTest::newRow("legacy wallet with query") << "/billing/wallet?preferred=pro"
                                              << "/dashboard/billing/wallet?preferred=pro";
    QTest::newRow("legacy wallet without query") << "/billing/wallet"
                                                 << "/dashboard/billing/wallet";
    QTest::newRow("legacy ai toggles") << "/settings/ai-toggles?x=1"
                                       << "/dashboard/settings/ai-toggles?x=1";
    QTest::newRow("room code") << "/room/abc"
                               << "/dashboard/voice?publicCode=abc";
    // The code is "a&b=c" once decoded. It moves from the path into a query and must be escaped
    // again there: a bare "&" would end publicCode after "a" and start a second parameter.
    QTest::newRow("room code with & and =") << "/room/a%26b%3Dc"
                                            << "/dashboard/voice?publicCode=a%26b%3Dc";
}

void RouterTest::routeRedirectsKeepTheirValues()
{
    QFETCH(QString, location);
    QFETCH(QString, landed);

    SignedInRouter signedIn;
    AppRouter& router = signedIn.router;
    goAndSettle(router, location);
    QCOMPARE(router.currentLocation(), landed);
    // "/room/" is six characters long, so mid(6) is the code as written in the link. For
    // "/room/a%26b%3Dc" both sides have to come to "a&b=c", which shows that the code survived
    // being decoded and escaped again.
    if (location.startsWith(QLatin1String("/room/")))
        QCOMPARE(router.currentState()->queryValue(QStringLiteral("publicCode")), decodeComponent(location.mid(6)));
}

void RouterTest::startsOnSplashUnlessAGoWasQueued()
{
    FakeSession session;
    {
        // The blocks give each case a fresh router, while the session is shared by all three.
        AppRouter router(session);
        router.start();
        QCoro::waitFor(router.settle());
        QCOMPARE(router.rootStack(), QStringList{QStringLiteral("/splash")});
        QCOMPARE(screenOf(router.currentPage()), QStringLiteral("SplashScreen"));
    }
    {
        // A link that arrived during start-up replaces the initial location.
        session.signedIn = true;
        AppRouter router(session);
        router.go(QStringLiteral("/dashboard/messenger/42"));
        // Before start() a go() only waits; no page is built yet.
        QVERIFY(router.rootStack().isEmpty());
        router.start();
        QCoro::waitFor(router.settle());
        // The splash screen is not left underneath: the queued location took the place of the
        // initial one instead of being opened after it.
        QCOMPARE(router.rootStack(), QStringList{QStringLiteral("<shell>")});
        QCOMPARE(router.currentLocation(), QStringLiteral("/dashboard/messenger/42"));
    }
    {
        // A queued push lands on top of the initial location.
        AppRouter router(session);
        // The session is still signed in from the block above, so the consent passes the redirect.
        // A guest would be sent to sign-in and the stack below would look different.
        router.push(QStringLiteral("/oauth/authorize?client_id=c"));
        router.start();
        QCoro::waitFor(router.settle());
        QCOMPARE(router.rootStack(),
                 (QStringList{QStringLiteral("/splash"), QStringLiteral("/oauth/authorize?client_id=c")}));
    }
}

void RouterTest::goBuildsTheEnclosingPagesInsideTheShell()
{
    SignedInRouter signedIn;
    AppRouter& router = signedIn.router;
    // One go() to a nested route also builds the pages that enclose it, so that there is something
    // to go back to.
    goAndSettle(router, QStringLiteral("/dashboard/messenger/42/settings"));
    QCOMPARE(router.rootStack(), QStringList{QStringLiteral("<shell>")});
    // The conversation list, chat 42 and its settings, from bottom to top. The root stack holds
    // just the shell, which counts as one entry however many pages are inside.
    QCOMPARE(router.shellStack().size(), 3);
    QCOMPARE(screenOf(router.currentPage()), QStringLiteral("GroupSettingsScreen"));
    QVERIFY(router.canPop());
    router.pop();
    QCOMPARE(screenOf(router.currentPage()), QStringLiteral("ChatRoomScreen"));
    router.pop();
    QCOMPARE(screenOf(router.currentPage()), QStringLiteral("ConversationsScreen"));
    QVERIFY(!router.canPop());
    // With one page left, pop() does nothing, so the window does not become empty.
    router.pop();  // the last page stays
    // The location belongs to the navigation and not to the page on top. The three pages came from
    // one go(), so popping two of them leaves its location in place. A pushed page differs:
    // popping it brings back the location below.
    QCOMPARE(router.currentLocation(), QStringLiteral("/dashboard/messenger/42/settings"));
}

void RouterTest::goKeepsPagesTheNewStackShares()
{
    SignedInRouter signedIn;
    AppRouter& router = signedIn.router;
    goAndSettle(router, QStringLiteral("/dashboard/messenger"));
    // A QPointer becomes null when its widget is deleted. If the second go() rebuilt the list, the
    // comparison after the pop would fail, because the page shown would no longer be the one
    // remembered here.
    QPointer<QWidget> list = router.currentPage();
    // Remembered in the same way: the check at the end holds only if the shell's own navigator
    // lived through the second go().
    QPointer<QWidget> frame = router.view()->findChild<QWidget*>(QStringLiteral("ShellNavigator"));
    goAndSettle(router, QStringLiteral("/dashboard/messenger/42"));
    QCOMPARE(router.shellStack().size(), 2);
    QCOMPARE(screenOf(router.currentPage()), QStringLiteral("ChatRoomScreen"));
    router.pop();
    QCOMPARE(router.currentPage(), list.data());
    QVERIFY(frame);
}

void RouterTest::fullWindowGoDropsTheShell()
{
    SignedInRouter signedIn;
    AppRouter& router = signedIn.router;
    goAndSettle(router, QStringLiteral("/dashboard/notes"));
    QVERIFY(router.hasShell());
    goAndSettle(router, QStringLiteral("/auth/login"));
    // A go() to a full-window route replaces the root stack as a whole, so the shell leaves
    // together with its pages and shellStack() answers an empty list.
    QVERIFY(!router.hasShell());
    QCOMPARE(router.rootStack(), QStringList{QStringLiteral("/auth/login")});
    QVERIFY(router.shellStack().isEmpty());
}

void RouterTest::pushAndPopCarryAResult()
{
    SignedInRouter signedIn;
    AppRouter& router = signedIn.router;
    // Not waited for: the push below queues up behind it, and the one settle() covers both in the
    // order they were made.
    router.go(QStringLiteral("/dashboard/settings"));
    QVariant result;
    int calls = 0;
    // The second argument is the extra value handed to the page, here the address of the web form.
    // The callback writes to locals of this test, which is possible because both pushed pages are
    // gone before the test returns.
    router.push(QStringLiteral("/kyc/webview"), QStringLiteral("https://verify.example/flow"), [&](const QVariant& r) {
        result = r;
        ++calls;
    });
    QCoro::waitFor(router.settle());
    QCOMPARE(router.rootStack(), (QStringList{QStringLiteral("<shell>"), QStringLiteral("/kyc/webview")}));
    QCOMPARE(screenOf(router.currentPage()), QStringLiteral("KycWebViewScreen"));
    router.pop(true);
    // Read without settling first: pop() takes the page away and runs the callback before it
    // returns.
    QCOMPARE(calls, 1);
    QCOMPARE(result, QVariant(true));
    QCOMPARE(router.currentLocation(), QStringLiteral("/dashboard/settings"));

    // A page that goes without a result answers an invalid value.
    router.push(QStringLiteral("/auth/pin-setup"), {}, [&](const QVariant& r) {
        // The result still holds true from the first page, so finding it invalid at the end proves
        // that this callback really ran.
        result = r;
        ++calls;
    });
    QCoro::waitFor(router.settle());
    goAndSettle(router, QStringLiteral("/auth/login"));
    // Two calls for two pushes: the go() answers the page it removes, and the callback of the page
    // popped earlier is not called again.
    QCOMPARE(calls, 2);
    QVERIFY(!result.isValid());
}

void RouterTest::pushingAShellPageDropsFullWindowPagesAboveIt()
{
    SignedInRouter signedIn;
    AppRouter& router = signedIn.router;
    router.go(QStringLiteral("/dashboard/messenger"));
    router.push(QStringLiteral("/dashboard/voice?room=r&convId=c"));
    QCoro::waitFor(router.settle());
    // The shell and the call page above it, which covers the whole window.
    QCOMPARE(router.rootStack().size(), 2);
    // The user's profile belongs inside the shell, and the shell is covered by the call page. That
    // page has to go, or the new one would open out of sight.
    router.push(QStringLiteral("/dashboard/user/u1"));
    QCoro::waitFor(router.settle());
    QCOMPARE(router.rootStack(), QStringList{QStringLiteral("<shell>")});
    QCOMPARE(router.shellStack(),
             (QStringList{QStringLiteral("/dashboard/messenger"), QStringLiteral("/dashboard/user/u1")}));
}

void RouterTest::pushReplacementSwapsOnlyTheTopPage()
{
    SignedInRouter signedIn;
    AppRouter& router = signedIn.router;
    router.go(QStringLiteral("/dashboard/messenger"));
    // The three navigations are queued without waiting and run in order: the list, the search
    // above it, then chat 99 in the search's place. The list must survive, as a go() in place of
    // the replacement would build the stack anew.
    router.push(QStringLiteral("/dashboard/messenger/search"));
    router.pushReplacement(QStringLiteral("/dashboard/messenger/99"));
    QCoro::waitFor(router.settle());
    QCOMPARE(router.shellStack(),
             (QStringList{QStringLiteral("/dashboard/messenger"), QStringLiteral("/dashboard/messenger/99")}));
}

void RouterTest::aLaterGoDropsWaitingNavigations()
{
    SignedInRouter signedIn;
    AppRouter& router = signedIn.router;
    // Starts with a valid value on purpose. Only the callback can make it invalid, so the check
    // below shows that a dropped push still gets its answer.
    QVariant result = QStringLiteral("untouched");
    // Left waiting, so that the go() overtakes it. The notes page must not turn up below the
    // calendar.
    router.push(QStringLiteral("/dashboard/notes"), {}, [&](const QVariant& r) { result = r; });
    goAndSettle(router, QStringLiteral("/dashboard/calendar"));
    QVERIFY(!result.isValid());
    QCOMPARE(router.shellStack(), QStringList{QStringLiteral("/dashboard/calendar")});
}

void RouterTest::unknownLocationShowsTheErrorPage()
{
    SignedInRouter signedIn;
    AppRouter& router = signedIn.router;
    // A path without a route, and two that end in a slash. The empty segment after the slash is
    // neither a room code nor a chat id, and the slash is not dropped to make the shorter path
    // match.
    for (const char* location : {"/oauth/desktop-callback?code=1", "/room/", "/dashboard/messenger/"}) {
        goAndSettle(router, QString::fromLatin1(location));
        QCOMPARE(router.currentPage()->objectName(), QStringLiteral("RouterErrorPage"));
        auto* error = router.currentPage()->findChild<QLabel*>(QStringLiteral("error"));
        // The location may come from a link. QLabel by default guesses whether a text is rich
        // text, so without a plain format any tags in the location would be rendered instead of
        // shown.
        QCOMPARE(error->textFormat(), Qt::PlainText);
        QVERIFY(error->text().contains(QString::fromLatin1(location)));
    }
}

void RouterTest::placeholdersNameTheirSectionAndLeadBack_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("below");  // pushed over this location; empty: gone to
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("back");
    QTest::addColumn<QString>("backTo");
    // Reached by go(), the page has nothing below it, so its button cannot pop and leads to the
    // messenger.
    QTest::newRow("en, gone to in the frame") << "en" << QString() << "/dashboard/notes"
                                              << "Notes"
                                              << "This section is coming soon."
                                              << "Back"
                                              << "/dashboard/messenger";
    // Pushed, the page returns to what it was opened from. The user's id in the path must not show
    // up in a label, which names the section only.
    QTest::newRow("en, a profile pushed from contacts") << "en"
                                                        << "/dashboard/contacts"
                                                        << "/dashboard/user/0123456789abcdef0123456789abcdef"
                                                        << "Profile"
                                                        << "This section is coming soon."
                                                        << "Back"
                                                        << "/dashboard/contacts";
    // Here the page covers the shell, and going back uncovers the messenger that stayed beneath.
    QTest::newRow("ru, full window over the frame") << "ru"
                                                    << "/dashboard/messenger"
                                                    << "/invite?token=t1"
                                                    << "Приглашение в организацию"
                                                    << "Этот раздел скоро появится."
                                                    << "Назад"
                                                    << "/dashboard/messenger";
    QTest::newRow("ar, gone to in the frame") << "ar" << QString() << "/dashboard/billing/wallet"
                                              << "المحفظة"
                                              << "هذا القسم سيتوفر قريبًا."
                                              << "رجوع"
                                              << "/dashboard/messenger";
}

// A screen still to come shows its section's title in the window's language and a line saying it
// is coming, never the screen's class or its location, and always a way back.
void RouterTest::placeholdersNameTheirSectionAndLeadBack()
{
    QFETCH(QString, language);
    QFETCH(QString, below);
    QFETCH(QString, location);
    QFETCH(QString, title);
    QFETCH(QString, line);
    QFETCH(QString, back);
    QFETCH(QString, backTo);
    SignedInRouter signedIn;
    AppRouter& router = signedIn.router;
    // Placed on the router's view before the navigation, so the page is built under the chosen
    // language. The view owns it as its parent.
    auto* scope = new LocalizationScope(router.view());
    scope->setLocale(language);
    // The two ways of arriving decide where the button leads. The page below has to settle before
    // the push, so that it is really there to return to.
    if (below.isEmpty()) {
        router.go(location);
    } else {
        goAndSettle(router, below);
        router.push(location);
    }
    QCoro::waitFor(router.settle());
    QWidget* page = router.currentPage();
    QCOMPARE(page->objectName(), QStringLiteral("PlaceholderPage"));
    QCOMPARE(page->findChild<QLabel*>(QStringLiteral("title"))->text(), title);
    QCOMPARE(page->findChild<QLabel*>(QStringLiteral("comingSoon"))->text(), line);
    const QString screen = router.currentState()->screen;
    // Goes through the labels at any depth and not just the two checked above, so a location or
    // screen name added elsewhere on the page would be noticed too.
    for (const QLabel* label : page->findChildren<QLabel*>()) {
        QVERIFY2(!label->text().contains(screen), qPrintable(label->text()));
        // Compared without the query: for "/invite?token=t1" no label may contain "/invite".
        QVERIFY2(!label->text().contains(Location(location).path()), qPrintable(label->text()));
    }
    auto* button = page->findChild<LoadingButton*>(QStringLiteral("backButton"));
    QVERIFY(button);
    QCOMPARE(button->text(), back);
    button->click();
    // When the button leads to the messenger it starts a new navigation, which has to finish
    // before the location is read.
    QCoro::waitFor(router.settle());
    QCOMPARE(router.currentLocation(), backTo);
}

void RouterTest::keepsOnlyLocationsTurnedAwayForSignIn_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<bool>("pinOn");
    QTest::addColumn<QStringList>("opened");
    QTest::addColumn<QString>("kept");  // empty: none
    // The location is kept as it was written: the escaped space stays "%20" and is not decoded on
    // the way.
    QTest::newRow("a chat, signed out") << false << false << QStringList{"/dashboard/messenger/c%201"}
                                        << "/dashboard/messenger/c%201";
    QTest::newRow("the later of two") << false << false << QStringList{"/dashboard/messenger/c1", "/dashboard/user/u1"}
                                      << "/dashboard/user/u1";
    // A consent is saved through the session's savePendingConsent(), so the router does not keep
    // it a second time.
    QTest::newRow("a consent keeps its own way")
        << false << false << QStringList{"/oauth/authorize?client_id=c"} << QString();
    // This ends on the error page and not at sign-in, so there is nothing to come back to. The
    // open screen in the next row is not turned away either.
    QTest::newRow("no such screen") << false << false << QStringList{"/nowhere"} << QString();
    QTest::newRow("an open screen") << false << false << QStringList{"/auth/register"} << QString();
    // The lock leads to the splash screen. This user is already signed in, so there is no sign-in
    // after which the location could be opened.
    QTest::newRow("the PIN lock keeps nothing") << true << true << QStringList{"/dashboard/messenger/c1"} << QString();
}

void RouterTest::keepsOnlyLocationsTurnedAwayForSignIn()
{
    QFETCH(bool, signedIn);
    QFETCH(bool, pinOn);
    QFETCH(QStringList, opened);
    QFETCH(QString, kept);
    FakeSession session;
    session.signedIn = signedIn;
    session.pinOn = pinOn;
    AppRouter router(session);
    router.start();
    // Settled one by one, so that each location is really turned away; otherwise a later go()
    // would drop the one still waiting.
    for (const QString& location : opened)
        goAndSettle(router, location);
    QCOMPARE(router.locationKeptForSignIn(), kept.isEmpty() ? std::nullopt : std::optional<QString>(kept));
    // Taking always gives a usable target: the kept location, or the messenger when there is none.
    QCOMPARE(router.takeLocationAfterSignIn(), kept.isEmpty() ? QStringLiteral("/dashboard/messenger") : kept);
    // Taking also clears it, so a later sign-in does not lead to the same place again.
    QCOMPARE(router.locationKeptForSignIn(), std::nullopt);
}

void RouterTest::fiveRedirectsAtMost_data()
{
    QTest::addColumn<int>("redirects");
    QTest::addColumn<bool>("lands");
    // For 5 the chain is n=1, 2, 3, 4, 5 and then the wallet, which makes five redirects. For 6 it
    // passes n=6 as well, and the step to the wallet would be the sixth, one more than the router
    // follows.
    QTest::newRow("5 redirects") << 5 << true;
    QTest::newRow("6 redirects") << 6 << false;
}

void RouterTest::fiveRedirectsAtMost()
{
    QFETCH(int, redirects);
    QFETCH(bool, lands);
    FakeSession session;
    session.signedIn = true;
    AppRouter router(session);
    // "/billing/wallet?n=1" moves on to n=2 and so on, and from n=`redirects` to the wallet.
    router.table().setRedirect(QString::fromLatin1(routes::kLegacyWallet), [redirects](const RouteState& state) {
        // A missing or unreadable n counts as 0, because toInt() gives 0 for a text that is not a
        // number.
        const int n = state.queryValue(QStringLiteral("n")).value_or(QString()).toInt();
        return n < redirects ? QStringLiteral("/billing/wallet?n=%1").arg(n + 1) : QString::fromLatin1(routes::kWallet);
    });
    router.start();
    goAndSettle(router, QStringLiteral("/billing/wallet?n=1"));
    if (lands) {
        QCOMPARE(router.currentLocation(), QString::fromLatin1(routes::kWallet));
    } else {
        QCOMPARE(router.currentPage()->objectName(), QStringLiteral("RouterErrorPage"));
        // Reports the chain itself as the reason, which sets it apart from the error page for a
        // location without a route.
        QVERIFY(
            router.currentPage()->findChild<QLabel*>(QStringLiteral("error"))->text().contains("too many redirects"));
    }
}

void RouterTest::webFormWithoutAddressShowsTheNotice()
{
    SignedInRouter signedIn;
    AppRouter& router = signedIn.router;
    // No extra value at all, and one that holds an empty text: both count as a missing address.
    for (const QVariant& extra : {QVariant(), QVariant(QString())}) {
        // Pushed over the initial page, so the notice has something below it to return to. The
        // first round leaves that page in place for the second.
        router.push(QStringLiteral("/kyc/webview"), extra);
        QCoro::waitFor(router.settle());
        QCOMPARE(router.currentPage()->objectName(), QStringLiteral("KycUrlMissingPage"));
        QCOMPARE(router.currentPage()->findChild<QLabel*>("message")->text(),
                 QStringLiteral("The server gave no verification address. Try again later."));
        // The page has a way back.
        QCOMPARE(router.currentLocation(), QStringLiteral("/kyc/webview"));
        // Clicks the page's own button instead of calling pop(), so the test covers the connection
        // between the two.
        router.currentPage()->findChild<QAbstractButton*>("backButton")->click();
        QCoro::waitFor(router.settle());
        QVERIFY(router.currentLocation() != QStringLiteral("/kyc/webview"));
    }
}

void RouterTest::fullWindowPagesCarryTheWindowBar_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("page");
    QTest::addColumn<bool>("windowBar");
    QTest::newRow("full-window placeholder") << "/mail-setup"
                                             << "PlaceholderPage" << true;
    QTest::newRow("placeholder in the frame") << "/dashboard/calendar"
                                              << "PlaceholderPage" << false;
    QTest::newRow("error page") << "/nowhere"
                                << "RouterErrorPage" << true;
    // The route itself is full window, and so is the notice that stands in for it when no address
    // was given.
    QTest::newRow("web form without address") << "/kyc/webview"
                                              << "KycUrlMissingPage" << true;
}

// The window has no system title bar: a full-window page of the router's own brings the bar that
// moves and closes it; inside the frame, the frame has one.
void RouterTest::fullWindowPagesCarryTheWindowBar()
{
    QFETCH(QString, location);
    QFETCH(QString, page);
    QFETCH(bool, windowBar);
    SignedInRouter signedIn;
    AppRouter& router = signedIn.router;
    goAndSettle(router, location);
    QCOMPARE(router.currentPage()->objectName(), page);
    // Searches only below the current page. The frame's own bar is therefore not found for the
    // calendar, which is what its row expects.
    QCOMPARE(router.currentPage()->findChild<DesktopWindowChrome*>() != nullptr, windowBar);
}

void RouterTest::registeredFactoryAndShellAreUsed()
{
    FakeSession session;
    session.signedIn = true;
    AppRouter router(session);
    RouteState seen;
    // Takes the placeholder's place for this one pattern. The conversation list that go() builds
    // beneath the chat has no factory and stays a placeholder.
    router.setPageFactory(QString::fromLatin1(routes::kChatRoom), [&](const RouteState& state, AppRouter&) {
        seen = state;
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("RealChat"));
        return page;
    });
    QString framePath;
    router.setShellFactory([&](AppRouter& r, QWidget* content) {
        auto* frame = new QWidget;
        frame->setObjectName(QStringLiteral("Frame"));
        // The factory has to put the router's content into the frame it returns; the pages inside
        // the shell are shown in that content widget.
        content->setParent(frame);
        // The frame is the context object, so the connection ends with it.
        QObject::connect(&r, &AppRouter::locationChanged, frame,
                         [&](const QString& location) { framePath = location; });
        return frame;
    });
    router.start();
    // The extra value is a map here, from which extraValue() reads single entries by key. For a
    // key that is absent, as highlightMessageId is below, it returns the given default.
    goAndSettle(router, QStringLiteral("/dashboard/messenger/42"),
                QVariantMap{{QStringLiteral("topicId"), QStringLiteral("t1")}});
    QCOMPARE(router.currentPage()->objectName(), QStringLiteral("RealChat"));
    QCOMPARE(seen.pathParameter(QStringLiteral("id")), QStringLiteral("42"));
    QCOMPARE(seen.extraValue(QStringLiteral("topicId")).toString(), QStringLiteral("t1"));
    QCOMPARE(seen.extraValue(QStringLiteral("highlightMessageId"), QStringLiteral("none")).toString(),
             QStringLiteral("none"));
    QVERIFY(router.view()->findChild<QWidget*>(QStringLiteral("Frame")));
    // The frame was connected only while the shell was being built, so the signal for this first
    // navigation has to come after that; otherwise a new frame would not know where it is.
    QCOMPARE(framePath, QStringLiteral("/dashboard/messenger/42"));
}

void RouterTest::shellPagesShareWhatTheShellProvides()
{
    FakeSession session;
    session.signedIn = true;
    AppRouter router(session);
    // The source owns its holder for the whole run, like the service locator.
    auto owned = std::make_shared<BlocBase>();
    // Counts how often the source is asked, to tell one shared holder from a new request for each
    // page.
    int asked = 0;
    router.addShellProviders([&](ShellScope& scope) {
        scope.provide<BlocBase>([&] {
            ++asked;
            return owned;
        });
    });
    struct Built {
        QString pattern;
        ShellScope* scope = nullptr;
        // A plain pointer on purpose: a shared one would raise the use count that is checked after
        // the shell has gone.
        BlocBase* holder = nullptr;
    };
    QList<Built> built;
    auto record = [&](const RouteState& state, AppRouter& r) {
        ShellScope* scope = r.shellScope();
        // Looked up while the page is being built, because that is when a real page would fetch
        // what it needs. Outside a shell the scope is null and there is nothing to get.
        built.append({state.pattern, scope, scope ? scope->get<BlocBase>().get() : nullptr});
        return new QWidget;
    };
    // One full-window route and three inside the shell, all recorded by the same factory.
    for (const char* pattern : {routes::kLogin, routes::kMessenger, routes::kChatRoom, routes::kUserSearch})
        router.setPageFactory(QString::fromLatin1(pattern), record);
    router.start();
    goAndSettle(router, QStringLiteral("/auth/login"));
    // A shell page pushed over a full-window page: its shell, and so its scope, comes first.
    for (const char* location : {"/dashboard/messenger/42", "/dashboard/messenger/search"}) {
        // The first push opens the shell above the sign-in page, the second adds to the same
        // shell.
        router.push(QString::fromLatin1(location));
        QCoro::waitFor(router.settle());
    }
    // Removes the sign-in page and the pushed pages but keeps the shell, so the list built now
    // must find the scope that the earlier pages had.
    goAndSettle(router, QStringLiteral("/dashboard/messenger"));

    ShellScope* scope = router.shellScope();
    QVERIFY(scope);
    QCOMPARE(ShellScope::of(router.currentPage()), scope);
    // Sign-in, chat, search and list, in the order they were built. The two pushes did not build
    // the list beneath them, which is why it comes last.
    QCOMPARE(built.size(), 4);
    QCOMPARE(built[0].pattern, QString::fromLatin1(routes::kLogin));
    QVERIFY(!built[0].scope);
    // Starts at 1 because entry 0 is the sign-in page, built before there was a shell.
    for (int i = 1; i < built.size(); ++i) {
        QCOMPARE(built[i].scope, scope);
        QCOMPARE(built[i].holder, owned.get());
    }
    // Three shell pages shared one answer: the source is asked once for each shell, not for each
    // page.
    QCOMPARE(asked, 1);

    // Leaving the shell drops its scope and what it held, closing nothing.
    goAndSettle(router, QStringLiteral("/auth/login"));
    QVERIFY(!router.shellScope());
    QVERIFY(!ShellScope::of(router.currentPage()));
    // Carries out deletions put off by deleteLater(), so that nothing waiting to be deleted still
    // holds a reference when the count is read.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Only the local pointer is left. The source's lambda captured it by reference and does not
    // add to the count.
    QCOMPARE(owned.use_count(), 1L);
    QVERIFY(!owned->isClosed());

    // The next shell asks its source again and hands out the same holder.
    goAndSettle(router, QStringLiteral("/dashboard/messenger"));
    QVERIFY(router.shellScope());
    QCOMPARE(built.last().holder, owned.get());
    // One question for each of the two shells: the answer was kept in the first scope and went
    // with it.
    QCOMPARE(asked, 2);
}

void RouterTest::widgetsFindTheirRouter()
{
    FakeSession session;
    AppRouter router(session);
    router.start();
    QCoro::waitFor(router.settle());
    QCOMPARE(AppRouter::of(router.currentPage()), &router);
    // QCOMPARE needs both sides to have the same type, so the router's address is converted to its
    // base.
    QCOMPARE(Navigator::of(router.currentPage()), static_cast<Navigator*>(&router));
    // Has no parent, so a search upwards from it meets no router.
    QWidget stray;
    QCOMPARE(AppRouter::of(&stray), nullptr);
    QCOMPARE(Navigator::of(&stray), nullptr);
    // A page navigates through the navigator it finds: the router.
    Navigator::of(router.currentPage())->push(QStringLiteral("/auth/login"));
    QCoro::waitFor(router.settle());
    QCOMPARE(router.currentLocation(), QStringLiteral("/auth/login"));
    // A page that has gone finds none, also while it waits for its deletion.
    auto* child = new QWidget(router.currentPage());
    router.pop();
    QCOMPARE(AppRouter::of(child), nullptr);
    QCOMPARE(Navigator::of(child), nullptr);

    // A navigator of another kind, attached to a window, is found below it and nowhere once gone.
    QWidget window;
    // Two levels below the window, so the search has to climb past a parent that has no navigator
    // attached.
    auto* inner = new QWidget(new QWidget(&window));
    {
        // The inner block ends the navigator's life while the window and its children live on,
        // which the last check needs.
        testing::RecordingNavigator recording;
        Navigator::attach(&window, &recording);
        QCOMPARE(Navigator::of(inner), static_cast<Navigator*>(&recording));
        // The navigator found is not an AppRouter, so asking for one gives null instead of a
        // wrongly converted pointer.
        QCOMPARE(AppRouter::of(inner), nullptr);
        Navigator::of(inner)->push(QStringLiteral("/dashboard/contacts"), QVariantMap{{"tab", 1}});
        QCOMPARE(recording.calls, QStringList{QStringLiteral("push /dashboard/contacts")});
    }
    // Attaching does not keep the navigator alive, and the window must not hand out its address
    // after its end.
    QCOMPARE(Navigator::of(inner), nullptr);
}

void RouterTest::placedPagesReadTheirLooksInTheirTree_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QString>("location");
    // The two rows cover the two places a page can be put: directly on the root stack, or on the
    // stack inside the shell. A guest suffices for the first, while the second needs a signed-in
    // session.
    QTest::newRow("full-window page") << false << QStringLiteral("/auth/login");
    QTest::newRow("shell page") << true << QStringLiteral("/dashboard/messenger/42");
}

void RouterTest::placedPagesReadTheirLooksInTheirTree()
{
    QFETCH(bool, signedIn);
    QFETCH(QString, location);
    FakeSession session;
    session.signedIn = signedIn;
    AppRouter router(session);
    // The factory returns the page without a parent, so it cannot find its router while it is
    // being constructed. The router has to send a language change after placing it.
    for (const char* pattern : {routes::kLogin, routes::kChatRoom})
        router.setPageFactory(QString::fromLatin1(pattern),
                              [](const RouteState&, AppRouter&) { return new TreeReader; });
    router.start();
    goAndSettle(router, location);
    // TreeReader has no Q_OBJECT macro, so qobject_cast cannot be used on it; dynamic_cast works
    // from the class's virtual functions.
    auto* page = dynamic_cast<TreeReader*>(router.currentPage());
    QVERIFY(page);
    QVERIFY(page->readInTree);
}

// Supplies main() with the application object that widgets need. The moc file is included after it
// because a Q_OBJECT class declared in a .cpp file needs its generated code in the same file.
QTEST_MAIN(RouterTest)
#include "router_test.moc"
