/*
 * Runs the contact-request and user-search screens from typed text or a click through the
 * messenger rig to the dev server, then checks both what the screen draws and what the server
 * recorded. The screens' waits run on a fake clock and end only when a test advances it, while
 * server answers arrive in real time and are polled with the QTRY macros. Before each test init()
 * resets the server and builds clock, storage, rig and window in that order. A test then seeds
 * people and requests, opens a screen inside the shared window and drives it. cleanup() tears down
 * from the window inwards, because the screens refer to state holders owned by the rig.
 */
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/testing/recording_navigator.h"
#include "app/core/testing/storage_fixture.h"
#include "app/core/theme/app_text_field.h"
#include "app/core/theme/glyph_tool_button.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/widgets/confirmation_dialog.h"
#include "app/features/conversations/presentation/screens/contact_request_rules.h"
#include "app/features/conversations/presentation/screens/contact_requests_screen.h"
#include "app/features/conversations/presentation/screens/user_search_screen.h"
#include "app/features/conversations/presentation/widgets/contact_request_sheet.h"
#include "app/features/conversations/presentation/widgets/person_row.h"
#include "app/features/messenger/testing/messenger_rig.h"
#include "app/l10n/localization_scope.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTest>
#include <QVBoxLayout>

using namespace zorva;
using namespace zorva::testing;
using namespace std::chrono_literals;

namespace {

// Finds a row's button by object name at any depth. A null row gives null, so a lookup in a list
// that is still empty can be polled without a check first; a name that is absent gives null too,
// which lets a test ask whether a control is there at all.
QAbstractButton* control(PersonRow* row, const char* name)
{
    return row ? row->findChild<QAbstractButton*>(QString::fromLatin1(name)) : nullptr;
}

// Takes the first row whose title matches exactly, or null. Tests look rows up this way where the
// order of the list is not part of what they check.
PersonRow* rowTitled(const QList<PersonRow*>& rows, const QString& title)
{
    for (PersonRow* row : rows)
        if (row->title() == title)
            return row;
    return nullptr;
}

// A click on the row's avatar, away from its controls.
void tap(PersonRow* row)
{
    // Four pixels past the left padding and at half the row's height. The event goes to the row
    // itself, so the row's own tap handling is what gets tested.
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(PersonRow::kPaddingH + 4, row->height() / 2));
}

// No bar and a bar without text both read as an empty string, so comparing with QString() is how
// the tests say that nothing is announced.
QString barText(QWidget* screen)
{
    TransientBar* bar = TransientBar::current(screen);
    return bar ? bar->text() : QString();
}

}  // namespace

// The contact-request and user-search screens over the real messenger state holder and the dev
// server, in a themed, English window.
class PeopleScreensWidgetTest : public QObject {
    Q_OBJECT

    DevServer server_;
    // Screens get this clock as a raw pointer. init() replaces it only after cleanup() has deleted
    // the previous window and its screens.
    std::unique_ptr<FakeClock> clock_;
    std::unique_ptr<StorageFixture> fx_;
    std::unique_ptr<MessengerRig> rig_;
    // Parent of every screen a test opens, and the place where theme, locale and navigator are
    // attached. Resetting it deletes the screens with it.
    std::unique_ptr<QWidget> root_;
    DevServer::Tokens me_;
    // Records routes instead of opening them. The window is given a raw pointer to it, so it has
    // to outlive root_; cleanup() drops the window and leaves this one until the next init().
    std::unique_ptr<RecordingNavigator> navigator_;

    DevServer::Tokens addUser(const QString& first, const QString& last, const QString& username)
    {
        return server_.mintTokens(
            {},
            {{"firstName", first}, {"lastName", last}, {"username", username}, {"email", username + "@zorva.local"}});
    }
    // Seeds a request through the server's test route, so no screen has to send it. `fields` can
    // add values such as "status" or "createdAt"; the result is the new request's id, or an empty
    // string if the reply carries none.
    QString addRequest(const QString& sender, const QString& receiver, QJsonObject fields = {})
    {
        // `fields` is this call's own copy, and insert() overwrites, so the two arguments win over
        // the same keys passed in `fields`.
        fields.insert("senderId", sender);
        fields.insert("receiverId", receiver);
        return server_.request("POST", "/__test__/contacts/requests", fields).json().value("id").toString();
    }
    // The window in light and dark, English and Russian, under /tmp/zorva-shots, when
    // ZORVA_SCREENSHOTS is set.
    void snap(const QString& name, const std::function<void()>& prepare = {})
    {
        // True for an unset and for an empty variable alike; ordinary runs leave here without
        // touching theme or locale.
        if (qEnvironmentVariableIsEmpty("ZORVA_SCREENSHOTS"))
            return;
        const QString dir = QDir::temp().filePath("zorva-shots");
        QDir().mkpath(dir);
        for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
            ThemeController::attachedAt(root_.get())->setThemeMode(mode, false);
            for (const char* language : {"en", "ru"}) {
                LocalizationScope::of(root_.get())->setLocale(QString::fromLatin1(language));
                // Runs once for each of the four theme and language pairs, after both have been
                // switched, so what it sets up is drawn in the new look.
                if (prepare)
                    prepare();
                // Real time, not the fake clock: the event loop needs a moment to deliver the
                // palette and language changes and to lay out before the window is grabbed.
                QTest::qWait(50);
                root_->grab().save(QStringLiteral("%1/%2_%3_%4.png")
                                       .arg(dir, name, mode == ThemeMode::Dark ? "dark" : "light", language));
            }
        }
        // Back to what init() set up, since checks that follow a snapshot compare English text.
        ThemeController::attachedAt(root_.get())->setThemeMode(ThemeMode::Light, false);
        LocalizationScope::of(root_.get())->setLocale(QStringLiteral("en"));
    }
    // The status of `user`'s request `id` as their sent list shows it.
    QString sentStatus(const DevServer::Tokens& user, const QString& id)
    {
        // The list belongs to whoever asks, so the call carries the sender's own token. An id that
        // is not in the list gives an empty string, which lets QTRY_COMPARE go on asking until the
        // server has caught up.
        const DevServer::Reply reply = server_.request("GET", "/messenger/contacts/requests/sent", {},
                                                       {{"Authorization", "Bearer " + user.accessToken.toUtf8()}});
        for (const QJsonValue& r : QJsonDocument::fromJson(reply.body).array())
            if (r.toObject().value("id").toString() == id)
                return r.toObject().value("status").toString();
        return {};
    }
    // Counts searches by their exact query string, so "dan" does not count a search for "dana".
    // The text is compared as it reached the server, after the screen has cut spaces and the "@".
    int searches(const QString& query)
    {
        int count = 0;
        for (const QJsonValue& entry : server_.journal("/messenger/users/search"))
            if (entry.toObject().value("query").toString() == "q=" + query)
                ++count;
        return count;
    }
    // Puts the screen into the window's layout, shows the window and handles pending events, so
    // that a caller gets a screen already shown. The same pointer comes back with its own type,
    // and the window keeps ownership.
    template <typename Screen> Screen* show(Screen* screen)
    {
        root_->layout()->addWidget(screen);
        root_->show();
        QCoreApplication::processEvents();
        return screen;
    }
    // Sets the clock and leaves the other services at their defaults. With the fake clock the
    // searching period ends when a test says so.
    ContactRequestsScreen* openRequests(int tab)
    {
        ContactRequestsScreen::Services services;
        services.clock = clock_.get();
        return show(new ContactRequestsScreen(*rig_->bloc, *rig_->requests, tab, std::move(services), root_.get()));
    }
    // The clock has to be set here: UserSearchScreen starts no search without one.
    UserSearchScreen* openSearch()
    {
        UserSearchScreen::Services services;
        services.clock = clock_.get();
        return show(new UserSearchScreen(*rig_->bloc, *rig_->requests, std::move(services), root_.get()));
    }
    // Presses Send in the request sheet, which opens some time after the click that asked for it.
    // The assignment sits inside QTRY_VERIFY so that the lookup is repeated until a sheet is
    // found.
    void answerSheet()
    {
        ContactRequestSheet* sheet = nullptr;
        QTRY_VERIFY((sheet = root_->findChild<ContactRequestSheet*>()));
        sheet->sendButton()->click();
    }
    // The same wait for the confirmation dialog. Its confirm button lets the suspended
    // UserSearchScreen::requestContact() go on to send the request.
    void answerDialog()
    {
        ConfirmationDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = root_->findChild<ConfirmationDialog*>()));
        dialog->confirmButton()->click();
    }

private slots:
    // One server serves all tests; starting it once is enough because init() resets it before each
    // of them.
    void initTestCase() { QVERIFY2(server_.start(), qPrintable(server_.errorString())); }

    void init()
    {
        // Usernames such as "carol" recur between tests and journal entries are counted exactly,
        // so nothing may carry over from the test before.
        server_.reset();
        // Request times come from the server's wall clock; the cooldown compares them with this one.
        clock_ = std::make_unique<FakeClock>(Clock::system().now());
        // Storage comes before the rig, since both the cache service and the rig are given its
        // boxes.
        fx_ = std::make_unique<StorageFixture>();
        MessengerCacheService::init(fx_->boxes);
        rig_ = std::make_unique<MessengerRig>(server_.baseUrl().toString(), *clock_, fx_->boxes);
        // The account the screens act for. It must exist before signIn(), which uses its token.
        me_ = addUser("Me", "Myself", "me");
        rig_->signIn(me_.accessToken);
        root_ = std::make_unique<QWidget>();
        root_->resize(640, 720);
        auto* layout = new QVBoxLayout(root_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // Theme and locale are attached before any screen exists. UserSearchScreen fills in its
        // texts while it is being constructed and leaves them empty when it finds no
        // localizations.
        ThemeController::attach(root_.get(), ThemeMode::Light);
        (new LocalizationScope(root_.get()))->setLocale(QStringLiteral("en"));
        navigator_ = std::make_unique<RecordingNavigator>();
        Navigator::attach(root_.get(), navigator_.get());
    }
    void cleanup()
    {
        // The order matters: screens refer to the rig's state holders and the rig uses the boxes
        // of the storage fixture, so each goes before what it depends on.
        root_.reset();
        rig_.reset();
        fx_.reset();
    }

    void acceptAndDeclineAnswerTheServer()
    {
        const DevServer::Tokens ann = addUser("Ann", "Lee", "ann");
        const DevServer::Tokens bob = addUser("Bob", "", "bob");
        // Both requests are on the server before the screen opens, so its first load already has
        // to show them.
        const QString fromAnn = addRequest(ann.userId, me_.userId);
        const QString fromBob = addRequest(bob.userId, me_.userId);

        ContactRequestsScreen* screen = openRequests(contact_request_rules::initialTab("incoming"));
        QCOMPARE(screen->currentTab(), int(ContactRequestsScreen::IncomingTab));
        QTRY_COMPARE(screen->incomingRows().size(), 2);
        // Found by title, as the order of the two rows is not checked. An empty last name leaves
        // no trailing space, which is why the other row is simply "Bob" below.
        PersonRow* annRow = rowTitled(screen->incomingRows(), "Ann Lee");
        QVERIFY(annRow);
        QCOMPARE(annRow->subtitle(), QStringLiteral("@ann"));

        // A tap away from the buttons opens the profile and must not answer the request. The whole
        // list of pushed routes is compared, so a second push would fail as well.
        tap(annRow);
        QCOMPARE(navigator_->pushed, QStringList{"/dashboard/user/" + ann.userId});
        control(annRow, "accept")->click();
        // The row leaves the screen and the server changes status in their own time, so both are
        // polled. Ann's row may be gone from here on; Bob's is looked up afresh.
        QTRY_COMPARE(screen->incomingRows().size(), 1);
        QTRY_COMPARE(sentStatus(ann, fromAnn), QStringLiteral("ACCEPTED"));

        control(rowTitled(screen->incomingRows(), "Bob"), "decline")->click();
        QTRY_COMPARE(screen->incomingMessage(), QStringLiteral("No incoming requests"));
        QTRY_COMPARE(sentStatus(bob, fromBob), QStringLiteral("REJECTED"));
        // The click sent one accept and no repeat.
        QCOMPARE(server_.journal("/messenger/contacts/requests/" + fromAnn + "/accept").size(), 1);
        // The screen shows no bar for an answered request, whatever the state holder did next.
        QCOMPARE(barText(screen), QString());
    }

    void searchSendsOneRequestThenWaits()
    {
        const DevServer::Tokens carol = addUser("Carol", "Doe", "carol");
        ContactRequestsScreen* screen = openRequests(contact_request_rules::initialTab({}));
        QCOMPARE(screen->currentTab(), int(ContactRequestsScreen::SearchTab));
        QCOMPARE(screen->resultsMessage(), QStringLiteral("Enter exact nickname or email\nand press search"));

        // One letter after the "@" empties the results without asking; the field holds two characters.
        screen->searchField()->edit()->setText(QStringLiteral("@x"));
        screen->doSearch();
        QCOMPARE(screen->resultsMessage(), QStringLiteral("No users found"));
        // Gets past any searching period left by the first attempt, so that the next press starts
        // a search instead of meeting the spinner.
        clock_->advance(ContactRequestsScreen::kSearchingFor);

        // Outer spaces and the "@" are not part of the query: the server must see "carol", as the
        // count below checks.
        screen->searchField()->edit()->setText(QStringLiteral("  @carol "));
        screen->goButton()->click();
        QVERIFY(screen->isSearching());
        screen->goButton()->click();  // meets the spinner
        QTRY_COMPARE(screen->resultRows().size(), 1);
        // Two presses, one search: the second came while the first was still running.
        QCOMPARE(searches("carol"), 1);
        clock_->advance(ContactRequestsScreen::kSearchingFor);
        QVERIFY(!screen->isSearching());

        PersonRow* row = screen->resultRows().first();
        QCOMPARE(row->title(), QStringLiteral("Carol Doe"));
        // This screen puts username and email on two lines; the user search joins them with a dot
        // on one.
        QCOMPARE(row->subtitle(), QStringLiteral("@carol\ncarol@zorva.local"));
        control(row, "sendRequest")->click();
        answerSheet();
        QTRY_COMPARE(barText(screen), QStringLiteral("Request sent"));
        const QJsonArray posts = server_.journal("/messenger/contacts/request");
        QCOMPARE(posts.size(), 1);
        // The whole body is compared, so a request sent without a message must carry the receiver
        // and nothing else.
        QCOMPARE(posts.first().toObject().value("body").toObject(), QJsonObject({{"receiverId", carol.userId}}));

        // The sent list comes back with the request: the row now waits out the cooldown.
        QTRY_VERIFY(control(screen->resultRows().value(0), "cooldown"));
        // This clock started before the server stamped the request: a minute on, under three hours remain.
        clock_->advance(1min);
        // The list may be rebuilt between two polls. An empty list yields an empty string here,
        // which does not match and is polled again, where first() would fail.
        QTRY_COMPARE(screen->resultRows().value(0) ? screen->resultRows().first()->subtitle() : QString(),
                     QStringLiteral("Next request in 2 h 59 min"));
        screen->setCurrentTab(ContactRequestsScreen::SentTab);
        QTRY_COMPARE(screen->sentRows().size(), 1);
        QCOMPARE(screen->sentRows().first()->subtitle(), QStringLiteral("Awaiting response"));
        tap(screen->sentRows().first());
        QCOMPARE(navigator_->pushed, QStringList{"/dashboard/user/" + carol.userId});
    }

    // Sending from the search screen ends by its outcome: the bar after a success, the error bar,
    // or the chat with someone who is a contact already.
    void userSearchRequestEndsByTheOutcome_data()
    {
        QTest::addColumn<bool>("contact");
        QTest::addColumn<int>("failWith");  // a scripted status for the request, 0 for none
        QTest::addColumn<QString>("bar");
        QTest::addColumn<bool>("opensChat");
        QTest::newRow("sent") << false << 0 << "Request sent" << false;
        // The kind of failure in words, not the server's "Down".
        QTest::newRow("server failure") << false << 500 << "An error occurred. Please try again." << false;
        // The bar column is not read for this row, because the test takes its chat branch.
        QTest::newRow("already contacts") << true << 0 << "" << true;
    }
    void userSearchRequestEndsByTheOutcome()
    {
        QFETCH(bool, contact);
        QFETCH(int, failWith);
        QFETCH(QString, bar);
        QFETCH(bool, opensChat);
        const DevServer::Tokens dana = addUser("Dana", "Kim", "dana");
        // Dana asks and the signed-in user accepts, so the call carries that user's token. This
        // happens before the screen opens.
        if (contact)
            server_.request("PATCH", "/messenger/contacts/requests/" + addRequest(dana.userId, me_.userId) + "/accept",
                            {}, {{"Authorization", "Bearer " + me_.accessToken.toUtf8()}});
        if (failWith)
            server_.scriptAnswer("/messenger/contacts/request", failWith, QJsonObject{{"message", "Down"}}, 1, "POST");

        UserSearchScreen* screen = openSearch();
        // Typed key by key, so each letter restarts the wait. One millisecond short of its end,
        // none of "da", "dan" and "dana" may have been asked.
        QTest::keyClicks(screen->searchField()->edit(), QStringLiteral("@dana"));
        clock_->advance(UserSearchScreen::kDebounce - 1ms);
        QCoreApplication::processEvents();
        QCOMPARE(searches("dana") + searches("dan") + searches("da"), 0);
        // The last millisecond ends the wait, and only the full text is searched.
        clock_->advance(1ms);
        QTRY_COMPARE(screen->resultRows().size(), 1);
        QCOMPARE(searches("dana"), 1);
        QCOMPARE(screen->resultRows().first()->subtitle(), QStringLiteral("@dana  ·  dana@zorva.local"));

        tap(screen->resultRows().first());
        // Answered in all three cases, the contact included: there too the tap has to ask first,
        // and the chat comes out of the request's outcome.
        answerDialog();
        // Nothing claims success before the server answered.
        QCOMPARE(barText(screen), QString());
        if (opensChat) {
            // The chat takes the place of the search screen, so it is recorded under `replaced`
            // and not `pushed`. The new conversation must then be cleared from the state, or it
            // could be opened again.
            QTRY_COMPARE(navigator_->replaced.size(), 1);
            QVERIFY(navigator_->replaced.first().startsWith("/dashboard/messenger/"));
            QTRY_VERIFY(!rig_->bloc->state().newConversationId);
        } else {
            QTRY_VERIFY(barText(screen).startsWith(bar));
            QCOMPARE(navigator_->replaced, QStringList());
        }
    }

    // Every kind of row the two screens draw, in one set of people.
    void rowsOfEveryKind()
    {
        // Request times are counted back from the fake clock, the one the cooldown is measured
        // with, so the remaining times below can be worked out exactly.
        const Instant now = clock_->now();
        const DevServer::Tokens ann = addUser("Anna", "Petrova", "anna");
        const DevServer::Tokens boris = addUser("", "", "boris");
        const DevServer::Tokens carol = addUser("Carol", "Novak", "carol");
        const DevServer::Tokens daniel = addUser("Daniel", "Novak", "daniel");
        const DevServer::Tokens elena = addUser("Elena", "Novak", "elena");
        const DevServer::Tokens fedor = addUser("Fedor", "Ivanov", "fedor");
        const DevServer::Tokens galina = addUser("Galina", "Orlova", "galina");
        addRequest(ann.userId, me_.userId);
        addRequest(boris.userId, me_.userId);
        // 3600 + 3000 + 30 = 6630 seconds ago. A three-hour cooldown of 10800 seconds leaves 4170,
        // which is 1 h 9 min 30 s and is shown as "1 h 9 min".
        addRequest(me_.userId, carol.userId, {{"createdAt", now.addSeconds(-(3600 + 50 * 60 + 30)).toIsoString()}});
        // Four hours is past the cooldown, so this row reads "Sent" in the results, with no time
        // left to wait.
        addRequest(me_.userId, elena.userId, {{"createdAt", now.addSeconds(-4 * 3600).toIsoString()}});
        addRequest(me_.userId, fedor.userId,
                   {{"status", "ACCEPTED"}, {"createdAt", now.addSeconds(-5 * 3600).toIsoString()}});
        addRequest(me_.userId, galina.userId,
                   {{"status", "REJECTED"}, {"createdAt", now.addSeconds(-6 * 3600).toIsoString()}});

        ContactRequestsScreen* requests = openRequests(ContactRequestsScreen::SearchTab);
        requests->searchField()->edit()->setText(QStringLiteral("novak"));
        requests->doSearch();
        QTRY_COMPARE(requests->resultRows().size(), 3);
        // The labels of the result rows depend on the sent requests, so both lists must have
        // arrived before the subtitles are compared.
        QTRY_COMPARE(requests->sentRows().size(), 4);
        clock_->advance(ContactRequestsScreen::kSearchingFor);
        QCOMPARE(requests->incomingRows().size(), 2);
        QStringList subtitles;
        for (PersonRow* row : requests->resultRows())
            subtitles << row->title() + ": " + row->subtitle();
        // Sorted on both sides, because the order in which the server returns people is not under
        // test.
        subtitles.sort();
        QCOMPARE(subtitles,
                 QStringList({"Carol Novak: Next request in 1 h 9 min", "Daniel Novak: @daniel\ndaniel@zorva.local",
                              "Elena Novak: Sent"}));
        QStringList statuses;
        for (PersonRow* row : requests->sentRows())
            statuses << row->subtitle();
        statuses.sort();
        // Carol and Elena both await an answer: the cooldown changes the label in the search
        // results, not the status in the sent list.
        QCOMPARE(statuses, QStringList({"Accepted", "Awaiting response", "Awaiting response", "Rejected"}));
        for (const int tab : {0, 1, 2})
            snap(QStringLiteral("requests_tab%1").arg(tab), [&] { requests->setCurrentTab(tab); });

        // The first screen has to go before the second opens, or the two would share the window's
        // height in the snapshots.
        root_->layout()->removeWidget(requests);
        delete requests;
        UserSearchScreen* search = openSearch();
        QTest::keyClicks(search->searchField()->edit(), QStringLiteral("novak"));
        clock_->advance(UserSearchScreen::kDebounce);
        QTRY_COMPARE(search->resultRows().size(), 3);
        snap(QStringLiteral("user_search"));
    }

    // Result rows are built apart from the list and join it later: in a dark screen their names must
    // take the dark theme's ink, not the default theme's near-black.
    void resultRowsTakeTheScreensTheme()
    {
        addUser("Daniel", "Novak", "daniel");
        ThemeController::attachedAt(root_.get())->setThemeMode(ThemeMode::Dark, false);
        // As in the app, whose whole application carries the theme's palette: joining the list then
        // changes no palette, so nothing but showing tells a row its theme.
        const QPalette appPalette = QApplication::palette();
        QApplication::setPalette(root_->palette());
        // A failing check returns from the test at once; the guard still restores the palette,
        // which the whole application shares with later tests.
        const auto restore = qScopeGuard([&] { QApplication::setPalette(appPalette); });
        ContactRequestsScreen* requests = openRequests(ContactRequestsScreen::SearchTab);
        requests->searchField()->edit()->setText(QStringLiteral("novak"));
        requests->doSearch();
        QTRY_COMPARE(requests->resultRows().size(), 1);
        PersonRow* row = requests->resultRows().first();
        QLabel* name = nullptr;
        // The name label is recognised by its text, the same as the row's title.
        for (QLabel* label : row->findChildren<QLabel*>())
            if (label->text() == row->title())
                name = label;
        QVERIFY(name);
        // Showing is what gives the row its theme, so the colour is read only once the label is
        // visible.
        QTRY_VERIFY(name->isVisible());
        QCOMPARE(name->palette().color(QPalette::WindowText), AppColors::of(requests).textPrimary);
    }

    void userSearchShowsNoResultsForAnEmptyQuery()
    {
        addUser("Carol", "Novak", "carol");
        addUser("Daniel", "Novak", "daniel");
        // Another screen searched first: the messenger still holds its results.
        rig_->bloc->add(SearchUsers{QStringLiteral("novak")});
        QTRY_COMPARE(rig_->bloc->state().searchResults.size(), size_t(2));
        UserSearchScreen* screen = openSearch();
        // Checked without waiting: results held from someone else's search must not appear even at
        // first.
        QCOMPARE(screen->resultRows().size(), 0);
        QCOMPARE(screen->resultsMessage(), QString());

        QTest::keyClicks(screen->searchField()->edit(), QStringLiteral("novak"));
        clock_->advance(UserSearchScreen::kDebounce);
        QTRY_COMPARE(screen->resultRows().size(), 2);
        // Emptied: the rows go at once, before the wait for the next search ends.
        screen->searchField()->edit()->clear();
        // No polling here, since the rows must go while the text change itself is being handled.
        QCOMPARE(screen->resultRows().size(), 0);
        QCOMPARE(screen->resultsMessage(), QString());
        clock_->advance(UserSearchScreen::kDebounce);
        // After the wait the empty query goes out as well, and the messenger drops the results it
        // held.
        QTRY_VERIFY(rig_->bloc->state().searchResults.empty());
        QCOMPARE(screen->resultRows().size(), 0);
    }

    void userSearchNeedsTwoCharactersForNoUsers_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::newRow("one character") << "x"
                                       << "";
        // The message goes by the field's length, two characters here, although the query left
        // after the "@" is a single letter and too short to search.
        QTest::newRow("an at sign and one letter") << "@x"
                                                   << "No users found";
        QTest::newRow("nobody") << "zzzz"
                                << "No users found";
    }
    void userSearchNeedsTwoCharactersForNoUsers()
    {
        QFETCH(QString, typed);
        QFETCH(QString, message);
        UserSearchScreen* screen = openSearch();
        QTest::keyClicks(screen->searchField()->edit(), typed);
        clock_->advance(UserSearchScreen::kDebounce);
        // Lets a running search finish first; a message seen while it is loading would not be the
        // final one.
        QTRY_VERIFY(!rig_->bloc->state().isLoading);
        QTRY_COMPARE(screen->resultsMessage(), message);
        QCOMPARE(screen->resultRows().size(), 0);
    }
};

// Supplies main() with a QApplication, which widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(PeopleScreensWidgetTest)
#include "people_screens_widget_test.moc"
