/*
 * Drives the chat room screen as a real widget, with the messenger's bloc, repository and data
 * source talking to a dev server. The server starts once for the whole run; before each test the
 * boxes move to a fresh directory, the server is reset and seeded, and a new Rig connects and
 * loads the conversations. Tests call open to show a seeded conversation, wait for the model or
 * the bottom line to reach a state, then look at the server's journal, the row geometry or the
 * pushed locations. cleanup removes the screen before the rig it works on.
 */
#include "app/core/api/auth_interceptor.h"
#include "app/core/api/dio_client.h"
#include "app/core/api/endpoint_service.h"
#include "app/core/router/location.h"
#include "app/core/storage/box/box_store.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_api.h"
#include "app/core/testing/wait.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/clock.h"
#include "app/features/calls/presentation/call_route.h"
#include "app/features/messenger/data/mesh_messenger_adapter.h"
#include "app/features/messenger/data/messenger_cache_service.h"
#include "app/features/messenger/data/messenger_repository_impl.h"
#include "app/features/messenger/data/pending_mesh_send_queue.h"
#include "app/features/messenger/data/pending_message_service.h"
#include "app/features/messenger/presentation/chat_room/chat_list_view.h"
#include "app/features/messenger/presentation/chat_room/chat_messages_model.h"
#include "app/features/messenger/presentation/messenger_bloc.h"
#include "app/features/messenger/presentation/messenger_desktop_hooks.h"
#include "app/features/messenger/presentation/screens/chat_room_screen.h"
#include "app/l10n/localization_scope.h"

#include <QDir>
#include <QJsonArray>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

using namespace zorva;
using namespace zorva::testing;

namespace {

// One store serves the whole run: it is built on first use and outlives the rigs that are
// constructed over it. init points it at a new directory for each test.
BoxStore& testBoxes()
{
    static BoxStore boxes;
    return boxes;
}

// Always claims the window has focus and drops messages and raise requests, so a test has no
// effect on the real desktop.
struct QuietDesktop final : MessengerDesktopHooks {
    bool windowHasFocus() const override { return true; }
    QCoro::Task<> showMessage(QString, QString, QString) override { co_return; }
    void showAndFocusWindow() override {}
};

// The messenger over the real repository, data source and dev server.
struct Rig {
    // Members are initialised in the order they are declared, not the order written here: tokens
    // exists before dio hands it to the interceptor. The user lambda reads bloc when called, since
    // the bloc is created only in the body, after pending has been initialised.
    Rig(const QString& baseUrl, Clock& clock)
        : endpoints(EndpointService::Settings{baseUrl, {}, {baseUrl}}, EndpointCacheOpener{}, clock),
          dio(DioClient::create(std::make_unique<AuthInterceptor>(DioClient::createRefreshClient(endpoints), tokens),
                                std::make_shared<FixedDeviceId>("device-1"), endpoints)),
          source(*dio, endpoints, clock), cache(testBoxes(), clock), pending(testBoxes()),
          adapter(MeshMessengerAdapter::Wiring{[](Envelope, PeerId) -> QCoro::Task<> { co_return; },
                                               [](const PeerId&) { return std::optional<PeerId>{}; },
                                               [](const PeerId&) { return std::optional<QString>{}; },
                                               [] { return std::optional<QString>{}; }, [](const OrderedJson&) {},
                                               [](const QString&) { return QStringList{}; }}),
          repo(
              source, adapter, cache, {}, [](const QString&) { return false; },
              [this] { return bloc ? bloc->state().currentUserId : std::nullopt; }, queue, clock)
    {
        pending.init();
        bloc = std::make_unique<MessengerBloc>(repo, cache, pending, queue, desktop, clock);
    }

    // Shared with the interceptor inside dio, so init can fill in the tokens after the rig has
    // been built.
    std::shared_ptr<MemoryTokenStore> tokens = std::make_shared<MemoryTokenStore>();
    EndpointService endpoints;
    std::unique_ptr<DioClient> dio;
    MessengerRemoteDataSource source;
    MessengerCacheService cache;
    PendingMessageService pending;
    PendingMeshSendQueue queue;
    MeshMessengerAdapter adapter;
    MessengerRepositoryImpl repo;
    QuietDesktop desktop;
    // Declared last and so destroyed first, before the services and the desktop it was given.
    std::unique_ptr<MessengerBloc> bloc;
};

}  // namespace

// Qt Test runs initTestCase once, and init and cleanup around each test slot, so a test may rely
// on a fresh rig but not on anything an earlier test left behind.
class ChatRoomScreenTest : public QObject {
    Q_OBJECT
private:
    DevServer server_;
    DevServer::Tokens me_;
    // The seed endpoint's reply: conversation ids under DIRECT, GROUP and AI_ANALYST, and the
    // partner's id under otherUserId.
    QJsonObject seeded_;
    std::unique_ptr<Rig> rig_;
    std::unique_ptr<QWidget> host_;
    // Locations the screen asked to open. No router runs here, so a test reads the request from
    // this list.
    QStringList pushed_;
    std::unique_ptr<QTemporaryDir> dir_;

    // Theme and English texts are attached to the host before the screen is added to it. The
    // layout makes the host the screen's parent, so the returned pointer is valid only until host_
    // is reset or open is called again. The services point into rig_, which must exist before this
    // call and outlast the screen.
    ChatRoomScreen* open(const QString& conversationId, ThemeMode mode = ThemeMode::Light,
                         std::optional<QString> highlight = std::nullopt)
    {
        host_ = std::make_unique<QWidget>();
        host_->resize(900, 760);
        new QVBoxLayout(host_.get());
        host_->layout()->setContentsMargins(0, 0, 0, 0);
        ThemeController::attach(host_.get(), mode);
        (new LocalizationScope(host_.get()))->setLocale(QStringLiteral("en"));
        ChatRoomController::Services room{*rig_->bloc, rig_->source, *rig_->dio, Clock::system()};
        ChatRoomScreen::Services services{room};
        services.push = [this](const QString& location) { pushed_ << location; };
        ChatRoomArgs args;
        args.id = conversationId;
        args.highlightMessageId = highlight;
        auto* screen = new ChatRoomScreen(args, services);
        host_->layout()->addWidget(screen);
        host_->show();
        return screen;
    }

    // Saves a picture only when ZORVA_SHOTS_DIR is set; otherwise it returns before the wait and
    // costs a test no time. The 50 ms let pending layout and paint events run before the grab.
    void shoot(QWidget* widget, const QString& name)
    {
        const QString dir = qEnvironmentVariable("ZORVA_SHOTS_DIR");
        if (dir.isEmpty())
            return;
        QDir().mkpath(dir);
        QTest::qWait(50);
        widget->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    int journalCount(const QString& path, const QString& query = {})
    {
        int n = 0;
        for (const auto& e : server_.journal(path)) {
            const QJsonObject o = e.toObject();
            // The path is compared again for an exact match, so an entry for a longer path is not
            // counted, whatever the journal's own filter lets through. An empty query accepts any
            // query string.
            if (o.value("path").toString() == path && (query.isEmpty() || o.value("query").toString().contains(query)))
                ++n;
        }
        return n;
    }

private slots:
    // When this check fails, Qt Test runs none of the test slots.
    void initTestCase() { QVERIFY2(server_.start(), qPrintable(server_.errorString())); }

    void init()
    {
        // Close the boxes before dir_ is replaced: the assignment deletes the previous temporary
        // directory, where their files are.
        testBoxes().closeAll();
        dir_ = std::make_unique<QTemporaryDir>();
        testBoxes().setDirectory(dir_->path());
        MessengerCacheService::init(testBoxes());
        // The reset comes before the demo login and the seeding, so the tokens and conversations
        // in use are the ones created after it.
        server_.reset();
        me_ = server_.demo();
        seeded_ = server_.request("POST", "/__test__/chat-room/seed", {{"userId", me_.userId}}).json();
        QVERIFY(seeded_.contains("DIRECT"));
        rig_ = std::make_unique<Rig>(server_.baseUrl().toString(), Clock::system());
        // The tokens go in before the events below, because loading the conversations needs a
        // signed-in REST client.
        rig_->tokens->access = me_.accessToken;
        rig_->tokens->refresh = me_.refreshToken;
        rig_->bloc->add(ConnectMessenger{me_.accessToken, me_.userId});
        rig_->bloc->add(LoadConversations{});
        // Waits for both the REST list and the socket, so a test starts with the two channels
        // working. If this times out after 10 seconds, the test slot is skipped.
        QVERIFY(QTest::qWaitFor(
            [&] { return rig_->bloc->conversations().size() >= 5 && rig_->source.isSocketConnected(); }, 10000));
        pushed_.clear();
    }

    void cleanup()
    {
        // The screen goes first, since it uses the rig's bloc, data source and REST client.
        host_.reset();
        rig_.reset();
    }

    void opensOnTheNewestPageAndPagesOlderOnce()
    {
        ChatRoomScreen* screen = open(seeded_.value("DIRECT").toString());
        QVERIFY(QTest::qWaitFor([&] { return screen->model().messageCount() == 50; }, 10000));
        // Gives the view time to settle, so the offset is read after the first page has been laid
        // out.
        QTest::qWait(100);
        QCOMPARE(screen->listView().offsetFromNewest(), 0);
        QCOMPARE(screen->bottomLine(), ChatRoomScreen::BottomLine::InputBar);
        shoot(host_.get(), QStringLiteral("chat_direct_light"));
        // Every row is exactly as tall as the bubble layout it paints.
        for (int row = 0; row < screen->model().rowCount(); ++row) {
            const auto option = screen->listView().optionForRow(row);
            QCOMPARE(option.rect.height(), screen->delegate().layoutFor(option, row).height);
        }
        // Scroll to the top: one older page, and the view keeps its place.
        ChatListView& list = screen->listView();
        // Remembered by id, because row numbers shift when the older page is inserted above.
        const QString topId = screen->model().messageAt(0).id;
        // Two scroll changes near the top with no event loop between them, so the second arrives
        // before any reply can be handled. The journal check below proves that they lead to one
        // request for an older page, not two.
        list.verticalScrollBar()->setValue(0);
        list.verticalScrollBar()->setValue(1);
        QVERIFY(QTest::qWaitFor([&] { return screen->model().messageCount() == 100; }, 10000));
        // Only requests with a cursor in the query count, which leaves out the load of the newest
        // page.
        QCOMPARE(journalCount(QStringLiteral("/messenger/conversations/") + seeded_.value("DIRECT").toString()
                                  + QStringLiteral("/messages"),
                              QStringLiteral("cursor=")),
                 1);
        QTest::qWait(100);
        const QRect oldTop = list.visualRect(screen->model().index(screen->model().rowOfId(topId)));
        // The old top row may be cut off by less than 60 pixels: a top of -40 passes, -60 fails. A
        // view that jumped to the new top or stayed at the scroll value would push the row out of
        // this range.
        QVERIFY2(oldTop.top() > -60 && oldTop.top() < list.viewport()->height(), "the old top stays in view");
    }

    void darkThemeAndOtherKinds()
    {
        ChatRoomScreen* screen = open(seeded_.value("DIRECT").toString(), ThemeMode::Dark);
        QVERIFY(QTest::qWaitFor([&] { return screen->model().messageCount() == 50; }, 10000));
        shoot(host_.get(), QStringLiteral("chat_direct_dark"));
        // Deletes the screen along with its host, so the pointer must not be used until open
        // assigns a new one.
        host_.reset();
        screen = open(seeded_.value("AI_ANALYST").toString());
        QVERIFY(QTest::qWaitFor([&] { return screen->model().messageCount() == 50; }, 10000));
        shoot(host_.get(), QStringLiteral("chat_analyst_light"));
        host_.reset();
        screen = open(seeded_.value("GROUP").toString(), ThemeMode::Dark);
        QVERIFY(QTest::qWaitFor([&] { return screen->model().messageCount() == 50; }, 10000));
        shoot(host_.get(), QStringLiteral("chat_group_dark"));
    }

    void contactCheckDecidesTheBottomLine()
    {
        const QString other = seeded_.value("otherUserId").toString();
        // Set before the screen opens, so that its contact check already finds the block.
        server_.request("POST", "/__test__/chat-room/contact-flags",
                        {{"userId", me_.userId}, {"otherUserId", other}, {"iBlockedThem", true}});
        ChatRoomScreen* screen = open(seeded_.value("DIRECT").toString());
        QVERIFY(QTest::qWaitFor([&] { return screen->bottomLine() == ChatRoomScreen::BottomLine::Blocked; }, 10000));
        // One visit to the room makes exactly one contact check.
        QCOMPARE(journalCount(QStringLiteral("/messenger/contacts/check/") + other), 1);
        shoot(host_.get(), QStringLiteral("chat_blocked_light"));
    }

    void incomingMessagesAreReportedReadOnceAfterQuiet()
    {
        ChatRoomScreen* screen = open(seeded_.value("DIRECT").toString());
        QVERIFY(QTest::qWaitFor([&] { return screen->model().messageCount() == 50; }, 10000));
        // Lets a read report caused by opening the room go out first. With the journal cleared
        // afterwards, only reports for the live messages are counted.
        QTest::qWait(600);
        server_.clearJournal();
        const QString conv = seeded_.value("DIRECT").toString();
        const QString other = seeded_.value("otherUserId").toString();
        QStringList ids;
        // One request per message keeps ids in the order of sending, so ids.last() is the newest.
        for (int i = 0; i < 3; ++i)
            ids << server_
                       .request("POST", "/__test__/messenger/seed",
                                {{"messages",
                                  QJsonArray{QJsonObject{{"conversationId", conv},
                                                         {"senderId", other},
                                                         {"content", QString("live %1").arg(i)}}}}})
                       .json()
                       .value("messages")[0]
                       .toString();
        // Seeded messages do not travel on the socket: hand them over as the server would.
        for (int i = 0; i < 3; ++i) {
            // The entity carries the id the server gave the seeded message, so the read report
            // names a message the server knows.
            MessageEntity m;
            m.id = ids[i];
            m.conversationId = conv;
            m.senderId = other;
            m.content = QString("live %1").arg(i);
            // The added milliseconds keep the order when the clock reads the same for all three:
            // T, T+1 and T+2.
            m.sentAt = Instant::fromDateTime(QDateTime::currentDateTimeUtc()).addMilliseconds(i);
            rig_->bloc->add(MessageReceived{m});
        }
        QVERIFY(QTest::qWaitFor([&] { return screen->model().messageCount() == 53; }, 5000));
        // A wait without new messages, long enough for the delayed read report to reach the
        // server's journal.
        QTest::qWait(900);
        int reports = 0;
        QString upTo;
        for (const auto& e : server_.journal({}, QStringLiteral("socket"))) {
            const QJsonObject o = e.toObject();
            // Other socket events, and mark_read events without upToMessageId, are left out of the
            // count.
            if (o.value("event").toString() == QLatin1String("mark_read")
                && o.value("data").toObject().contains("upToMessageId")) {
                ++reports;
                upTo = o.value("data").toObject().value("upToMessageId").toString();
            }
        }
        // One report stands for all three messages, because it names the last one as the upper
        // limit.
        QCOMPARE(reports, 1);
        QCOMPARE(upTo, ids.last());
    }

    void callInviteCardAcceptsWithTheKey()
    {
        const QString conv = seeded_.value("DIRECT").toString();
        ChatRoomScreen* screen = open(conv);
        QVERIFY(QTest::qWaitFor([&] { return screen->model().messageCount() == 50; }, 10000));
        // The key and the room name hold a plus, a slash, an equals sign and a space, characters
        // that a location must encode. The comparisons below fail if one of them is lost or
        // changed on the way.
        rig_->bloc->add(CallInviteReceived{QJsonObject{{"conversationId", conv},
                                                       {"roomName", "room 7"},
                                                       {"fromUserId", seeded_.value("otherUserId").toString()},
                                                       {"fromUserName", "Anna Petrova"},
                                                       {"e2eeKey", "k+/="}}});
        // The card's row id is call_invite_ followed by the room name, and a negative row means
        // that there is no such card.
        QVERIFY(QTest::qWaitFor([&] { return screen->model().rowOfId("call_invite_room 7") >= 0; }, 5000));
        QTest::qWait(100);
        shoot(host_.get(), QStringLiteral("chat_invite_light"));
        ChatListView& list = screen->listView();
        const int row = screen->model().rowOfId("call_invite_room 7");
        const auto option = list.optionForRow(row);
        const auto layout = screen->delegate().layoutFor(option, row);
        // The layout's rectangles are relative to the row, so the row's top left corner is added
        // to get viewport coordinates. For a row at (0, 300), a button centre of (200, 80) is
        // clicked at (200, 380).
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, layout.accept.center() + option.rect.topLeft());
        QVERIFY(QTest::qWaitFor([&] { return !pushed_.isEmpty(); }, 2000));
        const CallRouteParams params = CallRouteParams::fromLocation(Location(pushed_.last()));
        QCOMPARE(params.e2ee, std::optional<QString>(QStringLiteral("k+/=")));
        QCOMPARE(params.room, std::optional<QString>(QStringLiteral("room 7")));
        QCOMPARE(params.convId, std::optional<QString>(conv));
        QVERIFY(params.incoming);
        // Accepting also takes the card out of the chat, so it can't be accepted twice.
        QVERIFY(QTest::qWaitFor([&] { return screen->model().rowOfId("call_invite_room 7") < 0; }, 2000));
    }
};

// The class with Q_OBJECT lives in a .cpp file, so its moc output has to be included below for the
// test to link.
QTEST_MAIN(ChatRoomScreenTest)
#include "chat_room_screen_test.moc"
