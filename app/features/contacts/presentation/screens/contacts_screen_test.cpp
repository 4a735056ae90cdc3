/*
 * Runs the contacts screen inside a host widget, mostly through real mouse clicks, against a local
 * dev server and an offline box that the tests fill by hand. A test seeds the box or the server
 * first, calls open(), clicks a row control, then checks the model's rows, the bar text, the
 * pushed locations or the server's journal. The server object lives for the whole run, while the
 * world, host and navigator are built anew before each test. Many tests script a 500 for the
 * contact requests call, so that the opening refresh fails and the seeded rows stay in place.
 */
#include "app/core/testing/recording_navigator.h"
#include "app/core/theme/app_text_field.h"
#include "app/core/theme/empty_state_view.h"
#include "app/core/theme/rainbow_color.h"
#include "app/core/theme/text_block.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/theme/transient_bar.h"
#include "app/features/calls/data/calls_remote_data_source.h"
#include "app/features/contacts/contacts_test_support.h"
#include "app/features/contacts/presentation/screens/contacts_screen.h"
#include "app/features/contacts/presentation/widgets/contacts_list_model.h"
#include "app/l10n/localization_scope.h"

#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace zorva;
using namespace zorva::testing;

namespace {

// Sets just the three fields that the list tests need. Request id, sent time, conversation and
// username stay at their defaults, and a test that depends on one of them fills it in itself.
ContactItemEntity row(const QString& userId, const QString& name, ContactStatus status)
{
    ContactItemEntity c;
    c.userId = userId;
    c.name = name;
    c.status = status;
    return c;
}

}  // namespace

class ContactsScreenTest : public QObject {
    Q_OBJECT

    DevServer server_;
    std::unique_ptr<ContactsWorld> w_;
    // Built on the dio of w_, so it has to go before w_ does.
    std::unique_ptr<CallsRemoteDataSource> rooms_;
    std::unique_ptr<QWidget> host_;
    std::unique_ptr<RecordingNavigator> navigator_;
    // One entry per invite, written as "conversationId/room".
    QStringList invites_;
    // Read through a lambda at the moment of the call, so a test can change it after the screen is
    // open.
    int heldLines_ = 0;

    // Needs init() to have run, since the screen takes raw pointers into w_ and is placed in the
    // layout of host_. The host owns the screen. Pictures and haptics are left unset, so the tests
    // also cover a screen that has to do without them.
    ContactsScreen* open()
    {
        ContactsScreen::Services s;
        s.repository = w_->repo.get();
        s.clock = w_->clock.get();
        s.createRoom = [this](QString conversationId) { return rooms_->createRoom(conversationId); };
        s.sendCallInvite = [this](QString conversationId, QString room) { invites_ << conversationId + "/" + room; };
        s.heldCallLines = [this] { return heldLines_; };
        s.tile.accentFor = [](const QString& text) { return rainbowColorFor(text); };
        s.tile.now = [this] { return w_->clock->now(); };
        auto* screen = new ContactsScreen(std::move(s), host_.get());
        host_->layout()->addWidget(screen);
        host_->show();
        // Lets the pending show and layout events run, so that the rows have real rectangles by
        // the time click() asks for them.
        QCoreApplication::processEvents();
        return screen;
    }
    // Gives the ids in model order, so a comparison with it checks the sorting as well as which
    // rows are there.
    static QStringList shown(ContactsScreen* screen)
    {
        QStringList out;
        for (int i = 0; i < screen->model()->rowCount(); ++i)
            out << screen->model()->itemAt(i).userId;
        return out;
    }
    // Empty when no bar is up, which lets QTRY_COMPARE poll it before the bar appears.
    static QString barText(QWidget* screen)
    {
        TransientBar* bar = TransientBar::current(screen);
        return bar ? bar->text() : QString();
    }
    // Clicks the control of `action` on the row of `userId`.
    void click(ContactsScreen* screen, const QString& userId, ContactTileAction action)
    {
        for (int i = 0; i < screen->model()->rowCount(); ++i) {
            if (screen->model()->itemAt(i).userId != userId)
                continue;
            // This rectangle is in viewport coordinates, which is why the click below goes to the
            // viewport and not to the list itself.
            const QRect rect = screen->listView()->visualRect(screen->model()->index(i));
            // Starting value for Open, which has no button of its own: for a row 900 wide the
            // point lies about 225 left of the middle. An action that the row's status doesn't
            // offer also ends up here and so opens the row.
            QPoint at = rect.center() - QPoint(rect.width() / 4, 0);  // the text column opens the row
            for (const auto& b :
                 ContactTileDelegate::buttonsFor(rect, screen->model()->itemAt(i), w_->clock->now(), Qt::LeftToRight))
                if (b.action == action)
                    at = b.rect.center();
            QTest::mouseClick(screen->listView()->viewport(), Qt::LeftButton, {}, at);
            return;
        }
        // Leaves just this helper; the calling test is marked as failed but runs on to its next
        // check.
        QFAIL(qPrintable("no row " + userId));
    }

private slots:
    void initTestCase() { QVERIFY2(server_.start(), qPrintable(server_.errorString())); }

    // The order matters: rooms_ borrows the dio of w_, and theme, locale and navigator must hang
    // on the host before open() creates a screen beneath it.
    void init()
    {
        w_ = std::make_unique<ContactsWorld>(server_);
        rooms_ = std::make_unique<CallsRemoteDataSource>(*w_->dio);
        host_ = std::make_unique<QWidget>();
        host_->resize(900, 640);
        new QVBoxLayout(host_.get());
        host_->layout()->setContentsMargins(0, 0, 0, 0);
        ThemeController::attach(host_.get(), ThemeMode::Light);
        (new LocalizationScope(host_.get()))->setLocale(QStringLiteral("en"));
        navigator_ = std::make_unique<RecordingNavigator>();
        Navigator::attach(host_.get(), navigator_.get());
        invites_.clear();
        heldLines_ = 0;
    }
    // The host goes first because it deletes the screen, which still points at the repository and
    // clock in w_ and calls rooms_ through its lambdas. The navigator stays until the next init()
    // replaces it, when the old host is already gone.
    void cleanup()
    {
        host_.reset();
        rooms_.reset();
        w_.reset();
    }

    // The box holds a contact that the server doesn't know, and the server holds a request that
    // the box lacks. The first check has to see the box alone, so it compares at once; the second
    // polls until the refresh has swapped u9 for bob.
    void showsTheBoxAtOnceThenTheServer()
    {
        w_->local->upsert(row("u9", "Stale", ContactStatus::Accepted));
        const QString bob = w_->addUser({{"firstName", "Bob"}});
        w_->addRequest(bob, w_->me.userId);
        auto* screen = open();
        QVERIFY(!screen->isLoading());
        QCOMPARE(shown(screen), QStringList({"u9"}));
        QTRY_COMPARE(shown(screen), QStringList({bob}));
        QCOMPARE(screen->model()->itemAt(0).status, ContactStatus::Incoming);
    }

    void filtersByNameAndUserName()
    {
        w_->server.scriptAnswer("/messenger/contacts/requests", 500, QJsonValue(), 1, "GET");  // keep the box
        w_->local->upsert(row("u1", "Joanna", ContactStatus::Accepted));
        w_->local->upsert(row("u2", "ANN", ContactStatus::Incoming));
        ContactItemEntity annie = row("u3", "Zed", ContactStatus::Pending);
        annie.username = "annie";
        w_->local->upsert(annie);
        w_->local->upsert(row("u4", "Bob", ContactStatus::Accepted));
        auto* screen = open();
        // The spaces around the text and its case must not count. "ann" is found in "ANN", inside
        // "Joanna" and in the username "annie" of Zed, while Bob drops out. The expected order
        // puts the incoming row first, then the accepted one, then the pending one.
        screen->searchField()->edit()->setText(" Ann ");
        QCOMPARE(shown(screen), QStringList({"u2", "u1", "u3"}));
        auto* clear = screen->findChild<QToolButton*>("clearSearch");
        QVERIFY(clear && clear->isVisible());
        clear->click();
        QCOMPARE(shown(screen).size(), 4);
        // The button belongs to a filled field, so clearing the text has to hide it again.
        QVERIFY(!clear->isVisible());
    }

    void emptyStatesTellEmptyFromNotFound()
    {
        w_->server.scriptAnswer("/messenger/contacts/requests", 500, QJsonValue(), 1, "GET");
        auto* screen = open();
        auto* empty = qobject_cast<EmptyStateView*>(screen->emptyState());
        QVERIFY(empty && empty->isVisible());
        QCOMPARE(empty->titleBlock()->text(), QStringLiteral("No contacts"));
        auto* add = screen->findChild<QPushButton*>("addContact");
        QVERIFY(add && add->isVisible());
        add->click();
        QCOMPARE(navigator_->pushed, QStringList({"/dashboard/messenger/search"}));

        // Written straight into the box with no refresh asked for: the open screen has to notice
        // the change by itself.
        w_->local->upsert(row("u1", "Joanna", ContactStatus::Accepted));
        QTRY_COMPARE(screen->model()->rowCount(), 1);
        screen->searchField()->edit()->setText("zz");
        // Asked for again and not reused, because the empty state for a search may be a different
        // widget from the one for an empty box.
        empty = qobject_cast<EmptyStateView*>(screen->emptyState());
        QVERIFY(empty && empty->isVisible());
        QCOMPARE(empty->titleBlock()->text(), QStringLiteral("Nothing found"));
        // findChild also finds hidden widgets, so this demands that the button is gone and not
        // just invisible.
        QVERIFY(!screen->findChild<QPushButton*>("addContact"));
    }

    // The limit counts whole hours: 23 h 59 min is 86340 s, which rounds down to 23 and stays
    // disabled, while 86400 s gives exactly 24 and enables the button. A row without a sent time
    // can't be judged and stays disabled.
    void resendWaitsTwentyFourWholeHours_data()
    {
        QTest::addColumn<qint64>("ageSeconds");  // -1: no sent time
        QTest::addColumn<bool>("enabled");
        QTest::newRow("23 h 59 min") << qint64(23 * 3600 + 59 * 60) << false;
        QTest::newRow("24 h") << qint64(24 * 3600) << true;
        QTest::newRow("three days") << qint64(72 * 3600) << true;
        QTest::newRow("no sent time") << qint64(-1) << false;
    }
    void resendWaitsTwentyFourWholeHours()
    {
        QFETCH(qint64, ageSeconds);
        QFETCH(bool, enabled);
        ContactItemEntity pending = row("u1", "Pat", ContactStatus::Pending);
        // With -1 the sent time stays unset, which is the case under test.
        if (ageSeconds >= 0)
            pending.requestSentAt = w_->clock->now().addSeconds(-ageSeconds);
        QCOMPARE(ContactTileDelegate::resendEnabled(pending, w_->clock->now()), enabled);
        const QRect r(0, 0, 600, 72);
        const auto buttons = ContactTileDelegate::buttonsFor(r, pending, w_->clock->now(), Qt::LeftToRight);
        // The button is there in both cases; just its enabled flag differs.
        QCOMPARE(buttons.size(), 1);
        // A click on the disabled button has to give None. Open would be wrong, since the click
        // would then fall through to the profile.
        QCOMPARE(ContactTileDelegate::actionAt(r, pending, w_->clock->now(), Qt::LeftToRight, buttons[0].rect.center()),
                 enabled ? ContactTileAction::Resend : ContactTileAction::None);
    }

    void resendShowsTheOutcome()
    {
        w_->server.scriptAnswer("/messenger/contacts/requests", 500, QJsonValue(), 1, "GET");
        const QString pat = w_->addUser({{"firstName", "Pat"}});
        ContactItemEntity pending = row(pat, "Pat", ContactStatus::Pending);
        // 25 hours ago, one past the limit, so the button takes the click.
        pending.requestSentAt = w_->clock->now().addSeconds(-25 * 3600);
        w_->local->upsert(pending);
        auto* screen = open();
        click(screen, pat, ContactTileAction::Resend);
        QTRY_COMPARE(barText(screen), QStringLiteral("Request resent"));
        QCOMPARE(w_->server.journal("/messenger/contacts/request").last().toObject()["body"],
                 QJsonValue(QJsonObject{{"receiverId", pat}}));
        // The row must still be clickable after the first success, or this click would do nothing
        // and the old text would stay. The failing second request has to replace it with the error
        // text.
        click(screen, pat, ContactTileAction::Resend);
        QTRY_COMPARE(barText(screen), QStringLiteral("An error occurred. Please try again."));
    }

    // With no connection, decisions change the box right away and wait in the outbox.
    void offlineDecisionsShowAtOnce()
    {
        w_->goOffline();
        ContactItemEntity ann = row("u1", "Ann", ContactStatus::Incoming);
        ann.requestId = "r1";
        ContactItemEntity bob = row("u2", "Bob", ContactStatus::Incoming);
        bob.requestId = "r2";
        w_->local->upsert(ann);
        w_->local->upsert(bob);
        w_->local->upsert(row("u3", "Cy", ContactStatus::Incoming));  // no request id: nothing to decide
        auto* screen = open();
        click(screen, "u1", ContactTileAction::Accept);
        // The three incoming rows start as Ann, Bob, Cy. Accepting Ann turns her row into an
        // accepted one, which sorts behind the remaining incoming rows and so moves from index 0
        // to 2.
        QTRY_COMPARE(screen->model()->itemAt(2).userId, QStringLiteral("u1"));
        QVERIFY(screen->model()->itemAt(2).localPending);
        QCOMPARE(screen->model()->itemAt(2).status, ContactStatus::Accepted);
        click(screen, "u2", ContactTileAction::Decline);
        QTRY_COMPARE(shown(screen), QStringList({"u3", "u1"}));
        click(screen, "u3", ContactTileAction::Accept);
        click(screen, "u3", ContactTileAction::Decline);
        // Nothing is expected to happen, so there is no condition to poll for; the short wait
        // gives a wrong change time to show up.
        QTest::qWait(20);
        QCOMPARE(shown(screen), QStringList({"u3", "u1"}));
        // One entry for accepting Ann and one for declining Bob. The two clicks on Cy, who has no
        // request id, add none.
        QCOMPARE(w_->outbox().size(), 2);
        QVERIFY(navigator_->pushed.isEmpty());
    }

    void rowOpensTheProfileAndRefreshesOnReturn()
    {
        w_->server.scriptAnswer("/messenger/contacts/requests", 500, QJsonValue(), 1, "GET");  // keep the box
        // The slash in the id checks the escaping: it has to become %2F in the location, or it
        // would split the id into two path segments.
        w_->local->upsert(row("u/1", "Ann", ContactStatus::Accepted));
        auto* screen = open();
        QCOMPARE(screen->model()->rowCount(), 1);
        // Waits until the opening refresh has reached the server before the journal is cleared, so
        // that what is logged later comes from the return.
        QTRY_COMPARE(server_.journal("/messenger/contacts/requests").size(), 1);
        server_.clearJournal();
        click(screen, "u/1", ContactTileAction::Open);
        QCOMPARE(navigator_->pushed, QStringList({"/dashboard/user/u%2F1"}));
        // Calls the stored result callback, which stands for the opened profile being closed.
        navigator_->results.back()(QVariant());
        QTRY_VERIFY(!server_.journal("/messenger/contacts/requests/sent").isEmpty());
    }

    // Covers four outcomes in a row on one screen: no conversation, too many lines, a successful
    // call and a failing room request.
    void callCreatesTheRoomThenInvitesAndOpensTheCall()
    {
        const QString bob = w_->addUser({{"firstName", "Bob"}});
        const QJsonObject seeded =
            server_
                .request("POST", "/__test__/messenger/seed",
                         QJsonObject{{"conversations",
                                      QJsonArray{QJsonObject{{"type", "DIRECT"},
                                                             {"participantIds", QJsonArray{w_->me.userId, bob}}}}}})
                .json();
        const QString conversation = seeded["conversations"].toArray().first().toString();
        w_->server.scriptAnswer("/messenger/contacts/requests", 500, QJsonValue(), 1, "GET");
        // The space, the umlaut and the "?", "&" and "=" of the picture address are there to show
        // that query values are escaped.
        ContactItemEntity contact = row(bob, "Jo Ärtel", ContactStatus::Accepted);
        contact.conversationId = conversation;
        contact.avatarUrl = "http://img/a.png?x=1&y=2";
        w_->local->upsert(contact);
        ContactItemEntity noChat = row("u9", "Nobody", ContactStatus::Accepted);
        w_->local->upsert(noChat);
        auto* screen = open();

        // Without a conversation id there is nothing to call, so the click must not lead anywhere.
        click(screen, "u9", ContactTileAction::Call);
        QTest::qWait(20);
        QVERIFY(navigator_->pushed.isEmpty());

        // Equal to kMaxCallLines, so one more call is refused before a room is asked for; the
        // empty journal proves it. With 2 held lines the call goes through.
        heldLines_ = 3;
        click(screen, bob, ContactTileAction::Call);
        QTRY_COMPARE(barText(screen), QStringLiteral("Already in a call"));
        QVERIFY(server_.journal("/voice/rooms").isEmpty());

        heldLines_ = 2;
        click(screen, bob, ContactTileAction::Call);
        QTRY_COMPARE(navigator_->pushed.size(), 1);
        const QJsonArray posts = server_.journal("/voice/rooms");
        QCOMPARE(posts.size(), 1);
        QCOMPARE(posts[0].toObject()["body"],
                 QJsonValue(QJsonObject{{"conversationId", conversation}, {"withAi", false}}));
        QCOMPARE(invites_.size(), 1);
        // Takes what follows the first slash of the recorded invite, so the location below is
        // checked against the same room that the other side was invited to.
        const QString room = invites_[0].section('/', 1);
        QVERIFY(room.startsWith("room-"));
        QCOMPARE(navigator_->pushed[0],
                 "/dashboard/voice?room=" + room + "&convId=" + conversation
                     + "&callee=Jo%20%C3%84rtel&calleeAvatar=http%3A%2F%2Fimg%2Fa.png%3Fx%3D1%26y%3D2"
                     + "&calleeId=" + bob);

        // The bar has to show the general error text and not the server's message, and the count
        // of pushed locations must stay at 1.
        server_.scriptAnswer("/voice/rooms", 500, QJsonObject{{"message", "Room service down"}});
        click(screen, bob, ContactTileAction::Call);
        QTRY_COMPARE(barText(screen), QStringLiteral("An error occurred. Please try again."));
        QCOMPARE(navigator_->pushed.size(), 1);
    }

    // A known conversation opens within the click, so it is checked without waiting. For bob the
    // server has to be asked first, which is why he is a real user there, and the id it names must
    // be in the box by the time the chat opens.
    void messageOpensTheChatOrMakesItFirst()
    {
        const QString bob = w_->addUser({{"firstName", "Bob"}});
        w_->server.scriptAnswer("/messenger/contacts/requests", 500, QJsonValue(), 1, "GET");
        ContactItemEntity accepted = row(bob, "Bob", ContactStatus::Accepted);
        accepted.localPending = true;  // accepted here, before the server named the conversation
        w_->local->upsert(accepted);
        ContactItemEntity known = row("u2", "Cy", ContactStatus::Accepted);
        known.conversationId = "c 2";
        w_->local->upsert(known);
        auto* screen = open();
        click(screen, "u2", ContactTileAction::Message);
        QCOMPARE(navigator_->pushed.last(), QStringLiteral("/dashboard/messenger/c%202"));
        click(screen, bob, ContactTileAction::Message);
        QTRY_COMPARE(navigator_->pushed.size(), 2);
        const auto stored = w_->local->getById(bob);
        QVERIFY(stored && stored->conversationId);
        QCOMPARE(navigator_->pushed.last(), "/dashboard/messenger/" + *stored->conversationId);
    }

    // Saves pictures for a person to look at; pixels aren't compared, and the test fails just when
    // a row is missing or a file can't be written. The five rows cover an incoming request, an
    // accepted contact, an unsynced one, and a disabled and an enabled resend, the last without a
    // name.
    void looksRightInLightAndDark()
    {
        w_->server.scriptAnswer("/messenger/contacts/requests", 500, QJsonValue(), 1, "GET");
        ContactItemEntity ann = row("u1", "Anna Petrova", ContactStatus::Incoming);
        ann.requestId = "r1";
        ann.username = "anna";
        w_->local->upsert(ann);
        ContactItemEntity bob = row("u2", "Boris Ivanov", ContactStatus::Accepted);
        bob.username = "boris";
        bob.conversationId = "c2";
        w_->local->upsert(bob);
        ContactItemEntity cy = row("u3", "Cyril", ContactStatus::Accepted);
        cy.localPending = true;
        cy.requestId = "r3";
        w_->local->upsert(cy);
        ContactItemEntity dana = row("u4", "Dana Smith", ContactStatus::Pending);
        dana.requestSentAt = w_->clock->now().addSeconds(-2 * 3600);
        w_->local->upsert(dana);
        ContactItemEntity eve = row("u5", "", ContactStatus::Pending);
        eve.requestSentAt = w_->clock->now().addSeconds(-30 * 3600);
        w_->local->upsert(eve);
        auto* screen = open();
        QCOMPARE(screen->model()->rowCount(), 5);
        const QString dir = QDir::temp().filePath("zorva-shots");
        QDir().mkpath(dir);
        for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
            ThemeController::attachedAt(host_.get())->setThemeMode(mode, false);
            for (const char* language : {"en", "ru"}) {
                LocalizationScope::of(host_.get())->setLocale(QString::fromLatin1(language));
                // Delivers the events of the theme and language change before the picture is
                // taken. Two themes times two languages give four files, such as
                // contacts_light_en.png.
                QCoreApplication::processEvents();
                const QString file = QStringLiteral("%1/contacts_%2_%3.png")
                                         .arg(dir, mode == ThemeMode::Dark ? "dark" : "light", language);
                QVERIFY(host_->grab().save(file));
            }
        }
        Q_UNUSED(screen);
    }
};

// The test class is declared in a .cpp file, so its generated moc code has to be included after
// it.
QTEST_MAIN(ContactsScreenTest)
#include "contacts_screen_test.moc"
