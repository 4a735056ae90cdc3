// The whole chat room as the route builds it (screen, header, list, composer and actions) against
// the dev server, driven through its widgets.

#include "app/core/files/plain_downloader.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/testing/recording_navigator.h"
#include "app/core/theme/empty_state_view.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/utils/instant.h"
#include "app/core/widgets/confirmation_dialog.h"
#include "app/features/chat_room/presentation/chat_composer/input_bar.h"
#include "app/features/chat_room/presentation/chat_composer/preview_bars.h"
#include "app/features/chat_room/presentation/chat_header/chat_app_bar.h"
#include "app/features/chat_room/presentation/chat_room/chat_list_view.h"
#include "app/features/chat_room/presentation/chat_room/chat_messages_model.h"
#include "app/features/chat_room/presentation/chat_room/message_bubble_delegate.h"
#include "app/features/chat_room/presentation/chat_room_parts/chat_room_parts.h"
#include "app/features/chat_room/presentation/message_actions/delete_message_sheet.h"
#include "app/features/chat_room/presentation/screens/chat_room_screen.h"
#include "app/features/chat_room/presentation/widgets/chat_transport_badge.h"
#include "app/features/messenger/data/message_draft_service.h"
#include "app/features/messenger/presentation/chat_kit/glyph_button.h"
#include "app/features/messenger/presentation/chat_kit/sheet_row.h"
#include "app/features/messenger/testing/messenger_rig.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"
#include "engine/plugins/file_dialogs/file_dialogs_plugin.h"

#include <QAbstractButton>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using namespace zorva;
using namespace zorva::testing;
using namespace std::chrono_literals;

namespace {

// The system's save dialog, answering with a fixed path.
struct SaveDialog final : engine::FileDialogsPlugin {
    // Set by a test before it triggers a save. The dialog answers at once, so a path set after the
    // tap comes too late.
    QString path;
    QStringList offered;
    void openFiles(const engine::FileDialogOptions&, std::function<void(QStringList)> done) override { done({}); }
    // Calls done before returning, so what the room does with the chosen path starts inside its
    // own saveFile call. openFiles and chooseDirectory answer with an empty list, the same as
    // choosing nothing.
    void saveFile(const engine::FileDialogOptions& options, std::function<void(QStringList)> done) override
    {
        // The dialog double is a member of the test object and init() does not empty this list, so
        // names pile up over the whole run. A second test that saves has to clear it first, or
        // comparisons of the whole list will see both names.
        offered << options.suggestedName;
        done({path});
    }
    void chooseDirectory(const engine::FileDialogOptions&, std::function<void(QStringList)> done) override { done({}); }
};

// The mesh as its services would report it.
struct ScriptedMesh final : MeshStatusBloc {
    // Opens emitState to the tests. The badge test compares the header on the very next line, so
    // listeners have to be told before report() returns.
    void report(MeshStatus status) { emitState(std::move(status)); }
};

// Header names compare without regard to case, since HTTP treats them so and the journal may hold
// either spelling. An absent header gives an empty string, which is how the save test states that
// no Authorization was sent.
QString headerOf(const QJsonObject& entry, const QString& name)
{
    const QJsonObject headers = entry.value("headers").toObject();
    for (auto it = headers.begin(); it != headers.end(); ++it)
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.value().toString();
    return {};
}

}  // namespace

// Runs each test against one server process that is wiped between tests. initTestCase() starts the
// server and the box store once; init() signs a fresh rig in before every test and data row; the
// test seeds data, asks the bloc to connect and load, and calls open() to build the room;
// cleanup() takes it down. Checks read three places: the widgets, the bloc's state, and the
// server's journal of what really arrived. Waits use the QTRY macros because answers come through
// the event loop.
class ChatRoomAssembledTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Shared by all the tests, because the message cache is bound to it once in initTestCase(). It
    // is declared after dir_, so it is destroyed before the temporary directory its files live in
    // is removed.
    BoxStore boxes_;
    DevServer server_;
    FakeClock clock_;
    // Tokens and id of the signed-in user, taken again after every server reset. Seeds use userId
    // as a member or sender, and requests made on the user's behalf use accessToken.
    DevServer::Tokens me_;
    // Holds the bloc, the socket source, the repository and the cache of one test. The room refers
    // to these parts directly, so the rig has to outlive host_.
    std::unique_ptr<MessengerRig> rig_;
    std::unique_ptr<MessageDraftService> drafts_;
    PlainDownloader downloader_;
    SaveDialog dialog_;
    ScriptedMesh mesh_;
    // Owns the open room: adding the screen to its layout makes it the screen's parent. After
    // host_.reset() the raw pointers screen_ and parts_ are stale until the next open(), so
    // helpers that go through them must not be called in between.
    std::unique_ptr<QWidget> host_;
    ChatRoomScreen* screen_ = nullptr;
    ChatRoomParts* parts_ = nullptr;
    // Stands in for real navigation: pushes and pops are only recorded, so the room stays on
    // screen after it asks to be left and a test can still look at it.
    RecordingNavigator navigator_;

    // Posts to the server's test-only route and returns its JSON answer. New ids come back in
    // arrays under the same key as the request, so a single seeded conversation is
    // value("conversations")[0].
    QJsonObject seed(const QJsonObject& body)
    {
        return server_.request("POST", "/__test__/messenger/seed", body).json();
    }

    // Builds a room for the conversation and waits until it is on screen. Calling it again
    // replaces the room, but the new host is created before the old one is deleted; tests that
    // want the old room gone first reset host_ themselves. Its QVERIFY leaves only this helper, so
    // after a failed exposure the calling test carries on, already marked as failed.
    void open(const QString& conversationId, ThemeMode mode = ThemeMode::Light,
              const QString& lang = QStringLiteral("en"))
    {
        host_ = std::make_unique<QWidget>();
        host_->resize(820, 700);
        auto* column = new QVBoxLayout(host_.get());
        column->setContentsMargins(0, 0, 0, 0);
        // Theme and language hang on the host, not on the screen. The screen is built without a
        // parent, so whatever it looks up through its ancestors can be found only after
        // addWidget() below.
        ThemeController::attach(host_.get(), mode);
        (new LocalizationScope(host_.get()))->setLocale(lang);
        // The services take the rig's bloc and source and the test's clock, so time as the room
        // sees it is set from the test with clock_.advance().
        ChatRoomController::Services room{*rig_->bloc, rig_->source, clock_};
        room.drafts = drafts_.get();
        ChatRoomScreen::Services services{room};
        ChatRoomArgs args;
        args.id = conversationId;
        screen_ = new ChatRoomScreen(args, services);
        // The parts get the same draft service as the controller, so both work on one set of
        // drafts. The other services are passed as addresses of test members, which therefore have
        // to stay alive as long as the room.
        ChatRoomParts::Services parts{rig_->repo};
        parts.drafts = drafts_.get();
        parts.secure = &rig_->secure;
        parts.downloader = &downloader_;
        parts.fileDialogs = &dialog_;
        parts.mesh = &mesh_;
        parts_ = ChatRoomParts::install(*screen_, std::move(parts));
        Navigator::attach(host_.get(), &navigator_);
        column->addWidget(screen_);
        host_->show();
        // Key events, focus and every isVisible() search below need a window that is really shown.
        // Without this wait visible() and tapAction() could miss widgets that do exist.
        QVERIFY(QTest::qWaitForWindowExposed(host_.get()));
    }

    // Whether the state holder lists conversation `id` (the cache may still hold an earlier list).
    bool listed(const QString& id) const
    {
        for (const ConversationEntity& conversation : rig_->bloc->conversations())
            if (conversation.id == id)
                return true;
        return false;
    }

    // The message of the open room whose content is `content`, once the server's copy is there.
    std::optional<MessageEntity> serverMessage(const QString& content)
    {
        // Reads the bloc's list, not the server: an id that no longer starts with "temp_" is the
        // sign that the server has answered. After an offline edit it therefore returns the new
        // text although the server still has the old one. Content must match exactly and the first
        // match wins. Needs an open room, and the result may be dereferenced only where the
        // message is known to be loaded.
        for (const MessageEntity& m : rig_->bloc->messages(screen_->controller().id()))
            if (m.content == content && !m.id.startsWith(QStringLiteral("temp_")))
                return m;
        return std::nullopt;
    }

    // Opens the actions sheet of `message` and taps the row named `row`.
    void tapAction(const MessageEntity& message, const QString& row)
    {
        // Raises the signal that asks for the sheet, so the test needs no bubble coordinates.
        // Everything from the sheet onwards is the real path.
        emit screen_->controller().messageActionsRequested(message, QPoint());
        SheetRow* found = nullptr;
        // The lambda runs again on each poll until the sheet has put up its rows. Rows are matched
        // by their shown text, so "Reply" works only in an English room. If the wait times out,
        // the macro returns here, before the click would get a null row.
        QTRY_VERIFY([&] {
            for (SheetRow* r : host_->findChildren<SheetRow*>())
                if (r->text() == row && r->isVisible())
                    found = r;
            return found != nullptr;
        }());
        QTest::mouseClick(found, Qt::LeftButton);
    }

    // Sends real key events, so the composer's own handling of Return decides what happens: a new
    // message, a reply or an edit, depending on the bar that is open. Text goes in at the caret
    // and replaces a selection; it does not clear the field first.
    void typeAndEnter(const QString& text)
    {
        QPlainTextEdit* field = parts_->inputBar().field();
        field->setFocus();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }

    // Contents of all socket events of one name, in journal order. An event without a content
    // field still adds an empty string, so size() counts events, and a size of 0 proves that none
    // arrived, even for "delete_message".
    QStringList socketContents(const QString& event)
    {
        QStringList out;
        for (const QJsonValue& entry : server_.journal({}, QStringLiteral("socket"))) {
            const QJsonObject o = entry.toObject();
            if (o.value("event").toString() == event) {
                // The payload may be journaled as the object itself or as an argument list holding
                // it first. Both forms are reduced to the object before its content is read.
                const QJsonValue data = o.value("data");
                out << (data.isArray() ? data.toArray().at(0) : data).toObject().value("content").toString();
            }
        }
        return out;
    }

    // First widget of type T under the host that is visible, or null. isVisible() also needs every
    // parent to be shown, so a bar that exists but is hidden counts as absent. Widgets that appear
    // later have to be waited for by calling this inside a QTRY macro.
    template <class T> T* visible()
    {
        for (T* w : host_->findChildren<T*>())
            if (w->isVisible())
                return w;
        return nullptr;
    }

private slots:
    // Runs once before the first test; if the server does not start, Qt Test skips the rest. The
    // box directory is set before the cache is given the store, so its files land in the temporary
    // directory.
    void initTestCase()
    {
        QVERIFY2(server_.start(), qPrintable(server_.errorString()));
        boxes_.setDirectory(dir_.path());
        MessengerCacheService::init(boxes_);
    }

    // Runs before every test and every data row. The reset waits for the previous test's sockets
    // to close, which relies on cleanup() having destroyed the rig; a socket left open could
    // otherwise reach into the next test.
    void init()
    {
        QVERIFY(server_.resetWhenSocketsClosed());
        me_ = server_.demo();
        rig_ = std::make_unique<MessengerRig>(server_.baseUrl().toString(), clock_, boxes_);
        // Signing in comes before any bloc event, so that the requests and the socket of the test
        // carry the user's token.
        rig_->signIn(me_.accessToken, me_.refreshToken);
        drafts_ = std::make_unique<MessageDraftService>(boxes_);
        drafts_->init();
        // The navigator and the mesh are members that outlive a test, so their state is put back
        // by hand. Without this a row of the badge test would start with the contacts the row
        // before had reported.
        navigator_.pushed.clear();
        navigator_.pops = 0;
        mesh_.report({});
    }

    // The order matters and it also runs after a failed check. Closing the room still talks to the
    // bloc (it marks the chat read), so the widgets go first, then the drafts, then the rig that
    // owns the bloc and the socket.
    void cleanup()
    {
        host_.reset();
        drafts_.reset();
        rig_.reset();
    }

    // A room closed while its conversation still counts unread messages marks it read on the way
    // out; the parts installed in the screen being destroyed do not redraw for that.
    void closingWithUnreadMessagesLeavesQuietly()
    {
        const QString c =
            seed({{"conversations", QJsonArray{QJsonObject{{"participantIds", QJsonArray{me_.userId, "u-ann"}}}}}})
                .value("conversations")
                .toArray()
                .first()
                .toString();
        // The server answers late: the room closes on what the cache says.
        server_.delay("/messenger/conversations", 2000);
        server_.delay("/messenger/conversations/" + c + "/messages", 2000);
        ConversationEntity cached;
        cached.id = c;
        cached.participantIds = {me_.userId, QStringLiteral("u-ann")};
        cached.otherUserId = QStringLiteral("u-ann");
        cached.otherUserName = QStringLiteral("Ann");
        cached.unreadCount = 3;
        // Written before LoadConversations, so the load finds this list at once. The comparison
        // after the load does not wait: the cached count of 3 has to be in the bloc's state by the
        // time add() returns.
        rig_->cache.saveConversations({cached});
        rig_->bloc->add(LoadConversations{});
        QCOMPARE(rig_->bloc->conversations().front().unreadCount, 3);
        open(c);
        // Destroys the screen while the rig is still alive, which is the moment under test. The
        // count is read on the next line without running the event loop, so marking the chat read
        // has to happen during the destruction itself.
        host_.reset();
        QCOMPARE(rig_->bloc->conversations().front().unreadCount, 0);
    }

    // A group "Team" of the user (owner) and Ann, with two messages of Ann; connected and listed.
    QString seedTeam()
    {
        // This helper sits among the slots but is not run as a test: Qt Test calls only slots that
        // return void and take no arguments.
        const QString c = seed({{"conversations",
                                 QJsonArray{QJsonObject{
                                     {"type", "GROUP"},
                                     {"name", "Team"},
                                     {"members", QJsonObject{{me_.userId, "OWNER"}, {"u-ann", "MEMBER"}}},
                                 }}}})
                              .value("conversations")[0]
                              .toString();
        // The times are a minute apart, which fixes the order: the report is message 0 and the
        // lunch question message 1. The search test counts on these positions.
        seed({{"messages",
               QJsonArray{QJsonObject{{"conversationId", c},
                                      {"senderId", "u-ann"},
                                      {"senderName", "Ann"},
                                      {"content", "The quarterly report is ready"},
                                      {"sentAt", "2026-03-02T10:00:00.000Z"}},
                          QJsonObject{{"conversationId", c},
                                      {"senderId", "u-ann"},
                                      {"senderName", "Ann"},
                                      {"content", "Lunch at noon?"},
                                      {"sentAt", "2026-03-02T10:01:00.000Z"}}}}});
        rig_->bloc->add(ConnectMessenger{me_.userId});
        rig_->bloc->add(LoadConversations{});
        // QTRY_VERIFY ends with a plain return when it fails, which does not compile in a function
        // returning QString, hence the lambda. On a timeout only the lambda is left: the test is
        // marked failed and the id is still returned.
        [&] { QTRY_VERIFY(rig_->source.isSocketConnected() && listed(c)); }();
        return c;
    }

    // The composer keeps the keyboard while the user reads: Page Up moves the messages, not the
    // draft's caret, and Ctrl+Home keeps reaching older pages until the start of the chat.
    void pageKeysInTheComposerMoveTheMessages()
    {
        const QString c =
            seed({{"conversations", QJsonArray{QJsonObject{{"participantIds", QJsonArray{me_.userId, "u-ann"}}}}}})
                .value("conversations")
                .toArray()
                .first()
                .toString();
        QJsonArray messages;
        for (int i = 0; i < 120; ++i)
            messages.append(QJsonObject{
                {"conversationId", c},
                {"senderId", i % 2 ? me_.userId : QStringLiteral("u-ann")},
                {"senderName", i % 2 ? QStringLiteral("Me") : QStringLiteral("Ann")},
                {"content", QStringLiteral("Line %1").arg(i)},
                {"sentAt", Instant::fromMillisecondsSinceEpoch(1770000000000LL + i * 60000LL).toIsoString()}});
        seed({{"messages", messages}});
        rig_->bloc->add(ConnectMessenger{me_.userId});
        rig_->bloc->add(LoadConversations{});
        QTRY_VERIFY(listed(c));
        open(c);
        // Just 50 of the 120 messages are loaded on opening. The other 70 are what Ctrl+Home has
        // to bring in below.
        QTRY_COMPARE_WITH_TIMEOUT(screen_->model().messageCount(), 50, 10000);
        QPlainTextEdit* field = parts_->inputBar().field();
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("draft"));
        QScrollBar* bar = screen_->listView().verticalScrollBar();
        // The list gets its scroll range only once its rows are laid out. With a maximum of 0 Page
        // Up could not lower the value and the check after it would fail for the wrong reason.
        QTRY_VERIFY(bar->maximum() > 0);
        const int before = bar->value();
        QTest::keyClick(field, Qt::Key_PageUp);
        // Compared without waiting, so the list has to move while the key event is handled; a
        // scroll that begins later would fail here.
        QVERIFY(bar->value() < before);
        QCOMPARE(field->toPlainText(), QStringLiteral("draft"));
        // Position 5 is the end of "draft": the key moved the messages and left the caret where
        // typing had put it.
        QCOMPARE(field->textCursor().position(), 5);

        // One press reaches just the top of what is loaded, and older pages arrive later, so the
        // key is sent again on every poll until all 120 are there. The fake clock does not run by
        // itself; moving it a second per try lets anything the room times by it go on.
        QVERIFY(QTest::qWaitFor(
            [&] {
                QTest::keyClick(field, Qt::Key_Home, Qt::ControlModifier);
                clock_.advance(std::chrono::seconds(1));
                return screen_->model().messageCount() == 120;
            },
            15000));
        QTest::keyClick(field, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(bar->value(), bar->maximum());
        QCOMPARE(field->toPlainText(), QStringLiteral("draft"));
    }

    // One long session in which each step builds on the list the last one left: 2 seeded messages,
    // 3 after "hello", 4 after the reply, and still 4 after the edit. Moving or removing a step
    // changes the counts and positions checked later.
    void writeReplyEditAndSearch()
    {
        const QString c = seedTeam();
        open(c);
        QTRY_COMPARE(screen_->model().messageCount(), 2);
        QCOMPARE(parts_->appBar().lines().value(0), QStringLiteral("Team"));
        // The room opens ready to type into.
        QTRY_COMPARE(QApplication::focusWidget(), parts_->inputBar().field());

        // Write.
        typeAndEnter(QStringLiteral("hello"));
        QTRY_VERIFY(serverMessage(QStringLiteral("hello")));
        // Three and not four: the server's copy has to take the place of the temporary one, not
        // stand next to it.
        QTRY_COMPARE(screen_->model().messageCount(), 3);
        QCOMPARE(parts_->inputBar().field()->toPlainText(), QString());

        // Reply to Ann from the actions sheet: the quote bar shows, the sent text carries the quote.
        const MessageEntity report = *serverMessage(QStringLiteral("The quarterly report is ready"));
        tapAction(report, QStringLiteral("Reply"));
        QTRY_VERIFY(visible<ReplyPreviewBar>());
        typeAndEnter(QStringLiteral("ok"));
        // The quote travels inside the text itself: an arrow, the sender, the quoted line in
        // guillemets, a line break, then what was typed. The server stores this as ordinary
        // content, so the whole string is what the message is found by.
        const QString quoted = QStringLiteral("↩ Ann: «The quarterly report is ready»\nok");
        QTRY_VERIFY(serverMessage(quoted));
        QVERIFY(!visible<ReplyPreviewBar>());

        // Edit the own "hello": the field takes the text, Enter sends the change, not a new message.
        tapAction(*serverMessage(QStringLiteral("hello")), QStringLiteral("Edit"));
        QTRY_VERIFY(visible<EditPreviewBar>());
        QCOMPARE(parts_->inputBar().field()->toPlainText(), QStringLiteral("hello"));
        // The field already holds "hello" from the edit. Selecting it makes the first typed key
        // replace it; otherwise the new text would be added to the old.
        parts_->inputBar().field()->selectAll();
        typeAndEnter(QStringLiteral("hello there"));
        QTRY_VERIFY(serverMessage(QStringLiteral("hello there")));
        QVERIFY(!visible<EditPreviewBar>());
        // The new text shows in the list before the server need have seen it, so the journal is
        // polled. The next check then proves that the edit was not sent as a message as well:
        // "message" was used twice, for "hello" and for the reply.
        QTRY_COMPARE(socketContents(QStringLiteral("edit_message")), QStringList{"hello there"});
        QCOMPARE(socketContents(QStringLiteral("message")), (QStringList{"hello", quoted}));
        QCOMPARE(screen_->model().messageCount(), 4);

        // Search: the newest match first, the arrows walk and stop, closing clears everything.
        ChatAppBar& bar = parts_->appBar();
        QTest::mouseClick(bar.findChild<GlyphButton*>(QStringLiteral("searchButton")), Qt::LeftButton);
        QVERIFY(bar.isSearchMode());
        // Upper case with a leading space: the match ignores case, while the controller keeps the
        // query exactly as typed.
        QTest::keyClicks(bar.searchField(), QStringLiteral(" REPORT"));
        QCOMPARE(bar.counter()->text(), QStringLiteral("1/2"));
        QCOMPARE(screen_->controller().searchQuery(), QStringLiteral(" REPORT"));
        // The list now reads report, lunch, "hello there", reply. "report" occurs in 0 and,
        // through the quote, in 3. Matches are kept oldest first, but the counter starts from the
        // newest, so 1/2 is message 3.
        QCOMPARE(screen_->controller().searchMatches(), (std::vector<int>{0, 3}));
        // The first click goes from message 3 to message 0. The second has nowhere older to go and
        // must stay at 2/2 instead of wrapping round to 1/2.
        QTest::mouseClick(bar.olderButton(), Qt::LeftButton);
        QTest::mouseClick(bar.olderButton(), Qt::LeftButton);
        QCOMPARE(bar.counter()->text(), QStringLiteral("2/2"));
        QCOMPARE(screen_->controller().currentMatch(), 0);
        QTest::mouseClick(bar.findChild<GlyphButton*>(QStringLiteral("closeSearch")), Qt::LeftButton);
        QVERIFY(!bar.isSearchMode());
        QVERIFY(!screen_->controller().searchMode());
        QVERIFY(screen_->controller().searchMatches().empty());
        QCOMPARE(bar.searchField()->text(), QString());
    }

    // The connection is cut under the socket while the state holder still says connected: the
    // delete is refused with the no-connection bar and the message stays, on screen and on the server.
    void deleteWhileTheTransportIsDownKeepsTheMessage()
    {
        const QString c = seedTeam();
        open(c);
        QTRY_COMPARE(screen_->model().messageCount(), 2);
        QCOMPARE(server_.request("POST", "/__test__/sockets/kill", {{"userId", me_.userId}}).status, 200);
        // Waits until the source has noticed the cut, then checks that the bloc has not. This gap
        // is the case under test; if the bloc already knew, the delete would be refused on a
        // different ground.
        QTRY_VERIFY(!rig_->source.isSocketConnected());
        QVERIFY(rig_->bloc->state().isConnected);

        tapAction(*serverMessage(QStringLiteral("Lunch at noon?")), QStringLiteral("Delete"));
        QAbstractButton* forMe = nullptr;
        // The button is looked up afresh on each poll, and only inside a sheet that is visible.
        // Finding it by object name keeps the test free of the button's wording.
        QTRY_VERIFY((forMe = visible<DeleteMessageSheet>()
                         ? visible<DeleteMessageSheet>()->findChild<QAbstractButton*>("deleteForMe")
                         : nullptr));
        QTest::mouseClick(forMe, Qt::LeftButton);
        QTRY_VERIFY(TransientBar::current(screen_));
        QCOMPARE(TransientBar::current(screen_)->text(), AppLocalizations::of(screen_)->errorNoConnection());
        QCOMPARE(screen_->model().messageCount(), 2);
        // The room's own read mark may wait in the queue for the connection; the delete never does.
        for (const PendingAction& action : rig_->actions.all())
            QVERIFY(action.event != QLatin1String("delete_message"));
        // Together with the queue check this shows that the delete was neither sent nor stored for
        // later, so a reconnect cannot carry it out behind the user's back.
        QCOMPARE(socketContents("delete_message").size(), 0);
    }

    // An edit and a reaction made while the connection is down wait in the queue: their bubbles
    // show the clock of an unsent message until the server answers.
    void anEditAndAReactionWhileTheTransportIsDownShowPending()
    {
        const QString c = seedTeam();
        // A third message, from the user, because the edit needs one of the user's own; the
        // reaction goes to Ann's. The server's id is kept to address the edit directly.
        const QString mine = seed({{"messages",
                                    QJsonArray{QJsonObject{{"conversationId", c},
                                                           {"senderId", me_.userId},
                                                           {"content", "See you there"},
                                                           {"sentAt", "2026-03-02T10:02:00.000Z"}}}}})
                                 .value("messages")[0]
                                 .toString();
        open(c);
        QTRY_COMPARE(screen_->model().messageCount(), 3);
        QCOMPARE(server_.request("POST", "/__test__/sockets/kill", {{"userId", me_.userId}}).status, 200);
        QTRY_VERIFY(!rig_->source.isSocketConnected());
        const QString lunch = serverMessage(QStringLiteral("Lunch at noon?"))->id;

        // Both changes go straight to the bloc, without the actions sheet, since what matters here
        // is how waiting changes are kept and drawn.
        rig_->bloc->add(EditMessage{c, mine, QStringLiteral("See you at one")});
        rig_->bloc->add(ReactToMessage{c, lunch, QStringLiteral("👍")});
        const std::set<QString> awaiting{mine, lunch};
        // Read at once in the bloc, which has to mark both ids while handling the events. The
        // delegate, which draws the clocks, is polled because it may take the set over later.
        QCOMPARE(rig_->bloc->state().awaitingMessageIds, awaiting);
        QTRY_COMPARE(screen_->delegate().environment().awaitingMessageIds, awaiting);
        // Both changes already show locally although nothing could be sent: the list holds the new
        // text, and the reaction is stored under the user's id.
        QVERIFY(serverMessage(QStringLiteral("See you at one")));
        QCOMPARE(serverMessage(QStringLiteral("Lunch at noon?"))->reactions,
                 (std::vector<MessageReaction>{{QStringLiteral("👍"), me_.userId}}));
        // Pictures are saved only when the variable is set, and the short wait lets painting
        // settle first. No check depends on them.
        if (const QString dir = qEnvironmentVariable("ZORVA_SHOTS_DIR"); !dir.isEmpty()) {
            QTest::qWait(300);
            host_->grab().save(dir + "/room_edit_pending.png");
        }
        QCOMPARE(socketContents("edit_message").size(), 0);
    }

    void saveAndForwardToSaved()
    {
        // The content holds a zero byte on purpose, so a path that treated it as text would cut it
        // short. QByteArrayLiteral takes its length from the literal and keeps that byte, and
        // base64 carries it through the JSON request.
        const QByteArray bytes = QByteArrayLiteral("%PDF-1.4\n\x00\x01 served bytes");
        // The fixture route answers with a path, which is joined to the base URL. The same
        // absolute address is used in the message and again when the forwarded copy is looked for.
        const QString url = server_.baseUrl().toString()
            + server_
                  .request("POST", "/__test__/fixtures",
                           {{"name", "q3.pdf"},
                            {"base64", QString::fromLatin1(bytes.toBase64())},
                            {"contentType", "application/pdf"}})
                  .json()
                  .value("url")
                  .toString();
        const QJsonObject created =
            seed({{"conversations",
                   QJsonArray{QJsonObject{{"type", "GROUP"},
                                          {"name", "Team"},
                                          {"members", QJsonObject{{me_.userId, "MEMBER"}, {"u-ann", "OWNER"}}}}}}});
        const QString c = created.value("conversations")[0].toString();
        seed({{"messages",
               QJsonArray{QJsonObject{{"conversationId", c},
                                      {"senderId", "u-ann"},
                                      {"senderName", "Ann"},
                                      {"content", ""},
                                      {"fileUrl", url},
                                      {"fileName", "Q3 report/final.pdf"},
                                      {"fileType", "document"},
                                      {"fileSize", bytes.size()}}}}});
        rig_->bloc->add(ConnectMessenger{me_.userId});
        rig_->bloc->add(LoadConversations{});
        QTRY_VERIFY(rig_->source.isSocketConnected() && listed(c));
        open(c);
        QTRY_COMPARE(screen_->model().messageCount(), 1);
        const MessageEntity file = rig_->bloc->messages(c).front();

        // Save: the served bytes land where the dialog said, fetched without the bearer token.
        QTemporaryDir out;
        // Set before the tap because the dialog double answers at once. The journal is cleared as
        // well, so that the single fetch counted below is the one made by Save.
        dialog_.path = out.filePath(QStringLiteral("saved.pdf"));
        server_.clearJournal();
        tapAction(file, QStringLiteral("Save"));
        // The wait is only for the file to exist, and its content is read once right after. The
        // download must therefore be complete when the file appears under its final name.
        QTRY_VERIFY(QFile::exists(dialog_.path));
        QFile written(dialog_.path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), bytes);
        // The message names the file "Q3 report/final.pdf". The space and the slash each become an
        // underscore, so the dialog is offered one plain file name and no folder.
        QCOMPARE(dialog_.offered, QStringList{"Q3_report_final.pdf"});
        const QJsonArray fetches = server_.journal(QStringLiteral("/fixtures/q3.pdf"));
        QCOMPARE(fetches.size(), 1);
        QCOMPARE(fetches[0].toObject().value("method").toString(), QStringLiteral("GET"));
        QCOMPARE(headerOf(fetches[0].toObject(), QStringLiteral("Authorization")), QString());
        // There may be no bar on the first polls. The conditional gives an empty string then, so
        // the macro can go on comparing instead of following a null pointer.
        QTRY_COMPARE(TransientBar::current(screen_) ? TransientBar::current(screen_)->text() : QString(),
                     QStringLiteral("File saved: ") + dialog_.path);

        // Forward to saved messages: the saved conversation is asked for with the token, then
        // the file lands there and the room of saved messages opens.
        tapAction(file, QStringLiteral("Forward"));
        QTRY_VERIFY(visible<QWidget>() && host_->findChild<QWidget*>(QStringLiteral("savedRow")));
        auto* savedRow = qobject_cast<QAbstractButton*>(host_->findChild<QWidget*>(QStringLiteral("savedRow")));
        QVERIFY(savedRow);
        QTest::mouseClick(savedRow, Qt::LeftButton);
        QTRY_COMPARE(navigator_.pushed.size(), 1);
        const QJsonArray savedCalls = server_.journal(QStringLiteral("/messenger/saved"));
        QCOMPARE(savedCalls.size(), 1);
        QCOMPARE(savedCalls[0].toObject().value("method").toString(), QStringLiteral("POST"));
        QCOMPARE(headerOf(savedCalls[0].toObject(), QStringLiteral("Authorization")),
                 QStringLiteral("Bearer ") + me_.accessToken);
        // The last part of the pushed route, so "/dashboard/messenger/<id>" gives <id>. It names
        // the saved conversation, which the test did not create itself.
        const QString savedId = navigator_.pushed.first().section(QLatin1Char('/'), -1);
        QVERIFY(navigator_.pushed.first().startsWith(QStringLiteral("/dashboard/messenger/")));
        // Asks the server directly, so a copy that exists just in the bloc would not pass. The
        // room may be pushed before the message has arrived, hence the polling. Looking for the
        // same address shows that the forward reuses the stored file.
        QTRY_VERIFY([&] {
            const QJsonObject page = server_
                                         .request("GET", "/messenger/conversations/" + savedId + "/messages", {},
                                                  {{"Authorization", "Bearer " + me_.accessToken.toUtf8()}})
                                         .json();
            for (const QJsonValue& m : page.value("messages").toArray())
                if (m.toObject().value("fileUrl").toString() == url)
                    return true;
            return false;
        }());
    }

    void headerShowsTransportBadge_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QStringList>("visible");  // members the mesh sees
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("tooltip");
        // The rows cover the order of choice. With a connection the server wins even if the peer
        // is in reach; without one a visible peer gives mesh; otherwise the message is queued. In
        // the third row the mesh sees someone outside the chat, which does not count.
        QTest::newRow("direct, connected, peer seen")
            << "DIRECT" << true << QStringList{"u-ann"} << "TransportBadgeState.server"
            << ""
            << "Server";
        QTest::newRow("direct, offline, peer seen")
            << "DIRECT" << false << QStringList{"u-ann"} << "TransportBadgeState.mesh"
            << ""
            << "Mesh (offline fallback)";
        QTest::newRow("direct, offline, peer unseen")
            << "DIRECT" << false << QStringList{"u-bob"} << "TransportBadgeState.queued"
            << ""
            << "Queued — no server, no mesh peer";
        // The count is of the other members: the group has four people, the user among them, so
        // two seen of the remaining three reads "2/3". With none seen the group falls back to
        // queued and shows no count.
        QTest::newRow("group, offline, 2 of 3 seen")
            << "GROUP" << false << QStringList{"u-ann", "u-cid"} << "TransportBadgeState.meshGroup"
            << "2/3"
            << "Group mesh (2/3 visible)";
        QTest::newRow("group, offline, none seen") << "GROUP" << false << QStringList{} << "TransportBadgeState.queued"
                                                   << ""
                                                   << "Queued — no server, no mesh peer";
    }
    // The header carries the badge the selection gives, and follows the mesh and the connection.
    void headerShowsTransportBadge()
    {
        QFETCH(QString, type);
        QFETCH(bool, connected);
        // Inside this test the fetched list hides the visible() helper of the class, so widgets
        // are found here with findChild instead.
        QFETCH(QStringList, visible);
        QFETCH(QString, state);
        QFETCH(QString, count);
        QFETCH(QString, tooltip);
        // Ann is a real user, so the direct chat names her as the other user; "u-ann" in the rows is her.
        const QString ann = server_.mintTokens({}, {{"firstName", "Ann"}}).userId;
        // Rows are written before Ann's real id exists, so the placeholder in them is swapped for
        // it here. Bob and Cid keep their made-up ids, which the group is seeded with as well.
        visible.replaceInStrings(QStringLiteral("u-ann"), ann);
        QJsonObject members{{me_.userId, "MEMBER"}, {ann, "MEMBER"}};
        if (type == "GROUP") {
            members.insert("u-bob", "MEMBER");
            members.insert("u-cid", "MEMBER");
        }
        const QString c = seed({{"conversations", QJsonArray{QJsonObject{{"type", type}, {"members", members}}}}})
                              .value("conversations")[0]
                              .toString();
        rig_->bloc->add(ConnectMessenger{me_.userId});
        rig_->bloc->add(LoadConversations{});
        QTRY_VERIFY(listed(c) && rig_->source.isSocketConnected());
        open(c);
        if (!connected) {
            server_.dropSockets(me_.userId);
            QTRY_VERIFY(!rig_->source.isSocketConnected());
        }
        ChatTransportBadge* badge = parts_->appBar().findChild<ChatTransportBadge*>();
        QVERIFY(badge);
        QVERIFY(badge->isVisible());

        MeshStatus mesh;
        mesh.running = true;
        for (const QString& id : visible)
            mesh.visibilityByContactUserId[id] = true;
        // Reported after the room is open, so the badge has to follow a change and not just read
        // the status on creation. State, count and tooltip are compared at once, without waiting.
        mesh_.report(mesh);
        QCOMPARE(toString(badge->state()), state);
        QCOMPARE(badge->countText(), count);
        QCOMPARE(badge->toolTip(), tooltip);
        // The parts keep the selection they made, and it must agree with what the widget shows.
        QCOMPARE(toString(parts_->badge().state), state);
        // A longer count changes the size hint, but the layout resizes the badge only when the
        // event loop runs, so this one is polled.
        QTRY_COMPARE(badge->size(), badge->sizeHint());  // room for the count beside the icon
        if (const QString dir = qEnvironmentVariable("ZORVA_SHOTS_DIR"); !dir.isEmpty())
            parts_->appBar().grab().save(dir + "/room_badge_" + QString(QTest::currentDataTag()).replace(' ', '_')
                                         + ".png");

        // The connection coming back turns every badge into the server's.
        if (!connected) {
            // The mesh still reports its peers here. The badge has to go back to the server all
            // the same and drop its count, as in the first row.
            rig_->bloc->add(ConnectMessenger{me_.userId});
            QTRY_COMPARE(toString(badge->state()), QStringLiteral("TransportBadgeState.server"));
            QCOMPARE(badge->countText(), QString());
            QCOMPARE(badge->toolTip(), QStringLiteral("Server"));
        }
    }

    // The room searching and the mute sheet, light and dark, English and Russian, for a look.
    // The route's room for a conversation the server does not know: the not-found page instead of
    // the whole room, no app bar and no composer.
    void anUnknownConversationShowsNotFoundInsteadOfTheRoom()
    {
        rig_->bloc->add(ConnectMessenger{me_.userId});
        QTRY_VERIFY(rig_->source.isSocketConnected());
        open(QStringLiteral("no-such-conversation"));
        QTRY_VERIFY(screen_->showsNotFound());
        QVERIFY(!parts_->appBar().isVisible());
        QVERIFY(!parts_->inputBar().isVisible());
        QVERIFY(visible<EmptyStateView>());
        // That something does not appear cannot be polled for, so a fixed pause gives a late error
        // bar time to show before its absence is checked.
        QTest::qWait(150);
        QVERIFY(!TransientBar::current(host_.get()));
        const QString dir = qEnvironmentVariable("ZORVA_SHOTS_DIR");
        if (!dir.isEmpty())
            host_->grab().save(dir + "/room_not_found_en_light.png");
    }

    // Written after the user was removed from the group: the message is failed in the room, and
    // "Send again" in its actions sends it under the same id once the user is back.
    void aRefusedMessageIsSentAgainFromItsActions()
    {
        // Ann needs a real token here because she acts for herself: as owner she removes the user
        // over the ordinary routes and later adds the user back.
        const DevServer::Tokens ann = server_.mintTokens();
        const auto asAnn =
            QList<QPair<QByteArray, QByteArray>>{{"Authorization", "Bearer " + ann.accessToken.toUtf8()}};
        const QString c = seed({{"conversations",
                                 QJsonArray{QJsonObject{
                                     {"type", "GROUP"},
                                     {"name", "Team"},
                                     {"members", QJsonObject{{ann.userId, "OWNER"}, {me_.userId, "MEMBER"}}},
                                 }}}})
                              .value("conversations")[0]
                              .toString();
        rig_->bloc->add(ConnectMessenger{me_.userId});
        rig_->bloc->add(LoadConversations{});
        QTRY_VERIFY(rig_->source.isSocketConnected() && listed(c));
        open(c);
        // A cursor entry for the chat means that its first page has been loaded. Waiting for it
        // keeps that load from overlapping the send, so the last message of the list is the one
        // typed below.
        QTRY_VERIFY(rig_->bloc->state().nextCursors.count(c) > 0);
        QCOMPARE(
            server_.request("DELETE", "/messenger/conversations/" + c + "/members/" + me_.userId, {}, asAnn).status,
            200);
        typeAndEnter(QStringLiteral("Still there?"));
        QTRY_COMPARE(rig_->bloc->state().failedMessageIds.size(), size_t(1));
        // The newest message is the one just typed. The copy is kept for its id, which is checked
        // against the failed set here and against both sends at the end.
        const MessageEntity failed = rig_->bloc->messages(c).back();
        QVERIFY(rig_->bloc->state().failedMessageIds.count(failed.id));
        // The failure is shown on the message itself. After a pause long enough for a late bar,
        // none may have appeared.
        QTest::qWait(150);
        QVERIFY(!TransientBar::current(host_.get()));
        const QString dir = qEnvironmentVariable("ZORVA_SHOTS_DIR");
        if (!dir.isEmpty())
            host_->grab().save(dir + "/room_message_failed_en_light.png");

        QCOMPARE(server_
                     .request("POST", "/messenger/conversations/" + c + "/members",
                              {{"userIds", QJsonArray{me_.userId}}}, asAnn)
                     .status,
                 200);
        tapAction(failed, QStringLiteral("Send again"));
        QTRY_VERIFY(serverMessage(QStringLiteral("Still there?")).has_value());
        QVERIFY(rig_->bloc->state().failedMessageIds.empty());
        QStringList tempIds;
        for (const QJsonValue& entry : server_.journal({}, QStringLiteral("socket"))) {
            const QJsonObject o = entry.toObject();
            if (o.value("event").toString() == QLatin1String("message")) {
                const QJsonValue data = o.value("data");
                tempIds << (data.isArray() ? data.toArray().at(0) : data).toObject().value("clientTempId").toString();
            }
        }
        // Two sends, one refused and one taken, both with the id the message had in the room. A
        // new id on the second try would make the retry look like a different message.
        QCOMPARE(tempIds, (QStringList{failed.id, failed.id}));
    }

    // Skipped unless the variable names a folder. It saves eight pictures: the search and the mute
    // sheet, each in two languages and two themes.
    void screenshots()
    {
        const QString dir = qEnvironmentVariable("ZORVA_SHOTS_DIR");
        if (dir.isEmpty())
            QSKIP("screenshots only on request");
        const QString c = seedTeam();
        for (const QString lang : {"en", "ru"})
            for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
                const QString suffix = lang + (mode == ThemeMode::Light ? "_light" : "_dark");
                open(c, mode, lang);
                QTRY_COMPARE(screen_->model().messageCount(), 2);
                ChatAppBar& bar = parts_->appBar();
                QTest::mouseClick(bar.findChild<GlyphButton*>(QStringLiteral("searchButton")), Qt::LeftButton);
                QTest::keyClicks(bar.searchField(), QStringLiteral("report"));
                QTest::qWait(300);
                host_->grab().save(dir + "/room_search_" + suffix + ".png");
                QTest::mouseClick(bar.findChild<GlyphButton*>(QStringLiteral("closeSearch")), Qt::LeftButton);
                parts_->appBar().openMenu();
                QMenu* menu = nullptr;
                QTRY_VERIFY((menu = parts_->appBar().findChild<QMenu*>()));
                // Takes the first entry of the menu, which opens the mute sheet, so reordering the
                // menu changes what is photographed. trigger() does not close the popup, hence the
                // explicit close().
                menu->actions().first()->trigger();
                menu->close();
                QTest::qWait(400);
                host_->grab().save(dir + "/room_mute_sheet_" + suffix + ".png");
                // Closes this room before the next is built, since open() creates the new host
                // while the old one still exists.
                host_.reset();
            }
    }

    // A text larger than the server takes: the composer keeps it and says so in the room's error
    // bar, nothing reaches the server; one that gets past the composer (a forward) is marked in
    // the list. With ZORVA_SHOTS_DIR set, the room is saved in light and dark, English and Arabic.
    void aMessageTooLongForTheWireIsRefusedInTheRoom_data()
    {
        // Two rows are enough to cover both themes and both reading directions; Arabic is laid out
        // from right to left.
        QTest::addColumn<QString>("lang");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("barText");
        QTest::newRow("en light") << "en" << false << "Message is too long to send";
        QTest::newRow("ar dark") << "ar" << true << QString::fromUtf8("الرسالة أطول من أن تُرسل");
    }
    void aMessageTooLongForTheWireIsRefusedInTheRoom()
    {
        QFETCH(QString, lang);
        QFETCH(bool, dark);
        QFETCH(QString, barText);
        const QString c = seedTeam();
        open(c, dark ? ThemeMode::Dark : ThemeMode::Light, lang);
        QTRY_COMPARE(screen_->model().messageCount(), 2);
        // 60,000 lines of 17 characters, line break included, make 1,020,000 characters. All are
        // ASCII, so the size in UTF-8 is the same number of bytes.
        QString tooLong;
        for (int line = 0; line < 60000; ++line)
            tooLong += QStringLiteral("0123456789abcdef\n");
        QPlainTextEdit* field = parts_->inputBar().field();
        // Set in one go instead of typed, since a key event for each of a million characters would
        // take far too long. Only Return goes through the keyboard.
        field->setPlainText(tooLong);
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_VERIFY(TransientBar::current(screen_));
        QCOMPARE(TransientBar::current(screen_)->text(), barText);
        // The composer must give the text back whole, so the user can shorten it, and the list
        // must not have gained a bubble.
        QCOMPARE(field->toPlainText(), tooLong);
        QCOMPARE(screen_->model().messageCount(), 2);

        if (const QString dir = qEnvironmentVariable("ZORVA_SHOTS_DIR"); !dir.isEmpty())
            host_->grab().save(dir + "/room_too_long_" + QString(QTest::currentDataTag()).replace(' ', '_') + ".png");

        // Past the composer (a forward): kept in the list, marked, never sent. The room is closed
        // first: laying out a bubble of a megabyte takes minutes.
        host_.reset();
        // Goes straight to the bloc, past the composer's own check, so the sending side has to
        // measure the text again. The list grows from 2 to 3 messages and the last one carries the
        // reason TooLong.
        rig_->bloc->add(SendMessage{.conversationId = c, .content = QString(1000000, 'x')});
        QTRY_COMPARE(rig_->bloc->messages(c).size(), size_t(3));
        QCOMPARE(rig_->bloc->store().sendFailure(rig_->bloc->messages(c).back().id),
                 MessengerStore::SendFailure::TooLong);
        // Gives a wrongly sent message time to reach the journal. The socket must still be up
        // afterwards, so the refusal costs the user no connection.
        QTest::qWait(100);
        QVERIFY(socketContents(QStringLiteral("message")).isEmpty());
        QVERIFY(rig_->source.isSocketConnected());
    }

    void channelEntriesAskThenLeave_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<int>("failWith");  // 0: the server answers as usual
        QTest::addColumn<QString>("refusal");  // the server's sentence when it fails
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("shown");  // what the failure reads as
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");  // after "/messenger/channels/<id>"; empty: nothing sent
        QTest::addColumn<bool>("left");
        // In the cancelled rows method and path go unused, because no request may be made.
        // Otherwise unsubscribing deletes "/subscribe" below the channel, while deleting the
        // channel addresses the channel itself, so its path is empty.
        QTest::newRow("unsubscribe, cancelled")
            << "SUBSCRIBER"
            << "channel_unsubscribe" << false << 0 << QString() << "en" << QString() << "DELETE"
            << "" << false;
        QTest::newRow("unsubscribe") << "SUBSCRIBER"
                                     << "channel_unsubscribe" << true << 0 << QString() << "en" << QString() << "DELETE"
                                     << "/subscribe" << true;
        // A sentence the table does not know is the only word on why: it shows as it came.
        QTest::newRow("unsubscribe fails") << "SUBSCRIBER"
                                           << "channel_unsubscribe" << true << 409 << "Channels are resting"
                                           << "ru"
                                           << "Channels are resting"
                                           << "DELETE"
                                           << "/subscribe" << false;
        // A refusal that the app's table knows is shown in the room's language, not in the
        // server's English. The row for deleting does the same with another sentence.
        QTest::newRow("unsubscribe refused in Russian")
            << "SUBSCRIBER"
            << "channel_unsubscribe" << true << 403 << "The owner cannot unsubscribe"
            << "ru" << u"Владелец не может выйти"_qs << "DELETE"
            << "/subscribe" << false;
        QTest::newRow("delete refused in Russian")
            << "OWNER"
            << "channel_delete" << true << 403 << "Only the owner may delete the channel"
            << "ru" << u"Это может сделать только владелец"_qs << "DELETE"
            << "" << false;
        QTest::newRow("delete, cancelled")
            << "OWNER"
            << "channel_delete" << false << 0 << QString() << "en" << QString() << "DELETE"
            << "" << false;
        QTest::newRow("delete") << "OWNER"
                                << "channel_delete" << true << 0 << QString() << "en" << QString() << "DELETE"
                                << "" << true;
    }
    void channelEntriesAskThenLeave()
    {
        QFETCH(QString, role);
        QFETCH(QString, entry);
        QFETCH(bool, yes);
        QFETCH(int, failWith);
        QFETCH(QString, refusal);
        QFETCH(QString, lang);
        QFETCH(QString, shown);
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(bool, left);
        // An owner row makes the user the only member. In the others Ann owns the channel and the
        // user has the role under test, which decides the entries the menu offers.
        const QJsonObject owner =
            role == "OWNER" ? QJsonObject{{me_.userId, "OWNER"}} : QJsonObject{{"u-ann", "OWNER"}, {me_.userId, role}};
        const QString c = seed({{"conversations",
                                 QJsonArray{QJsonObject{{"type", "CHANNEL"}, {"name", "News"}, {"members", owner}}}}})
                              .value("conversations")[0]
                              .toString();
        // Set up before the room opens, for this path and method alone, so that loading the list
        // still works normally.
        if (failWith)
            server_.scriptAnswer("/messenger/channels/" + c + path, failWith, QJsonObject{{"message", refusal}}, 1,
                                 method.toUtf8());
        rig_->bloc->add(ConnectMessenger{me_.userId});
        rig_->bloc->add(LoadConversations{});
        QTRY_VERIFY(rig_->source.isSocketConnected() && listed(c));
        open(c, ThemeMode::Light, lang);
        // Connecting and opening already load the conversation list. Without an empty journal
        // here, reloaded() would find that first load and be true in every row.
        server_.clearJournal();

        // The entry as the menu offers it.
        parts_->appBar().openMenu();
        QMenu* menu = nullptr;
        QTRY_VERIFY((menu = parts_->appBar().findChild<QMenu*>()));
        QAction* action = nullptr;
        // The entry is found by its data and not by its label, so the same search works in the
        // English and the Russian rows.
        for (QAction* a : menu->actions())
            if (a->data().toString() == entry)
                action = a;
        QVERIFY2(action, qPrintable(entry));
        action->trigger();
        menu->close();
        ConfirmationDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = host_->findChild<ConfirmationDialog*>()));
        yes ? dialog->confirm() : dialog->cancel();

        const QString channelPath = "/messenger/channels/" + c + path;
        const auto reloaded = [&] {
            // The exact comparison leaves out requests further down that path, such as
            // "/messenger/conversations/<id>/messages", which are not a reload of the list.
            for (const QJsonValue& e : server_.journal(QStringLiteral("/messenger/conversations")))
                if (e.toObject().value("path").toString() == QStringLiteral("/messenger/conversations"))
                    return true;
            return false;
        };
        // After a change the list is reloaded and the room left; a failure says why and the room
        // stays.
        if (left) {
            QTRY_COMPARE(navigator_.pops, 1);
            QTRY_VERIFY(reloaded());
        } else if (failWith) {
            QTRY_VERIFY(TransientBar::current(screen_));
            QCOMPARE(TransientBar::current(screen_)->text(), shown);
        } else {
            // Cancelling has no visible effect to wait for, so a short pause gives a wrongly sent
            // request time to show up.
            QTest::qWait(100);
        }
        int changes = 0;
        for (const QJsonValue& e : server_.journal()) {
            const QJsonObject o = e.toObject();
            if (o.value("path").toString().startsWith("/messenger/channels/")) {
                ++changes;
                QCOMPARE(o.value("method").toString(), method);
                QCOMPARE(o.value("path").toString(), channelPath);
            }
        }
        // One request when confirmed, also in the rows where it fails, so a refusal is not tried
        // again. After a cancel there is none.
        QCOMPARE(changes, yes ? 1 : 0);
        QCOMPARE(navigator_.pops, left ? 1 : 0);
        // The list is reloaded exactly when the room is left; a failure or a cancel must leave it
        // alone.
        QCOMPARE(reloaded(), left);
    }
};

// Creates the QApplication and runs the slots. The moc output is included below because a class
// with Q_OBJECT declared in a .cpp file has no header through which it would be compiled.
QTEST_MAIN(ChatRoomAssembledTest)
#include "chat_room_assembled_test.moc"
