/*
 * Drives the messenger home end to end against a development server, with a fake clock for timing
 * and recorders in place of navigation, sheets and confirmations. Each test gets fresh storage and
 * a fresh rig, loads the demo conversations through the bloc, opens a home under one shared root
 * widget, and then checks the list model, the recorded routes and the server's request journal.
 * Services must be set on the rig before the home opens, because the screen takes its own copy of
 * them. Debounce, reload spacing and pulse steps follow the fake clock, while network answers and
 * painting need real waiting.
 */
#include "app/core/files/image_cache.h"
#include "app/core/files/plain_downloader.h"
#include "app/core/storage/cache_service.h"
#include "app/core/storage/saved_conversation_id_cache.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/testing/recording_navigator.h"
#include "app/core/testing/storage_fixture.h"
#include "app/core/theme/loading_button.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/widgets/bottom_sheet.h"
#include "app/features/conversations/presentation/screens/conversations/archived_chats_screen.h"
#include "app/features/conversations/presentation/screens/conversations/conversation_actions_sheet.h"
#include "app/features/conversations/presentation/screens/conversations/conversation_list_model.h"
#include "app/features/conversations/presentation/screens/conversations/conversation_tile_delegate.h"
#include "app/features/conversations/presentation/screens/conversations/conversations_header.h"
#include "app/features/conversations/presentation/screens/conversations/conversations_metrics.h"
#include "app/features/conversations/presentation/screens/conversations/conversations_screen.h"
#include "app/features/conversations/presentation/screens/conversations/conversations_view.h"
#include "app/features/conversations/presentation/screens/conversations/new_chat_sheet.h"
#include "app/features/conversations/presentation/screens/conversations/username_prompt.h"
#include "app/features/messenger/data/messenger_prefs_store.h"
#include "app/features/messenger/testing/messenger_rig.h"
#include "app/features/profile/data/profile_remote_data_source.h"
#include "app/features/profile/data/profile_repository_impl.h"
#include "app/features/profile/domain/profile_bloc.h"
#include "app/l10n/localization_scope.h"

#include <QJsonArray>
#include <QLineEdit>
#include <QListView>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

using namespace zorva;
using namespace zorva::testing;

namespace {

// The home over the real messenger state holder, REST client, boxes and dev server.
struct Rig : MessengerRig {
    // Storage comes from the fixture and is used by reference, so the fixture has to outlive the
    // rig. The services are filled with plain pointers to members of this rig, which means a home
    // built from them must be destroyed before the rig.
    Rig(DevServer& server, StorageFixture& fx, FakeClock& clock)
        : MessengerRig(server.baseUrl().toString(), clock, fx.boxes), profileCache(fx.boxes, clock),
          savedIds(fx.boxes, *fx.owner)
    {
        desktop.focused = true;
        // Blocks until the profile cache has finished its asynchronous set-up, so a test never
        // starts with a half-opened cache.
        QCoro::waitFor(profileCache.init());
        BoxOptions text;
        text.values = BoxValues::Text;
        fx.boxes.openBox(QString::fromLatin1(SavedConversationIdCache::kBoxName), text);
        services.bloc = bloc.get();
        services.profileSource = &profileSource;
        services.groups = groups.get();
        services.requests = requests.get();
        services.prefs = std::make_shared<MessengerPrefsStore>(fx.boxes, *fx.owner);
        services.cache = &profileCache;
        services.savedIdCache = &savedIds;
        services.repository = &repo;
        services.clock = &clock;
        // Sheets open as plain children here, so a test reaches their content directly.
        services.sheets.showSheet = [this](QWidget*, QWidget* content, const SheetHost::SheetOptions& options) {
            sheet = content;
            sheetOptions = options;
            return SheetHost::Close([this] { ++closes; });
        };
        // Dialogs share the sheet pointer and the close counter with sheets, so a test reads
        // whichever content was opened last.
        services.sheets.showDialog = [this](QWidget*, QWidget* content) {
            sheet = content;
            return SheetHost::Close([this] { ++closes; });
        };
        // Nothing is confirmed here: the question and its callback are kept, and a test plays the
        // user's yes by calling confirmed().
        services.sheets.confirm = [this](QWidget*, const QString&, const QString& text, const QString&, bool,
                                         std::function<void()> onConfirm) {
            confirmText = text;
            confirmed = std::move(onConfirm);
        };
    }

    CacheService profileCache;
    // The rig's REST client, not owned here.
    ProfileRemoteDataSource profileSource{std::shared_ptr<DioClient>(std::shared_ptr<DioClient>(), dio.get())};
    SavedConversationIdCache savedIds;
    ConversationsServices services;
    RecordingNavigator navigator;
    // Turns null when the content is destroyed, so a stale sheet reads as null instead of
    // dangling.
    QPointer<QWidget> sheet;
    SheetHost::SheetOptions sheetOptions;
    // Counts calls to the close functions handed out above. Those calls destroy nothing, so a test
    // can still use the content after it was closed.
    int closes = 0;
    QString confirmText;
    std::function<void()> confirmed;
};

// Counts rows of one kind, for example 2 contact requests among conversations and fixed entries.
int rowsOf(const ConversationListModel& model, ConversationListModel::RowKind kind)
{
    int count = 0;
    for (int i = 0; i < model.rowCount(); ++i)
        count += model.kind(i) == kind ? 1 : 0;
    return count;
}

// A left click on the list at `pos` (viewport coordinates): a press and a release, as a user makes.
void clickList(QListView& list, const QPoint& pos) { QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, pos); }

// Gives the conversation ids in display order and skips the other kinds of row. The first id is
// therefore the topmost conversation even when fixed entries or the archive row stand above it.
QStringList rowIds(const ConversationListModel& model)
{
    QStringList ids;
    for (int i = 0; i < model.rowCount(); ++i)
        if (model.kind(i) == ConversationListModel::RowKind::Conversation)
            ids << model.conversation(i).id;
    return ids;
}

}  // namespace

// Shares one server, one clock and one root widget between the tests, while storage and rig are
// replaced for each. rig_ is declared after fx_ so that it is destroyed first, since it works on
// the fixture's boxes.
class ConversationsScreenTest : public QObject {
    Q_OBJECT

    DevServer server_;
    // Moves when a test advances it and is not reset between tests, so tests rely on differences
    // in time and not on absolute values.
    FakeClock clock_;
    std::unique_ptr<StorageFixture> fx_;
    std::unique_ptr<Rig> rig_;
    DevServer::Tokens me_;
    QWidget root_;

    QString seed(const QJsonArray& conversations, const QJsonArray& messages = {})
    {
        const QJsonObject answer = server_
                                       .request("POST", "/__test__/messenger/seed",
                                                QJsonObject{{"conversations", conversations}, {"messages", messages}})
                                       .json();
        return answer.value("conversations").toArray().first().toString();
    }

    // Opens a home and waits until its stored pins and archive are loaded, since toggles and row
    // checks depend on them. The screen is a child of root_ but owned by the returned pointer;
    // deleting it removes it from the parent, so it is not deleted twice.
    std::unique_ptr<ConversationsScreen> openHome()
    {
        auto screen = std::make_unique<ConversationsScreen>(rig_->services, &root_);
        screen->resize(480, 720);
        screen->show();
        if (!QTest::qWaitFor([&] { return screen->view()->prefsLoaded(); }))
            qWarning("the home did not load its preferences");
        return screen;
    }

    // Asks the bloc for the list and waits for the exact count, so the rows a test looks up by
    // name are there before it goes on.
    void loadConversations(int expected)
    {
        rig_->bloc->add(LoadConversations{});
        QTRY_COMPARE(int(rig_->bloc->conversations().size()), expected);
    }

    // Counts the searches that reached the server for exactly this text. The journal's raw query
    // string is compared, so "ab" matches "q=ab" but not "q=abc".
    int searchRequests(const QString& query)
    {
        int count = 0;
        for (const QJsonValue& entry : server_.journal(QStringLiteral("/messenger/messages/search")))
            if (entry.toObject().value("query").toString() == "q=" + query)
                ++count;
        return count;
    }

    // Lets posted events, timers and paints run for about ms of real time in five rounds. The
    // default 30 gives waits of 6 ms, and 200 gives waits of 40 ms.
    static void settle(int ms = 30)
    {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(ms / 5);
        }
    }

    // Light and dark, English and Russian unless told, when ZORVA_SCREENSHOTS is set.
    void snap(QWidget& widget, const QString& name, const QStringList& languages = {"en", "ru"})
    {
        if (qEnvironmentVariableIsEmpty("ZORVA_SCREENSHOTS"))
            return;
        // The scope and the theme are set on root_, so sheets and dialogs opened over the home
        // change along with it.
        auto* scope = LocalizationScope::of(&root_);
        for (const QString& language : languages) {
            scope->setLocale(language);
            settle();
            for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
                ThemeController::attach(&root_, mode);
                settle(300);
                // One call with the default languages writes four pictures; "home" gives
                // i21_home_en_light.png, i21_home_en_dark.png and the same pair for ru.
                widget.grab().save(QStringLiteral("/tmp/i21_%1_%2_%3.png")
                                       .arg(name, language, mode == ThemeMode::Light ? "light" : "dark"));
            }
        }
        // Back to English, because later steps and tests compare English texts.
        scope->setLocale(QStringLiteral("en"));
        settle();
    }

private slots:
    // Runs once before the first test. The localization scope is a child of root_ and stays for
    // the whole run; English is fixed here because several checks compare visible texts.
    void initTestCase()
    {
        QVERIFY2(server_.start(), qPrintable(server_.errorString()));
        auto* scope = new LocalizationScope(&root_);
        scope->setLocale(QStringLiteral("en"));
        root_.resize(480, 720);
        root_.show();
    }

    // Runs before each test and each data row. The old rig goes before the old fixture is
    // replaced, because it refers to that fixture's boxes. Sign-in is given to the storage first
    // and to the rig once it exists.
    void init()
    {
        server_.reset();
        me_ = server_.demo();
        rig_.reset();
        fx_ = std::make_unique<StorageFixture>();
        fx_->signIn(me_.userId);
        MessengerCacheService::init(fx_->boxes);
        rig_ = std::make_unique<Rig>(server_, *fx_, clock_);
        // Each rig has its own navigator, so root_ is pointed at the new one every time; otherwise
        // routes would go to a recorder that was destroyed with the previous rig.
        Navigator::attach(&root_, &rig_->navigator);
        rig_->signIn(me_.accessToken, me_.refreshToken);
        // Fills the demo account with the conversations the tests name, such as "Anna Smirnova"
        // and "Design team"; loading them gives 8.
        server_.request("POST", "/__test__/messenger/home-demo");
    }

    // The rig is dropped while the server, clock and storage it uses still exist. Homes are locals
    // of the test functions and are gone by this point.
    void cleanup() { rig_.reset(); }

    // Connects the messenger and lets the loads that follow a connection end.
    bool connectMessenger()
    {
        // Qt Test runs private slots that return void and take no arguments, so this helper and
        // idOf() are not taken for tests although they stand in the slots section.
        rig_->bloc->add(ConnectMessenger{me_.userId});
        // Waits for both conditions, since being connected starts a load of its own, and a load
        // still under way would disturb the request counts taken afterwards.
        const bool up =
            QTest::qWaitFor([&] { return rig_->bloc->state().isConnected && !rig_->bloc->state().isLoading; });
        settle(200);
        return up;
    }

    // Finds a conversation by the other user's name for a direct chat or by its own name for a
    // group or channel. The result is empty when nothing matches, which tests use to wait for a
    // chat to appear or disappear.
    QString idOf(const QString& name) const
    {
        for (const ConversationEntity& c : rig_->bloc->conversations())
            if (c.otherUserName == name || c.name == name)
                return c.id;
        return {};
    }

    // The pin and the archive are set in one home and read back by a second one that shares
    // nothing with it but the storage and the loaded conversations.
    void pinsAndArchiveSurviveARestart()
    {
        loadConversations(8);
        const QString p = idOf("Anna Smirnova");
        const QString a = idOf("Boris Petrov");
        QVERIFY(!p.isEmpty() && !a.isEmpty());
        {
            auto home = openHome();
            ConversationsView& view = *home->view();
            view.togglePin(p);
            view.togglePin(a);
            // Archiving a pinned conversation also takes its pin away: after pinning p and a,
            // archiving a leaves {p} pinned and {a} archived.
            view.toggleArchive(a);
            QCOMPARE(view.pinnedIds(), QStringList{p});
            QCOMPARE(view.archivedIds(), QStringList{a});
            // A separate store over the same boxes reads what was really written. The comparison
            // is retried because saving may finish after the toggle returns.
            MessengerPrefsStore store(fx_->boxes, *fx_->owner);
            QTRY_COMPARE(QCoro::waitFor(store.load()), (MessengerPrefs{{p}, {a}}));
        }
        auto home = openHome();
        ConversationsView& view = *home->view();
        const ConversationListModel& model = view.model();
        // The pinned conversation leads the list, and the archived one shows up in the archive
        // row's count instead of as a row of its own.
        QCOMPARE(rowIds(model).value(0), p);
        QVERIFY(!rowIds(model).contains(a));
        const int archiveRow = model.firstRowOf(ConversationListModel::RowKind::Archive);
        QVERIFY(archiveRow >= 0);
        QCOMPARE(model.content().archivedCount, 1);
        // Hidden types never show as rows.
        for (const char* type : {"SAVED", "AI_ANALYST"})
            for (int i = 0; i < model.rowCount(); ++i)
                if (model.kind(i) == ConversationListModel::RowKind::Conversation)
                    QVERIFY(model.conversation(i).type != QLatin1String(type));

        view.toggleArchive(a);
        // Taking a out of the archive brings its row back but not its old pin, and the archive row
        // goes with its last entry.
        QVERIFY(rowIds(model).contains(a));
        QCOMPARE(view.pinnedIds(), QStringList{p});
        QCOMPARE(model.firstRowOf(ConversationListModel::RowKind::Archive), -1);
    }

    // Typing is simulated by setting the text, and the debounce runs on the fake clock, so the
    // exact millisecond of the request can be checked.
    void searchSendsOneRequestAfterTheLastKey()
    {
        loadConversations(8);
        auto home = openHome();
        ConversationsView& view = *home->view();
        server_.clearJournal();

        // One character is below the minimum for a message search, so even 600 ms, well past the
        // 500 ms pause, must send nothing.
        view.setSearchText(QStringLiteral("a"));
        QVERIFY(!view.searchingMessages());
        clock_.advance(std::chrono::milliseconds(600));
        QTest::qWait(50);
        QCOMPARE(searchRequests("a"), 0);

        view.setSearchText(QStringLiteral("a"));
        // The text is trimmed before it is used, so " ab " searches for "ab". This second key
        // restarts the pause, which is then measured from here.
        view.setSearchText(QStringLiteral(" ab "));
        QCOMPARE(view.searchQuery(), QStringLiteral("ab"));
        QVERIFY(view.searchingMessages());
        // At 499 ms nothing may have been sent; the one further millisecond completes the 500 and
        // brings exactly one request. The short real waits give a premature request time to reach
        // the journal.
        clock_.advance(std::chrono::milliseconds(499));
        QTest::qWait(50);
        QCOMPARE(searchRequests("ab"), 0);
        clock_.advance(std::chrono::milliseconds(1));
        QTRY_COMPARE(searchRequests("ab"), 1);
        QTRY_VERIFY(!view.searchingMessages());

        // A hit opens its conversation; the rows of the fixed entries are hidden meanwhile.
        view.setSearchText(QStringLiteral("mock-ups"));
        clock_.advance(ConversationsView::kSearchDebounce);
        QTRY_COMPARE(view.messageResults().size(), qsizetype(1));
        const ConversationListModel& model = view.model();
        // The row lookup returns -1 when no row of that kind exists, which is how the tests check
        // that an entry is hidden.
        QCOMPARE(model.firstRowOf(ConversationListModel::RowKind::Saved), -1);
        const int hit = model.firstRowOf(ConversationListModel::RowKind::SearchResult);
        QVERIFY(hit >= 0);
        // The hit names its conversation and opens the chat at the message.
        const AppLocalizations& t = *AppLocalizations::of(&view);
        const QJsonObject found = view.messageResults().first();
        QCOMPARE(searchHitRow(found, model.searchHitConversation(hit), me_.userId, t).title, "Design team");
        view.activateRow(hit);
        QCOMPARE(rig_->navigator.pushed.value(0), "/dashboard/messenger/" + idOf("Design team"));
        // Makes sure the id is not empty, because the next comparison would also hold between two
        // missing values.
        QVERIFY(!found.value("id").toString().isEmpty());
        QCOMPARE(rig_->navigator.pushedExtras.at(0).toMap().value("highlightMessageId").toString(),
                 found.value("id").toString());

        // One character clears the results and sends nothing.
        view.setSearchText(QStringLiteral("m"));
        // The old hits go at once and without advancing the clock, so clearing does not wait for
        // the debounce.
        QVERIFY(view.messageResults().isEmpty());
        QCOMPARE(model.firstRowOf(ConversationListModel::RowKind::SearchHeader), -1);
    }

    void searchKeepsOnlyTheLatestAnswer_data()
    {
        QTest::addColumn<QString>("older");
        QTest::addColumn<QString>("newer");
        QTest::addColumn<int>("results");
        // The older answer (none) arrives after the newer one (the mock-ups message).
        QTest::newRow("newer query") << QStringLiteral("zq") << QStringLiteral("mock-ups") << 1;
        // A query cut below two characters clears the results; the older answer must not refill them.
        QTest::newRow("cleared query") << QStringLiteral("mock") << QStringLiteral("m") << 0;
    }
    // Two searches overlap so that the older answer comes last. What counts is that an answer is
    // matched to the query it belongs to and not to the order of arrival.
    void searchKeepsOnlyTheLatestAnswer()
    {
        QFETCH(QString, older);
        QFETCH(QString, newer);
        QFETCH(int, results);
        loadConversations(8);
        auto home = openHome();
        ConversationsView& view = *home->view();
        server_.clearJournal();
        constexpr int kLate = 600;
        // Holds back the answer to the older search for 600 ms of real time, while the newer query
        // is answered or cleared in the meantime.
        server_.delay(QStringLiteral("/messenger/messages/search"), kLate, 1);

        view.setSearchText(older);
        clock_.advance(ConversationsView::kSearchDebounce);
        // The older request must have reached the server before the text changes. Otherwise the
        // debounce would drop it, and the delay would fall on the newer request instead.
        QTRY_COMPARE(searchRequests(older), 1);
        view.setSearchText(newer);
        clock_.advance(ConversationsView::kSearchDebounce);
        // Searching ends with the newer query even though the older request is still open:
        // "mock-ups" leaves 1 hit and "m" leaves 0.
        QTRY_VERIFY(!view.searchingMessages());
        QCOMPARE(view.messageResults().size(), qsizetype(results));

        // Long after the older answer came back, the list still shows the newer one.
        QTest::qWait(kLate + 300);
        QVERIFY(!view.searchingMessages());
        QCOMPARE(view.messageResults().size(), qsizetype(results));
        // Checks the contents as well as the count, since a late answer could replace the hits
        // with as many others. With the cleared query there is nothing to go through.
        for (const QJsonObject& hit : view.messageResults())
            QVERIFY(hit.value("content").toString().contains(newer));
    }

    void listFormsFollowTheState()
    {
        // Opened before anything is loaded, so the empty form is seen first and the change to the
        // list comes from the bloc's state.
        auto home = openHome();
        ConversationsView& view = *home->view();
        QCOMPARE(view.form(), ConversationsView::Form::Empty);
        loadConversations(8);
        QCOMPARE(view.form(), ConversationsView::Form::List);
        const ConversationListModel& model = view.model();
        QVERIFY(model.firstRowOf(ConversationListModel::RowKind::Analyst) >= 0);
        QVERIFY(model.firstRowOf(ConversationListModel::RowKind::Saved) >= 0);
        // A filter keeps the fixed entries above the filtered conversations.
        view.setFilter(FilterTab::groups);
        QCOMPARE(rowIds(model), QStringList{idOf("Design team")});
        QVERIFY(model.firstRowOf(ConversationListModel::RowKind::Saved) >= 0);
        // The unread chip shows its number, 11 here, while another filter is chosen, and shows
        // none once it is the chosen filter itself.
        QCOMPARE(view.chipsRow()->chip(FilterTab::unread)->count(), std::optional<int>(11));
        view.setFilter(FilterTab::unread);
        QCOMPARE(view.chipsRow()->chip(FilterTab::unread)->count(), std::nullopt);
    }

    // A message arriving in the newest conversation repaints that row alone, and a state change the
    // list does not show (someone typing) leaves the list untouched.
    void aNewMessageRepaintsItsConversationRowAlone()
    {
        loadConversations(8);
        auto home = openHome();
        // Reads the model through the list widget, so the signals watched below are the ones the
        // visible list receives.
        const auto& model = *qobject_cast<const ConversationListModel*>(home->view()->findChild<QListView*>()->model());
        QString direct, other;
        // Takes the first direct conversation in the list; the sender of the message has to be its
        // other member.
        for (int row = 0; row < model.rowCount() && direct.isEmpty(); ++row)
            if (model.kind(row) == ConversationListModel::RowKind::Conversation
                && model.conversation(row).otherUserId) {
                direct = model.conversation(row).id;
                other = *model.conversation(row).otherUserId;
            }
        QVERIFY(!direct.isEmpty());
        QVERIFY(connectMessenger());
        // Sends one message and waits for both of its effects: the new last message in the bloc
        // and exactly one more request for the list. The server numbers the messages of a burst,
        // so "first" arrives as "first 1".
        auto arrive = [&](const QString& text) {
            // Quiet list reloads keep their spacing.
            clock_.advance(MessengerBloc::kQuietReloadSpacing);
            // Read before sending, because the reload it is compared with may follow at once.
            const int loads = int(server_.journal("/messenger/conversations").size());
            server_.request("POST", "/__test__/messenger/burst",
                            {{"userId", me_.userId},
                             {"conversationId", direct},
                             {"senderId", other},
                             {"count", 1},
                             {"perSecond", 100},
                             {"content", text}});
            QTRY_COMPARE(rig_->bloc->conversations().front().lastMessageContent, std::optional<QString>(text + " 1"));
            QTRY_COMPARE(int(server_.journal("/messenger/conversations").size()), loads + 1);
            settle(100);
        };
        // The first message makes it the newest conversation, which may move it.
        arrive("first");
        // Watching starts after the first message, when the conversation is already on top. From
        // then on a further message changes the row's content but not its place, so a reset would
        // mean needless work.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        rig_->bloc->add(TypingReceived{direct, other, std::nullopt, true, std::nullopt, std::nullopt});
        // A typing notice changes the bloc's state but nothing the list shows, so neither signal
        // may fire.
        QCOMPARE(resets.size(), 0);
        QCOMPARE(changes.size(), 0);
        arrive("second");
        QCOMPARE(resets.size(), 0);
        QVERIFY(!changes.isEmpty());
        for (const QList<QVariant>& change : changes) {
            // The arguments of dataChanged are the first and last index of the changed range; both
            // on the same row means that a single row is repainted.
            QCOMPARE(change.at(0).value<QModelIndex>().row(), model.rowOfConversation(direct));
            QCOMPARE(change.at(1).value<QModelIndex>().row(), model.rowOfConversation(direct));
        }
        QCOMPARE(model.conversation(model.rowOfConversation(direct)).lastMessageContent,
                 std::optional<QString>("second 1"));
    }

    // A home covered by a chat leaves its rows alone while messages arrive, and shows them as
    // they are when it is shown again.
    void aHiddenHomeRebuildsOnlyWhenShownAgain()
    {
        loadConversations(8);
        auto home = openHome();
        const auto& model = *qobject_cast<const ConversationListModel*>(home->view()->findChild<QListView*>()->model());
        // The lowest direct conversation, which the messages bring to the top.
        QString last, other;
        // Runs through the whole list without stopping, so the last direct conversation wins.
        for (const ConversationEntity& c : rig_->bloc->conversations())
            if (c.otherUserId) {
                last = c.id;
                other = *c.otherUserId;
            }
        // The chosen conversation must not be on top already, or its move there could not be seen
        // later.
        QVERIFY(!last.isEmpty() && rowIds(model).first() != last);
        QVERIFY(connectMessenger());
        home->hide();
        // Watching starts after the home is hidden, so signals from opening and connecting do not
        // count.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        clock_.advance(MessengerBloc::kQuietReloadSpacing);
        server_.request("POST", "/__test__/messenger/burst",
                        {{"userId", me_.userId},
                         {"conversationId", last},
                         {"senderId", other},
                         {"count", 3},
                         {"perSecond", 100},
                         {"content", "unseen"}});
        // The bloc itself keeps up while the home is hidden: three messages are sent, and the last
        // one, "unseen 3", is waited for. Only the rows are held back.
        QTRY_COMPARE(rig_->bloc->conversations().front().lastMessageContent, std::optional<QString>("unseen 3"));
        settle(100);
        QCOMPARE(resets.size(), 0);
        QCOMPARE(changes.size(), 0);
        home->show();
        // Showing the home catches up with one rebuild, done before show() returns, however many
        // messages came in meanwhile. No waiting is needed before the rows are compared.
        QCOMPARE(resets.size(), 1);
        QCOMPARE(rowIds(model).first(), last);
        QCOMPARE(model.conversation(model.rowOfConversation(last)).lastMessageContent,
                 std::optional<QString>("unseen 3"));
    }

    // Uses real clicks in the list's viewport, because one row has three targets: the accept
    // button, the reject button and the rest of the row.
    void contactRequestRowsAnswerAndOpenTheSender()
    {
        loadConversations(8);
        // The demo data already holds one request to this user; Zoe's makes two, so one can be
        // accepted and the other rejected.
        const DevServer::Tokens zoe = server_.mintTokens({}, {{"firstName", "Zoe"}, {"username", "zoe_z"}});
        server_.request("POST", "/__test__/contacts/requests", {{"senderId", zoe.userId}, {"receiverId", me_.userId}});
        rig_->requests->add(LoadContactRequests{});
        QTRY_COMPARE(rig_->requests->state().contactRequests.size(), qsizetype(2));

        auto home = openHome();
        ConversationsView& view = *home->view();
        QListView& list = *view.listView();
        const ConversationListModel& model = view.model();
        using Kind = ConversationListModel::RowKind;
        QCOMPARE(rowsOf(model, Kind::ContactRequest), 2);
        QCOMPARE(view.header()->requestsButton()->count(), 2);
        // The badge leads to the requests it counts.
        view.header()->requestsButton()->click();
        QCOMPARE(rig_->navigator.pushed, QStringList{"/dashboard/messenger/contacts?tab=incoming"});
        // Cleared so that the first recorded route below is the one from the tap on the row.
        rig_->navigator.pushed.clear();
        const int first = model.firstRowOf(Kind::ContactRequest);
        // The rows follow the state's order.
        QCOMPARE(model.object(first), rig_->requests->state().contactRequests.first());

        // A tap beside the buttons opens the sender's profile.
        const QRect row = list.visualRect(model.index(first, 0));
        const QString sender = model.object(first).value("senderId").toString();
        // A point 120 pixels from the left edge at mid-height lies on the row's content and away
        // from both buttons.
        clickList(list, QPoint(row.left() + 120, row.center().y()));
        QCOMPARE(rig_->navigator.pushed.value(0), "/dashboard/user/" + sender);

        // The check accepts and the cross rejects; each row leaves at once.
        server_.clearJournal();
        const QString accepted = model.object(first).value("id").toString();
        // The button's place is asked from the delegate with the list's layout direction, so the
        // click lands on it in right-to-left layouts too.
        clickList(list,
                  ConversationTileDelegate::requestButtonRect(row, ConversationTileDelegate::Hit::Accept,
                                                              list.layoutDirection())
                      .center());
        QTRY_COMPARE(rowsOf(model, Kind::ContactRequest), 1);
        QCOMPARE(view.header()->requestsButton()->count(), 1);
        const QString rejected = model.object(model.firstRowOf(Kind::ContactRequest)).value("id").toString();
        // Looked up again, because the remaining request has moved since the first one left the
        // list.
        const QRect second = list.visualRect(model.index(model.firstRowOf(Kind::ContactRequest), 0));
        clickList(list,
                  ConversationTileDelegate::requestButtonRect(second, ConversationTileDelegate::Hit::Reject,
                                                              list.layoutDirection())
                      .center());
        QTRY_COMPARE(rowsOf(model, Kind::ContactRequest), 0);
        QCOMPARE(view.header()->requestsButton()->count(), 0);
        // The rows leave before the server has answered, so the requests are waited for
        // separately. Each decision must arrive once and under its own id.
        QTRY_COMPARE(server_.journal("/messenger/contacts/requests/" + accepted + "/accept").size(), qsizetype(1));
        QTRY_COMPARE(server_.journal("/messenger/contacts/requests/" + rejected + "/reject").size(), qsizetype(1));
        QCOMPARE(server_.journal("/messenger/contacts/requests/" + accepted + "/reject").size(), qsizetype(0));
        // Still the single route from the earlier tap: clicking a button must not open the
        // sender's profile as well.
        QCOMPARE(rig_->navigator.pushed.size(), qsizetype(1));

        view.header()->requestsButton()->click();
        // With no requests left, the button opens the contacts page without the incoming tab.
        QCOMPARE(rig_->navigator.pushed.last(), QStringLiteral("/dashboard/messenger/contacts"));
    }

    // Request rows belong to the unfiltered, unsearched list. The personal filter and a search
    // text each hide them on their own, which is why the filter goes back to "all" before the
    // search is tried.
    void contactRequestRowsOnlyWithAllAndNoSearch()
    {
        loadConversations(8);
        rig_->requests->add(LoadContactRequests{});
        QTRY_COMPARE(rig_->requests->state().contactRequests.size(), qsizetype(1));
        auto home = openHome();
        ConversationsView& view = *home->view();
        using Kind = ConversationListModel::RowKind;
        QCOMPARE(rowsOf(view.model(), Kind::ContactRequest), 1);
        view.setFilter(FilterTab::personal);
        QCOMPARE(rowsOf(view.model(), Kind::ContactRequest), 0);
        view.setFilter(FilterTab::all);
        view.setSearchText(QStringLiteral("an"));
        QCOMPARE(rowsOf(view.model(), Kind::ContactRequest), 0);
        // The button keeps counting whatever the list shows.
        QCOMPARE(view.header()->requestsButton()->count(), 1);
    }

    // Checks that painting starts the downloads without waiting for them, and that the result
    // reaches the screen. The pictures are judged by pixels because the model does not show what
    // was drawn.
    void avatarPicturesArriveWithoutHoldingThePaint()
    {
        PlainDownloader downloader;
        // Declared before the home so that it outlives it; the services hold a plain pointer to
        // this cache.
        ImageCache images(downloader);
        rig_->services.images = &images;
        loadConversations(8);
        rig_->requests->add(LoadContactRequests{});
        QTRY_COMPARE(rig_->requests->state().contactRequests.size(), qsizetype(1));
        auto home = openHome();
        ConversationsView& view = *home->view();
        QListView& list = *view.listView();
        const ConversationListModel& model = view.model();
        // Gives the picture address of a direct chat's other member, or an empty text when there
        // is none.
        const auto urlOf = [&](const QString& name) {
            const int row = model.rowOfConversation(idOf(name));
            return model.conversation(row).otherUserAvatar.value_or(QString());
        };
        const QString anna = urlOf("Anna Smirnova");
        const QString broken = urlOf("Vera Ivanova");
        const QString dmitry = rig_->requests->state().contactRequests.first().value("senderAvatar").toString();
        QVERIFY(anna.startsWith("http://") && broken.startsWith("http://") && dmitry.startsWith("http://"));

        // The first paint asks for the pictures and shows letters meanwhile.
        list.viewport()->grab();
        // After the first paint the picture is either on its way or, with a quick server, already
        // there; both are fine.
        QVERIFY(images.isLoading(anna) || !images.peek(anna).isNull());
        QTRY_VERIFY(!images.peek(anna).isNull());
        QTRY_VERIFY(!images.peek(dmitry).isNull());
        // This address is one the server does not answer with a usable picture. The failure is
        // remembered, and the delegate then returns a null picture for it.
        QTRY_VERIFY(images.hasFailed(broken));
        QVERIFY(view.delegate()->avatarPicture(broken, 1.0).isNull());
        // A picture that cannot be loaded leaves the white letter in its circle, not an empty one.
        {
            const QImage shot = list.viewport()->grab().toImage();
            const QRect row = list.visualRect(model.index(model.rowOfConversation(idOf("Vera Ivanova")), 0));
            // A 24 by 24 square in the middle of the avatar: it runs from 24 to 47 pixels right of
            // the row's edge, around the avatar's centre at 36. The letter is drawn there, so more
            // than 10 nearly white pixels are expected among its 576.
            const QRect circle(row.left() + 12 + 12, row.center().y() - 12, 24, 24);
            int white = 0;
            for (int y = circle.top(); y <= circle.bottom(); ++y)
                for (int x = circle.left(); x <= circle.right(); ++x)
                    white += shot.pixelColor(x, y).lightness() > 240 ? 1 : 0;
            QVERIFY2(white > 10, qPrintable(QString::number(white)));
        }

        // The picture fills the avatar's circle.
        const QImage shot = list.viewport()->grab().toImage();
        const QRect row = list.visualRect(model.index(model.rowOfConversation(idOf("Anna Smirnova")), 0));
        // 12 pixels of margin and half of a 48-pixel avatar put the centre 36 pixels into the row.
        const QPoint centre(row.left() + 12 + 24, row.center().y());
        const QImage source = images.peek(anna);
        const QColor expected = source.pixelColor(source.width() / 2, source.height() / 2);
        // The centre of the painted circle is compared with the centre of the source. Each colour
        // channel may differ by up to 15, since scaling changes pixels slightly.
        const QColor painted = shot.pixelColor(centre);
        QVERIFY2(std::abs(painted.red() - expected.red()) < 16 && std::abs(painted.green() - expected.green()) < 16
                     && std::abs(painted.blue() - expected.blue()) < 16,
                 qPrintable(painted.name() + " vs " + expected.name()));
    }

    // Unread pills pulse a few steps a second on the view's clock while the home can be seen; a
    // step repaints the pills alone, and what it leaves on screen is what a whole repaint draws.
    // Hidden (a page or a chat over it) or minimised, nothing repaints.
    void pulseRepaintsThePillsAloneWhileSeen()
    {
        loadConversations(8);
        auto home = openHome();
        ConversationsView& view = *home->view();
        QListView& list = *view.listView();
        const ConversationListModel& model = view.model();
        // The areas that may be repainted are taken from the delegate itself, one for each visible
        // pulsing row.
        std::vector<QRect> pills;
        for (int row = 0; row < model.rowCount(); ++row)
            if (view.delegate()->pulses(model, row))
                pills.push_back(view.delegate()->pulseArea(model, row, list.visualRect(model.index(row, 0))));
        QVERIFY(pills.size() >= 2);
        // Records the region of each paint event of the viewport. Returning false lets the event
        // go on, so the list still paints as usual.
        struct Paints : QObject {
            QList<QRegion> regions;
            bool eventFilter(QObject*, QEvent* event) override
            {
                if (event->type() == QEvent::Paint)
                    regions << static_cast<QPaintEvent*>(event)->region();
                return false;
            }
        } paints;
        list.viewport()->installEventFilter(&paints);
        // Steps the fake clock by 50 ms and handles events after each step, so timers and their
        // repaints happen one by one instead of being merged; 1000 ms makes 20 steps. Earlier
        // records are cleared first, so a check sees the latest run alone.
        auto pulseFor = [&](int ms) {
            paints.regions.clear();
            for (int t = 0; t < ms; t += 50) {
                clock_.advance(std::chrono::milliseconds(50));
                QCoreApplication::processEvents();
            }
            settle();
        };

        // Lets the repaints left over from opening pass; the next call clears them from the
        // record.
        pulseFor(300);
        pulseFor(1000);
        QVERIFY(paints.regions.size() >= 3);
        // A region may consist of several rectangles when more than one pill is painted at once,
        // so each rectangle is checked against the pills on its own.
        for (const QRegion& region : paints.regions)
            for (const QRect& r : region)
                QVERIFY2(std::any_of(pills.begin(), pills.end(), [&](const QRect& p) { return p.contains(r); }),
                         qPrintable(QStringLiteral("repainted outside a pill: %1,%2 %3x%4")
                                        .arg(r.x())
                                        .arg(r.y())
                                        .arg(r.width())
                                        .arg(r.height())));
        // What the steps left equals a whole repaint at the same strength.
        QScreen* screen = root_.screen();
        const QRect area(list.viewport()->mapTo(&root_, QPoint(0, 0)), list.viewport()->size());
        // Taken from the window on screen, because grabbing the widget would paint it afresh and
        // hide what the partial repaints left behind.
        const QImage stepped = screen->grabWindow(root_.winId()).toImage().copy(area);
        QCOMPARE(stepped.size(), area.size());
        // The clock stands still between the two pictures, so the pulse has the same strength in
        // both and any difference comes from the partial painting.
        root_.repaint();
        QCOMPARE(stepped, screen->grabWindow(root_.winId()).toImage().copy(area));

        // A page over the home, then a minimised window: no pulse.
        auto* page = new QWidget;
        // The screen takes the page over when it is pushed and deletes it when it is popped, so
        // the test does not free it.
        emit view.pageRequested(page);
        QTRY_VERIFY(!view.isVisible());
        pulseFor(1000);
        QCOMPARE(paints.regions.size(), 0);
        emit view.pageClosed();
        QTRY_VERIFY(view.isVisible());
        pulseFor(500);
        QVERIFY(!paints.regions.isEmpty());
        root_.setWindowState(Qt::WindowMinimized);
        // A minimised window still counts as visible to its child widgets in Qt, so the window's
        // state is waited for here instead of the view's visibility.
        QTRY_VERIFY(root_.isMinimized());
        pulseFor(1000);
        QCOMPARE(paints.regions.size(), 0);
        root_.setWindowState(Qt::WindowNoState);
        QTRY_VERIFY(!root_.isMinimized());
        pulseFor(500);
        QVERIFY(!paints.regions.isEmpty());

        // Left alone, the pulse comes to rest after a few cycles with the pills drawn plain, and
        // nothing repaints; seen again, it pulses again.
        pulseFor(conversations_metrics::kPulseRestMs + 2 * conversations_metrics::kPulsePeriodMs);
        // The run before this one carried the pulse past its resting time. This one covers three
        // more periods with a cleared record, so zero paints means that it has really stopped.
        pulseFor(3 * conversations_metrics::kPulsePeriodMs);
        QCOMPARE(paints.regions.size(), 0);
        QCOMPARE(view.delegate()->pulse(), 0.0);
        // Covering and uncovering the home is enough to start the pulse again after it came to
        // rest.
        emit view.pageRequested(new QWidget);
        QTRY_VERIFY(!view.isVisible());
        emit view.pageClosed();
        QTRY_VERIFY(view.isVisible());
        pulseFor(1000);
        QVERIFY(!paints.regions.isEmpty());
    }

    void headerFloatsAwayAndSnapsBackOnScrollBack()
    {
        loadConversations(8);
        auto home = openHome();
        // A low window makes the 8 conversations longer than the view, leaving more than 300
        // pixels to scroll.
        home->resize(480, 320);
        ConversationsView& view = *home->view();
        QScrollBar& bar = *view.listView()->verticalScrollBar();
        QTRY_VERIFY(bar.maximum() > 300);
        const int far = bar.maximum();
        QCOMPARE(view.headerHiddenBy(), 0);

        // A short scroll moves the header with the list; a long one takes it away.
        bar.setValue(30);
        // The header moves one to one with a short scroll: 30 pixels down hide 30 pixels of it.
        QTRY_COMPARE(view.headerHiddenBy(), 30);
        bar.setValue(far);
        // The hidden part stops at the header's own height however far the list goes, and the
        // chips row ends up above the top edge.
        QTRY_COMPARE(view.headerHiddenBy(), view.header()->height());
        QVERIFY(view.chipsRow()->geometry().bottom() < 0);

        // Any scroll back brings it in whole, over the list.
        bar.setValue(far - 10);
        // 10 pixels back are enough to show the whole header. It now lies over rows instead of
        // above them, hence the raised look.
        QTRY_COMPARE(view.headerHiddenBy(), 0);
        QVERIFY(view.header()->isRaised());

        // A rebuild keeps the place and the header.
        view.togglePin(idOf("Gleb Orlov"));
        // Pinning reorders and rebuilds the rows, yet neither the scroll position nor the header
        // may jump.
        QCOMPARE(bar.value(), far - 10);
        QCOMPARE(view.headerHiddenBy(), 0);

        bar.setValue(0);
        QTRY_COMPARE(view.headerHiddenBy(), 0);
        // At the very top nothing lies under the header any more, so it is flat again with the
        // chips row directly below it.
        QVERIFY(!view.header()->isRaised());
        QCOMPARE(view.chipsRow()->y(), view.header()->height());
    }

    void savedTileOpensFromTheCacheAfterTheFirstTap()
    {
        loadConversations(8);
        auto home = openHome();
        ConversationsView& view = *home->view();
        const int saved = view.model().firstRowOf(ConversationListModel::RowKind::Saved);
        server_.clearJournal();
        view.activateRow(saved);
        // A second tap while the first is still waiting for the server must not ask again or
        // navigate twice.
        view.activateRow(saved);
        QTRY_COMPARE(rig_->navigator.gone.size(), qsizetype(1));
        QCOMPARE(server_.journal(QStringLiteral("/messenger/saved")).size(), qsizetype(1));
        // The id the server gave is stored by the first tap, and the route has to be built from
        // that same id.
        const QString id = QCoro::waitFor(rig_->savedIds.read()).value_or(QString());
        QCOMPARE(rig_->navigator.gone.first(), "/dashboard/messenger/" + id);

        server_.clearJournal();
        view.activateRow(saved);
        // Once the first opening has finished, a new tap is accepted and leads to the same chat.
        QTRY_COMPARE(rig_->navigator.gone.size(), qsizetype(2));
        QCOMPARE(rig_->navigator.gone.last(), "/dashboard/messenger/" + id);
    }

    // A bot tile asks the server for its own chat, once, and opens that chat; opening it again
    // (after leaving it) does the same.
    void botTilesOpenTheirOwnChatWithOneRequest_data()
    {
        QTest::addColumn<ConversationListModel::RowKind>("kind");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("otherPath");
        // Each row names the path its tile must use and the other bot's path, which must stay
        // unused.
        QTest::newRow("analyst") << ConversationListModel::RowKind::Analyst << "/messenger/ai-analyst"
                                 << "/informer-bot";
        QTest::newRow("informer") << ConversationListModel::RowKind::Informer << "/informer-bot"
                                  << "/messenger/ai-analyst";
    }

    void botTilesOpenTheirOwnChatWithOneRequest()
    {
        QFETCH(ConversationListModel::RowKind, kind);
        QFETCH(QString, path);
        QFETCH(QString, otherPath);
        // The informer tile shows once the profile offers that bot.
        server_.request("POST", "/__test__/profile", {{"userId", me_.userId}, {"informer", true}});
        // The repository wants shared ownership, but the data source belongs to the rig. A shared
        // pointer with an empty owner points at it without ever deleting it.
        auto profiles = std::make_shared<ProfileRepositoryImpl>(
            std::shared_ptr<ProfileRemoteDataSource>(std::shared_ptr<ProfileRemoteDataSource>(), &rig_->profileSource),
            rig_->profileCache);
        ProfileBloc profile(profiles);
        profile.add(ProfileLoadRequested{});
        QTRY_VERIFY(std::holds_alternative<ProfileLoaded>(profile.state()));
        // Set before the home opens, so that the home's copy of the services has it. The bloc is a
        // local declared before the home and so outlives it.
        rig_->services.profile = &profile;
        loadConversations(8);
        auto home = openHome();
        ConversationsView& view = *home->view();
        const QList<QPair<QByteArray, QByteArray>> auth{{"Authorization", "Bearer " + me_.accessToken.toUtf8()}};
        // Asking the server directly gives the id to expect: the path returns the same chat on
        // each call, so the tile has to lead there too.
        const QString id = server_.request("POST", path, {}, auth).json().value("conversationId").toString();
        QVERIFY(!id.isEmpty());
        // The route count grows with each opening, while the journal is cleared before each tap.
        // One request per opening is therefore checked separately for the first and second time.
        for (int opening = 1; opening <= 2; ++opening) {
            const int row = view.model().firstRowOf(kind);
            QVERIFY(row >= 0);
            server_.clearJournal();
            view.activateRow(row);
            QTRY_COMPARE(rig_->navigator.pushed.size(), qsizetype(opening));
            settle(100);
            QCOMPARE(rig_->navigator.pushed.last(), "/dashboard/messenger/" + id);
            QCOMPARE(server_.journal(path).size(), qsizetype(1));
            QCOMPARE(server_.journal(otherPath).size(), qsizetype(0));
        }
        home.reset();
    }

    // Walks the home through its visible states and saves pictures of them. It is skipped unless
    // ZORVA_SCREENSHOTS is set, and its waits are there to let animations and downloads finish.
    void screenshots()
    {
        if (qEnvironmentVariableIsEmpty("ZORVA_SCREENSHOTS"))
            QSKIP("screenshots only");
        // Drops the recording hooks so that real sheets and dialogs open; the pictures need them,
        // and so does closing them through BottomSheet::of().
        rig_->services.sheets = {};
        PlainDownloader downloader;
        ImageCache images(downloader);
        rig_->services.images = &images;
        loadConversations(8);
        rig_->requests->add(LoadContactRequests{});
        QTRY_COMPARE(rig_->requests->state().contactRequests.size(), qsizetype(1));
        auto home = openHome();
        root_.resize(520, 860);
        home->resize(520, 860);
        ConversationsView& view = *home->view();
        view.togglePin(idOf("Design team"));
        view.listView()->viewport()->grab();
        QTRY_VERIFY(images.hasFailed(rig_->bloc->conversations().front().otherUserAvatar.value_or("x"))
                    || !images.peek(rig_->bloc->conversations().front().otherUserAvatar.value_or("x")).isNull());
        settle(300);
        snap(*home, "home");
        home->resize(520, 520);
        QScrollBar& scroll = *view.listView()->verticalScrollBar();
        scroll.setValue(scroll.maximum());
        settle(300);
        // Going back 40 pixels from the end brings the header in again, so the picture shows it
        // raised over the rows.
        scroll.setValue(scroll.maximum() - 40);
        settle(400);
        snap(*home, "scrolled");
        view.listView()->verticalScrollBar()->setValue(0);
        home->resize(520, 860);
        settle(300);
        const int anna = view.model().rowOfConversation(idOf("Anna Smirnova"));
        // Puts the row in the middle of a swipe without a mouse: 150 pixels one way shows the pin
        // side and -150 the archive side. Row -1 ends it.
        view.delegate()->setSwipe(anna, 150);
        snap(*home, "swipe_pin");
        view.delegate()->setSwipe(anna, -150);
        snap(*home, "swipe_archive");
        view.delegate()->setSwipe(-1, 0);
        view.showConversationActions(idOf("Anna Smirnova"));
        settle(400);
        snap(root_, "actions");
        // The sheet is found through its content under root_. It is closed and given time to go,
        // so that it does not show in the next picture.
        BottomSheet::of(root_.findChild<ConversationActionsSheet*>())->close();
        settle(400);
        view.showNewChatSheet();
        settle(400);
        snap(root_, "new_chat");
        BottomSheet::of(root_.findChild<NewChatSheet*>())->close();
        settle(400);
        view.showCreateChannel();
        settle(400);
        snap(root_, "channel");
        BottomSheet::of(root_.findChild<CreateChannelForm*>())->close();
        settle(400);
        view.confirmDeleteChat(idOf("Anna Smirnova"));
        settle(400);
        snap(root_, "delete");
        // Escape goes to the focused widget, or to root_ when nothing has the focus, and closes
        // the delete question without confirming it.
        QTest::keyClick(root_.focusWidget() ? root_.focusWidget() : &root_, Qt::Key_Escape);
        settle(400);
        view.setSearchText(QStringLiteral("mock"));
        clock_.advance(ConversationsView::kSearchDebounce);
        QTRY_COMPARE(view.messageResults().size(), qsizetype(1));
        snap(*home, "search");
        // Hits of several kinds, a shared contact among them, under the names of their chats.
        view.setSearchText(QStringLiteral("re"));
        clock_.advance(ConversationsView::kSearchDebounce);
        QTRY_VERIFY(view.messageResults().size() >= 3);
        // Arabic is included to show the hits in a right-to-left layout.
        snap(*home, "search_hits", {"en", "ar"});
        view.setSearchText(QStringLiteral("gleb"));
        clock_.advance(ConversationsView::kSearchDebounce);
        QTRY_COMPARE(view.messageResults().size(), qsizetype(1));
        snap(*home, "search_contact", {"en", "ar"});
        view.setSearchText(QString());
        view.setFilter(FilterTab::unread);
        snap(*home, "unread");
        view.setFilter(FilterTab::all);
        view.toggleArchive(idOf("Vera Ivanova"));
        view.openArchive();
        settle();
        snap(*home, "archive");
        home->popPage();
        server_.request("POST", "/__test__/profile", {{"userId", me_.userId}, {"username", QJsonValue::Null}});
        // The check after the first frame ran while the account still had a name, so it is started
        // by hand after the name was removed.
        home->checkUsername();
        QTRY_VERIFY(home->usernamePrompt() != nullptr);
        settle(400);
        snap(root_, "prompt");
        // Two characters are fewer than the three required, so saving shows the error text for the
        // last picture.
        home->usernamePrompt()->field()->setText("ab");
        home->usernamePrompt()->save();
        snap(root_, "prompt_error");
    }

    void newChatSheetListsDirectChatsAndCreatesChannels()
    {
        loadConversations(8);
        auto home = openHome();
        ConversationsView& view = *home->view();
        // One direct chat is archived first, to show that the sheet still offers it.
        view.toggleArchive(idOf("Vera Ivanova"));
        view.newChatButton()->click();
        auto* sheet = qobject_cast<NewChatSheet*>(rig_->sheet.data());
        QVERIFY(sheet);
        // Every direct chat, the archived one included.
        QCOMPARE(sheet->contactCount(), 4);
        QCOMPARE(rig_->sheetOptions.initialHeight, 0.60);
        sheet->chooseContact(0);
        // Choosing a contact closes the sheet and opens that person's chat.
        QCOMPARE(rig_->closes, 1);
        QVERIFY(rig_->navigator.pushed.last().startsWith("/dashboard/messenger/"));

        view.showNewChatSheet();
        sheet = qobject_cast<NewChatSheet*>(rig_->sheet.data());
        emit sheet->entryChosen(NewChatSheet::Entry::CreateChannel);
        auto* form = qobject_cast<CreateChannelForm*>(rig_->sheet.data());
        QVERIFY(form);
        server_.clearJournal();
        form->setName(QStringLiteral("   "));
        // A name of blanks must not create anything. The form stays usable, and the journal later
        // holds just the request for the real name.
        form->create();
        QCOMPARE(rig_->closes, 2);
        form->setName(QStringLiteral(" Book club "));
        form->create();
        QCOMPARE(rig_->closes, 3);
        QTRY_COMPARE(server_.journal(QStringLiteral("/messenger/channels")).size(), qsizetype(1));
        const QJsonObject body =
            server_.journal(QStringLiteral("/messenger/channels")).first().toObject().value("body").toObject();
        // The name is sent without its outer blanks, and an untouched description goes out as an
        // empty text instead of being left out.
        QCOMPARE(body, (QJsonObject{{"name", "Book club"}, {"description", ""}}));
        QTRY_VERIFY(!idOf("Book club").isEmpty());
        // The new channel opens at once.
        QTRY_COMPARE(rig_->navigator.pushed.last(), "/dashboard/messenger/" + idOf("Book club"));
        const qsizetype pushedBeforeFailure = rig_->navigator.pushed.size();

        // The next answer of the channels path is a scripted 500, which plays a server failure
        // without touching the data.
        server_.scriptAnswers(QStringLiteral("/messenger/channels"), {{500, QJsonObject{}, false, {}}});
        view.showCreateChannel();
        form = qobject_cast<CreateChannelForm*>(rig_->sheet.data());
        form->setName(QStringLiteral("Second"));
        form->create();
        QTRY_VERIFY(TransientBar::current(&view) != nullptr);
        QCOMPARE(TransientBar::current(&view)->text(), QStringLiteral("Failed to create channel"));
        // After the failure the message is shown and no route is added, so the user stays on the
        // list.
        QCOMPARE(rig_->navigator.pushed.size(), pushedBeforeFailure);
    }

    // The sheet's rows depend on the state when it is opened, so it is opened again after each
    // change instead of reusing the old one.
    void actionsSheetFollowsThePreferences()
    {
        loadConversations(8);
        auto home = openHome();
        ConversationsView& view = *home->view();
        const QString id = idOf("Anna Smirnova");
        view.showConversationActions(id);
        auto* sheet = qobject_cast<ConversationActionsSheet*>(rig_->sheet.data());
        QVERIFY(sheet);
        QCOMPARE(sheet->rows().size(), qsizetype(3));
        emit sheet->chosen(ConversationActionsSheet::Action::TogglePin);
        QCOMPARE(view.pinnedIds(), QStringList{id});

        view.showConversationActions(id);
        sheet = qobject_cast<ConversationActionsSheet*>(rig_->sheet.data());
        emit sheet->chosen(ConversationActionsSheet::Action::ToggleArchive);
        QCOMPARE(view.archivedIds(), QStringList{id});
        // Archiving through the sheet follows the same rule as the direct toggle: the pin goes
        // away.
        QVERIFY(view.pinnedIds().isEmpty());

        // An archived conversation has no pin row.
        view.showConversationActions(id);
        sheet = qobject_cast<ConversationActionsSheet*>(rig_->sheet.data());
        QCOMPARE(sheet->rows().size(), qsizetype(2));
        emit sheet->chosen(ConversationActionsSheet::Action::Delete);
        // At this point the question has only been recorded; nothing is deleted until the kept
        // callback runs.
        QCOMPARE(rig_->confirmText, QStringLiteral("Delete chat with Anna Smirnova? This cannot be undone."));
        QVERIFY(rig_->confirmed);

        // Confirming deletes it on the server; the reloaded list no longer has it, and the
        // preferences are left alone.
        server_.clearJournal();
        rig_->confirmed();
        QTRY_COMPARE(server_.journal("/messenger/conversations/" + id).size(), qsizetype(1));
        QCOMPARE(server_.journal("/messenger/conversations/" + id).first().toObject().value("method").toString(),
                 QStringLiteral("DELETE"));
        // The lookup goes through the bloc's list, so this waits for the reload after the deletion
        // and not merely for the server's answer.
        QTRY_VERIFY(idOf("Anna Smirnova").isEmpty());
        QCOMPARE(view.archivedIds(), QStringList{id});
    }

    void archivePageUnarchivesAndLeaves()
    {
        loadConversations(8);
        auto home = openHome();
        ConversationsView& view = *home->view();
        const QString a = idOf("Boris Petrov");
        view.togglePin(a);
        view.toggleArchive(a);
        // An id without a conversation behind it, as remains after a chat was deleted elsewhere.
        // It counts in the archive but has no row.
        view.toggleArchive(QStringLiteral("gone-conversation"));
        view.activateRow(view.model().firstRowOf(ConversationListModel::RowKind::Archive));
        auto* page = qobject_cast<ArchivedChatsScreen*>(home->topPage());
        QVERIFY(page);
        // The title counts stored ids and the rows show known conversations: two ids, one row.
        QCOMPARE(page->title(), QStringLiteral("Archive (2)"));
        QCOMPARE(rowIds(page->model()), QStringList{a});
        page->unarchive(a);
        QCOMPARE(page->title(), QStringLiteral("Archive (1)"));
        QCOMPARE(rowIds(page->model()), QStringList{});
        // The page stays open with no rows left, because the unknown id is still archived. Leaving
        // depends on the ids and not on the rows.
        QVERIFY(home->topPage() == page);
        QVERIFY(!view.pinnedIds().contains(a));
        page->unarchive(QStringLiteral("gone-conversation"));
        // Removing the last id closes the page by itself; this is retried because the closing may
        // come a little later.
        QTRY_VERIFY(home->topPage() == nullptr);
        QCOMPARE(view.model().firstRowOf(ConversationListModel::RowKind::Archive), -1);
    }

    // A name of blanks counts as missing, so the check after the first frame opens the prompt here
    // without being called.
    void userNamePromptCannotBeDismissed()
    {
        server_.request("POST", "/__test__/profile", {{"userId", me_.userId}, {"username", "   "}});
        auto home = openHome();
        QTRY_VERIFY(home->usernamePrompt() != nullptr);
        // The prompt opens a real bottom sheet and does not go through the rig's sheet hooks, so
        // clicks and keys can be tried on it.
        auto* sheet = BottomSheet::of(home->usernamePrompt());
        QVERIFY(sheet);
        QWidget* layer = sheet;
        QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(5, 5));
        QTest::keyClick(layer, Qt::Key_Escape);
        QTest::keyClick(home->usernamePrompt()->field(), Qt::Key_Escape);
        // Gives a wrongly accepted close time to happen before the prompt is checked.
        QTest::qWait(20);
        QVERIFY(home->usernamePrompt() != nullptr);
        QVERIFY(layer->isVisible());

        home->usernamePrompt()->field()->setText(QStringLiteral("demo_2"));
        home->usernamePrompt()->save();
        // Saving a valid name closes the sheet. The screen's guarded pointer turns null when the
        // prompt is destroyed, so this waits for the widget to be really gone.
        QTRY_VERIFY(home->usernamePrompt() == nullptr);
    }

    void userNamePromptValidatesAndSaves()
    {
        // A second account takes this name in advance, so that the attempt to use it below is
        // refused as taken.
        server_.mintTokens({}, {{"username", "new_name"}});
        server_.request("POST", "/__test__/profile", {{"userId", me_.userId}, {"username", QJsonValue::Null}});
        // Besides its answer, the check leaves the profile in the cache. The cached copy matters
        // at the end, where the saved name is read from it.
        QVERIFY(QCoro::waitFor(userNameMissing(&rig_->profileSource, &rig_->profileCache)));
        QVERIFY(rig_->profileCache.getProfile().has_value());

        UsernamePrompt prompt(&rig_->profileSource, &rig_->profileCache, &root_);
        prompt.show();
        QSignalSpy saved(&prompt, &UsernamePrompt::saved);
        // The field refuses characters outside letters, digits and underscore while typing, so
        // "a-b. " leaves "ab".
        QTest::keyClicks(prompt.field(), QStringLiteral("a-b. "));
        QCOMPARE(prompt.field()->text(), QStringLiteral("ab"));
        server_.clearJournal();
        prompt.save();
        // A name that is too short is refused on the spot: the error appears and no request
        // reaches the server.
        QCOMPARE(prompt.errorText(), std::optional<QString>("3–30 characters: letters, digits, _"));
        QCOMPARE(server_.journal(QStringLiteral("/profile/username")).size(), qsizetype(0));
        // Typing on removes the old error at once, without waiting for another save.
        QTest::keyClick(prompt.field(), Qt::Key_C);
        QCOMPARE(prompt.errorText(), std::nullopt);

        prompt.field()->setText(QStringLiteral("new_name"));
        prompt.save();
        // The saving state is set before save() returns, so the prompt already shows that it is
        // busy while the request is under way.
        QVERIFY(prompt.isSaving());
        QTRY_COMPARE(prompt.errorText(), std::optional<QString>("Nickname already taken"));
        QVERIFY(!prompt.isSaving());

        // The message contains "409" but the status is 500. The prompt has to go by the status, so
        // this must give the general error and not the one for a taken name.
        server_.scriptAnswers(QStringLiteral("/profile/username"),
                              {{500, QJsonObject{{"message", "boom 409"}}, false, {}}});
        prompt.field()->setText(QStringLiteral("free_name"));
        prompt.save();
        QTRY_COMPARE(prompt.errorText(), std::optional<QString>("Save error"));

        // The scripted failure is used up, so the same name goes through now. The signal must have
        // come once in total, which shows that the failed attempts did not send it.
        prompt.save();
        QTRY_COMPARE(saved.size(), 1);
        // The cached profile gets the new name along with the server, so the next check no longer
        // finds it missing.
        QCOMPARE(rig_->profileCache.getProfile()->value("username").toString(), QStringLiteral("free_name"));
        QVERIFY(!QCoro::waitFor(userNameMissing(&rig_->profileSource, &rig_->profileCache)));
    }
};

QTEST_MAIN(ConversationsScreenTest)
#include "conversations_screen_test.moc"
