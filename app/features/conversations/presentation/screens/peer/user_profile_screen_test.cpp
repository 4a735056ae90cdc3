/*
 * Drives the profile screen through real clicks and checks three things: what it shows, which
 * requests reach the local server, and which routes it pushes. Each test starts from a server
 * reset in init(), seeds the relation between two minted users, then opens the screen, so its
 * first load already sees that relation. Requests are asserted from the server's journal, routes
 * from a recording navigator. Work behind a click finishes in later turns of the event loop, so
 * results are mostly polled with the QTRY macros; a plain QVERIFY or QCOMPARE marks something that
 * must already hold at that moment.
 */
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/testing/hostile_text.h"
#include "app/core/testing/recording_navigator.h"
#include "app/core/testing/screenshots.h"
#include "app/core/testing/storage_fixture.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/widgets/confirmation_dialog.h"
#include "app/features/conversations/presentation/screens/peer/edit_alias_screen.h"
#include "app/features/conversations/presentation/screens/peer/inline_shared_media.h"
#include "app/features/conversations/presentation/screens/peer/peer_widgets.h"
#include "app/features/conversations/presentation/screens/peer/user_profile_screen.h"
#include "app/features/messenger/data/peer_profile_api.h"
#include "app/features/messenger/testing/messenger_rig.h"
#include "app/l10n/localization_scope.h"

#include <QAbstractButton>
#include <QDir>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace zorva;
using namespace zorva::testing;
using peer_profile::ActionArea;

// Another user's profile over the real messenger state holders and the dev server, in a themed,
// English window.
class UserProfileScreenTest : public QObject {
    Q_OBJECT

    DevServer server_;
    std::unique_ptr<FakeClock> clock_;
    std::unique_ptr<StorageFixture> fx_;
    std::unique_ptr<MessengerRig> rig_;
    std::unique_ptr<PeerProfileApi> api_;
    std::unique_ptr<QWidget> root_;
    // Attached to root_ as a raw pointer, so it has to outlive the window: cleanup() drops root_
    // and leaves this one until the next init() replaces it.
    std::unique_ptr<RecordingNavigator> navigator_;
    DevServer::Tokens me_;
    DevServer::Tokens ann_;
    // Read through a lambda each time the screen asks, so a test can set it at any point before
    // the click.
    int heldLines_ = 0;

    DevServer::Tokens addUser(const QString& first, const QString& username)
    {
        return server_.mintTokens(
            {},
            {{"firstName", first}, {"lastName", "Lee"}, {"username", username}, {"email", username + "@zorva.local"}});
    }
    void seed(const QJsonObject& body) { server_.request("POST", "/__test__/messenger/seed", body); }
    // The inner array is one pair of user ids, the outer one the list of pairs.
    void makeContacts() { seed({{"contacts", QJsonArray{QJsonArray{me_.userId, ann_.userId}}}}); }
    // Creates a request between two users directly on the server and returns its id, so a test can
    // look for that id in the screen's relation and in later paths.
    QString addRequest(const QString& sender, const QString& receiver)
    {
        return server_.request("POST", "/__test__/contacts/requests", {{"senderId", sender}, {"receiverId", receiver}})
            .json()
            .value("id")
            .toString();
    }
    // "METHOD /raw/path" of every request so far whose path starts with `prefix`.
    QStringList requests(const QString& prefix)
    {
        // The raw path keeps percent escapes as they were sent, which the escaping test relies on.
        // The prefix also matches longer paths, so callers that mean one endpoint compare or count
        // the whole "METHOD /path" entry.
        QStringList out;
        for (const QJsonValue& v : server_.journal()) {
            const QJsonObject e = v.toObject();
            if (e.value("rawPath").toString().startsWith(prefix))
                out << e.value("method").toString() + " " + e.value("rawPath").toString();
        }
        return out;
    }
    // Builds a screen over the fixture's objects and returns it while its first load may still be
    // running. root_ owns the screen; the services hold plain pointers into the fixture, so those
    // objects must outlive it.
    UserProfileScreen* open(const QString& userId)
    {
        UserProfileScreen::Services services;
        services.api = api_.get();
        services.messenger = rig_->bloc.get();
        services.requests = rig_->requests.get();
        services.clock = clock_.get();
        MessengerRemoteDataSource* source = &rig_->source;
        // The id is taken by value so the coroutine's frame keeps its own copy across the wait.
        // `source` is a capture and lives in the closure, which therefore has to stay alive until
        // the coroutine ends.
        services.createConversation = [source](QString id) -> QCoro::Task<QString> {
            const ConversationEntity c = co_await source->createConversation(id);
            co_return c.id;
        };
        services.heldCallLines = [this] { return heldLines_; };
        services.presence = [](QString) -> QCoro::Task<LastSeenInput> { co_return LastSeenInput{}; };
        services.publicSiteUrl = "https://site.example";
        services.media.api = api_.get();
        services.media.clock = clock_.get();
        auto* screen = new UserProfileScreen(userId, std::move(services), root_.get());
        root_->layout()->addWidget(screen);
        root_->show();
        return screen;
    }
    UserProfileScreen* openLoaded(const QString& userId)
    {
        UserProfileScreen* screen = open(userId);
        // QTRY_VERIFY leaves its function with a bare return on failure, which does not compile in
        // one that returns a pointer, hence the void lambda. After a timeout only the lambda is
        // left, and the caller still gets the screen. A failed load ends the wait too, so callers
        // check error() themselves.
        [&] { QTRY_VERIFY(!screen->isLoading()); }();
        return screen;
    }
    template <typename W = QAbstractButton> W* child(QWidget* in, const char* name)
    {
        // Searches all descendants by object name and gives null when there is none, so a test
        // that clicks the result at once needs the control to be there already.
        return in->findChild<W*>(QString::fromLatin1(name));
    }
    // Waits for a confirmation dialog anywhere under the window and accepts it. If none appears in
    // time, the macro records the failure and returns before the click.
    void confirm()
    {
        ConfirmationDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = root_->findChild<ConfirmationDialog*>()));
        dialog->confirmButton()->click();
    }
    // The page in both themes, when ZORVA_SCREENSHOT_DIR names a directory.
    void snap(const QString& name)
    {
        for (const ScreenshotRun& run : ScreenshotRun::all({QStringLiteral("en")})) {
            run.applyTo(root_.get());
            run.save(root_.get(), name, 80);
        }
        // The runs leave their own theme on the window, so light is put back for the steps that
        // follow a picture taken mid-test.
        ThemeController::attachedAt(root_.get())->setThemeMode(ThemeMode::Light, false);
    }

private slots:
    // One server process serves all the tests; init() resets it before each of them.
    void initTestCase() { QVERIFY2(server_.start(), qPrintable(server_.errorString())); }

    // Builds the fixture in order of dependency: the rig takes the clock and the storage boxes,
    // and the profile API takes the rig's HTTP client. The users are minted after the server's
    // reset, and the session is signed in as me_, which makes ann_ the other side in most tests.
    void init()
    {
        server_.reset();
        clock_ = std::make_unique<FakeClock>(Clock::system().now());
        fx_ = std::make_unique<StorageFixture>();
        MessengerCacheService::init(fx_->boxes);
        rig_ = std::make_unique<MessengerRig>(server_.baseUrl().toString(), *clock_, fx_->boxes);
        me_ = addUser("Me", "me");
        ann_ = addUser("Ann", "ann");
        rig_->signIn(me_.accessToken);
        api_ = std::make_unique<PeerProfileApi>(*rig_->dio);
        heldLines_ = 0;
        root_ = std::make_unique<QWidget>();
        root_->resize(720, 900);
        auto* layout = new QVBoxLayout(root_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // Theme, language and navigator are attached to the window before a screen is created
        // under it. English is fixed because the tests compare visible texts such as "Already in a
        // call".
        ThemeController::attach(root_.get(), ThemeMode::Light);
        (new LocalizationScope(root_.get()))->setLocale(QStringLiteral("en"));
        navigator_ = std::make_unique<RecordingNavigator>();
        Navigator::attach(root_.get(), navigator_.get());
    }
    void cleanup()
    {
        // The window goes first because it owns the screen, which points at the API and the rig's
        // state holders. The API goes before the rig whose client it was given, and the storage
        // last because the rig was built on its boxes.
        root_.reset();
        api_.reset();
        rig_.reset();
        fx_.reset();
    }

    // Each row pairs a seeded relation with the expected area and the object name of a button that
    // must be in the actions box. The area travels as int so that the enum needs no meta type. The
    // stranger's empty setup matches no branch below and seeds nothing.
    void actionAreaShowsTheRelation_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("area");
        QTest::addColumn<QString>("control");
        QTest::newRow("contact") << "contact" << int(ActionArea::Contact) << "call";
        QTest::newRow("stranger") << "" << int(ActionArea::Stranger) << "addToContacts";
        QTest::newRow("received") << "received" << int(ActionArea::RequestReceived) << "decline";
        QTest::newRow("sent") << "sent" << int(ActionArea::RequestSent) << "requestSent";
        QTest::newRow("blocked both ways") << "blocked" << int(ActionArea::IBlockedThem) << "unblock";
    }
    void actionAreaShowsTheRelation()
    {
        QFETCH(QString, setup);
        QFETCH(int, area);
        QFETCH(QString, control);
        if (setup == "contact")
            makeContacts();
        if (setup == "received")
            addRequest(ann_.userId, me_.userId);
        if (setup == "sent")
            addRequest(me_.userId, ann_.userId);
        // Both flags are set, and the expected area is still IBlockedThem, so the user can lift
        // their own block.
        if (setup == "blocked")
            server_.request(
                "POST", "/__test__/chat-room/contact-flags",
                {{"userId", me_.userId}, {"otherUserId", ann_.userId}, {"isBlocked", true}, {"iBlockedThem", true}});
        UserProfileScreen* screen = openLoaded(ann_.userId);
        QCOMPARE(int(screen->actionArea()), area);
        QTRY_VERIFY(child(screen->actionsBox(), control.toLatin1().constData()));
        QCOMPARE(screen->appBar()->title(), QStringLiteral("Ann Lee"));
        // Spaces become underscores for the picture's name: "blocked both ways" is saved as
        // "profile_blocked_both_ways".
        snap("profile_" + QString(QTest::currentDataTag()).replace(' ', '_'));
    }

    void callOpensTheCallRouteWithinTheLineLimit_data()
    {
        QTest::addColumn<int>("lines");
        QTest::newRow("a free line") << 0;
        // Three is the first refused count, as a new call needs fewer than kMaxCallLines.
        QTest::newRow("three lines held") << 3;
    }
    void callOpensTheCallRouteWithinTheLineLimit()
    {
        QFETCH(int, lines);
        makeContacts();
        heldLines_ = lines;
        UserProfileScreen* screen = openLoaded(ann_.userId);
        // No conversation is known yet, so the call has to create one before it can build its
        // route.
        QVERIFY(!screen->conversationId());
        // The event loop does not turn between the two clicks, so the second arrives while the
        // first still waits for the server. The single push and single POST checked below show
        // that it was dropped.
        child(screen->actionsBox(), "call")->click();
        child(screen->actionsBox(), "call")->click();  // a second tap while the first runs does nothing
        if (lines >= 3) {
            // The bar appears some time after the click; until then current() may be null, and the
            // empty string keeps the polling going.
            QTRY_COMPARE(TransientBar::current(screen) ? TransientBar::current(screen)->text() : QString(),
                         QStringLiteral("Already in a call"));
            // The limit is checked before anything is sent: a refused call leaves neither a
            // conversation on the server nor a route.
            QVERIFY(requests("/messenger/conversations").isEmpty());
            QVERIFY(navigator_->pushed.isEmpty());
            return;
        }
        QTRY_COMPARE(navigator_->pushed.size(), 1);
        QCOMPARE(requests("/messenger/conversations").count("POST /messenger/conversations"), 1);
        QVERIFY(screen->conversationId());
        const QString call = navigator_->pushed.first();
        QVERIFY2(call.startsWith("/dashboard/voice?"), qPrintable(call));
        QVERIFY(call.contains("convId=" + *screen->conversationId()));
        QVERIFY(call.contains("outgoing=1"));
        // The name is percent-encoded in the query, so the space in "Ann Lee" arrives as %20.
        QVERIFY(call.contains("callee=Ann%20Lee"));
        QVERIFY(!call.contains("room="));
        // Once the conversation is known, its shared media show under the actions.
        QTRY_VERIFY(screen->inlineMedia());
    }

    void addToContactsPostsAndShowsRequestSent()
    {
        UserProfileScreen* screen = openLoaded(ann_.userId);
        child(screen->actionsBox(), "addToContacts")->click();
        QTRY_COMPARE(int(screen->actionArea()), int(ActionArea::RequestSent));
        // The prefix would also match paths under "/messenger/contacts/requests", so comparing the
        // whole list shows one POST and none of those.
        QCOMPARE(requests("/messenger/contacts/request"), QStringList{"POST /messenger/contacts/request"});
    }

    void blockShowsTheBannerAtOnceAndUnblockReloadsFirst()
    {
        makeContacts();
        UserProfileScreen* screen = openLoaded(ann_.userId);
        // The number of profile requests before blocking is the baseline for both halves: blocking
        // must leave it unchanged, unblocking must raise it.
        const int loads = requests("/profile/").size();
        screen->showMoreMenu();
        QAbstractButton* block = nullptr;
        QTRY_VERIFY((block = root_->findChild<QAbstractButton*>("block")));
        snap("profile_more_menu");
        block->click();
        confirm();
        QTRY_COMPARE(int(screen->actionArea()), int(ActionArea::IBlockedThem));
        QVERIFY(requests("/messenger/contacts/").contains("POST /messenger/contacts/" + ann_.userId + "/block"));
        // The banner came from local state alone, without another profile request.
        QCOMPARE(requests("/profile/").size(), loads);

        QAbstractButton* unblock = nullptr;
        QTRY_VERIFY((unblock = child(screen->actionsBox(), "unblock")));
        unblock->click();
        // The checks after this line do not poll, so the DELETE, the reload and the new relation
        // must all be in place by the time actionLoading() turns false.
        QTRY_VERIFY(!screen->actionLoading());
        QVERIFY(requests("/messenger/contacts/").contains("DELETE /messenger/contacts/" + ann_.userId + "/block"));
        QVERIFY(requests("/profile/").size() > loads);
        QVERIFY(!screen->relation().iBlockedThem);
    }

    void revokeRejectsTheSentRequest()
    {
        const QString id = addRequest(me_.userId, ann_.userId);
        UserProfileScreen* screen = openLoaded(ann_.userId);
        // The id reaches the screen with its own load; the revoke step needs it to address the
        // request.
        QCOMPARE(screen->relation().requestId, std::optional<QString>(id));
        screen->showMoreMenu();
        QAbstractButton* revoke = nullptr;
        QTRY_VERIFY((revoke = root_->findChild<QAbstractButton*>("revokeRequest")));
        revoke->click();
        // A sent request is withdrawn through the same reject endpoint, with PATCH, and the pair
        // are strangers again afterwards.
        QTRY_VERIFY(
            requests("/messenger/contacts/requests/").contains("PATCH /messenger/contacts/requests/" + id + "/reject"));
        QTRY_COMPARE(int(screen->actionArea()), int(ActionArea::Stranger));
    }

    void savedAliasIsPutTrimmedAndTitlesTheProfile()
    {
        // The direct conversation is seeded so that the messenger's list has an entry whose name
        // can change to the alias at the end.
        seed({{"conversations",
               QJsonArray{QJsonObject{{"type", "DIRECT"}, {"participantIds", QJsonArray{me_.userId, ann_.userId}}}}}});
        UserProfileScreen* screen = openLoaded(ann_.userId);
        child(screen, "editAlias")->click();
        EditAliasScreen* editor = nullptr;
        QTRY_VERIFY((editor = screen->findChild<EditAliasScreen*>()));
        // Without an alias the editor starts from the user's own full name.
        QCOMPARE(editor->field()->text(), QStringLiteral("Ann Lee"));
        editor->field()->setText("   ");
        editor->saveButton()->click();
        // Depth 2 is the profile with the editor on top. The journal check further down covers
        // this attempt too: a request sent for the blank text would make two entries instead of
        // one.
        QCOMPARE(screen->pages()->depth(), 2);  // blank: nothing saved, the page stays
        editor->field()->setText("  Annie  ");
        snap("alias_editor");
        editor->saveButton()->click();
        QTRY_COMPARE(screen->pages()->depth(), 1);
        const QJsonArray puts = server_.journal("/messenger/contacts/aliases/" + ann_.userId);
        QCOMPARE(puts.size(), 1);
        QCOMPARE(puts[0].toObject().value("body").toObject().value("customName").toString(), QStringLiteral("Annie"));
        QTRY_COMPARE(screen->appBar()->title(), QStringLiteral("Annie"));
        // The chat list, its header and a call from it all name the other user by the alias.
        const auto directName = [&]() -> QString {
            // Gives an empty string while the conversation is missing or has no name, so the
            // comparison below can poll until the alias arrives.
            for (const ConversationEntity& c : rig_->bloc->conversations())
                if (c.type == ConversationEntity::kDirect && c.otherUserId == ann_.userId)
                    return c.otherUserName.value_or(QString());
            return {};
        };
        QTRY_COMPARE(directName(), QStringLiteral("Annie"));
    }

    // Another user's name heads the profile as it should read, whatever controls it carries.
    void profileShowsHostileNamesHonestly_data() { addHostileNameRows(); }
    // `written` is stored as the first name and `shown` is what must appear. No last name is set,
    // so the heading consists of that text alone, and both the name label and the title bar are
    // checked.
    void profileShowsHostileNamesHonestly()
    {
        QFETCH(QString, written);
        QFETCH(QString, shown);
        const DevServer::Tokens eve =
            server_.mintTokens({}, {{"firstName", written}, {"username", "eve"}, {"email", "eve@zorva.local"}});
        UserProfileScreen* screen = openLoaded(eve.userId);
        QCOMPARE(child<QLabel>(screen, "name")->text(), shown);
        QCOMPARE(screen->appBar()->title(), shown);
    }

    void routeIdGoesEscapedIntoEveryPath()
    {
        // Left unescaped, "/profile/ann/../x" could resolve to "/profile/x", a different user.
        // With the slashes sent as %2F the id stays one path segment, and the dots in it have no
        // effect.
        UserProfileScreen* screen = openLoaded("ann/../x");
        // An unknown id (a user name from a link): the error view, both requests for that one segment.
        QVERIFY(screen->error());
        QVERIFY(requests("/profile/").contains("GET /profile/ann%2F..%2Fx"));
        QVERIFY(requests("/messenger/contacts/check/").contains("GET /messenger/contacts/check/ann%2F..%2Fx"));
    }

    void errorViewGoesWhenAReloadSucceedsAndAFailedReloadKeepsTheProfile()
    {
        server_.scriptAnswer("/profile/" + ann_.userId, 500, QJsonObject{{"message", "down"}});
        UserProfileScreen* screen = openLoaded(ann_.userId);
        QVERIFY(screen->error());
        QVERIFY(!screen->profile());
        snap("profile_error");
        // The scripted 500 was used up by the first load, so this one gets the real answer.
        // waitFor runs the event loop until the load is finished, which is why plain checks can
        // follow.
        QCoro::waitFor(screen->loadAll());
        QVERIFY(!screen->error());
        QVERIFY(screen->profile());
        server_.scriptAnswer("/profile/" + ann_.userId, 500, QJsonObject{{"message", "down"}});
        QCoro::waitFor(screen->loadAll());
        // With a profile already on screen the failure is not even recorded in error(), and the
        // earlier data stays.
        QVERIFY(!screen->error());
        QCOMPARE(screen->profile()->value("firstName").toString(), QStringLiteral("Ann"));
    }

    void aNewIncomingRequestReloadsTheProfile()
    {
        UserProfileScreen* screen = openLoaded(ann_.userId);
        QCOMPARE(int(screen->actionArea()), int(ActionArea::Stranger));
        addRequest(ann_.userId, me_.userId);
        // Only the requests holder is told to load; the test never calls loadAll(), so the new
        // area shows that the screen follows that holder by itself.
        rig_->requests->add(LoadContactRequests{});
        QTRY_COMPARE(int(screen->actionArea()), int(ActionArea::RequestReceived));
    }
};

// Creates a full QApplication, which widgets need. The .moc include below is required because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(UserProfileScreenTest)
#include "user_profile_screen_test.moc"
