// The composer against the dev server, through the real state holder, repository and socket.

#include "app/core/api/auth_interceptor.h"
#include "app/core/api/dio_client.h"
#include "app/core/api/endpoint_service.h"
#include "app/core/storage/box/box_store.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_api.h"
#include "app/core/testing/fake_clock.h"
#include "app/features/messenger/data/mesh_messenger_adapter.h"
#include "app/features/messenger/data/message_draft_service.h"
#include "app/features/messenger/data/messenger_cache_service.h"
#include "app/features/messenger/data/messenger_repository_impl.h"
#include "app/features/messenger/data/pending_mesh_send_queue.h"
#include "app/features/messenger/data/pending_message_service.h"
#include "app/features/messenger/presentation/chat_composer/composer_controller.h"
#include "app/features/messenger/presentation/chat_composer/input_bar.h"
#include "app/features/messenger/presentation/messenger_bloc.h"
#include "app/features/messenger/presentation/messenger_desktop_hooks.h"

#include <QJsonArray>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace zorva;
using namespace zorva::testing;
using namespace std::chrono_literals;

namespace {

// Counts the window as focused and finishes every desktop message at once, so the state holder
// runs without a tray or a main window.
struct QuietDesktop final : MessengerDesktopHooks {
    bool windowHasFocus() const override { return true; }
    QCoro::Task<> showMessage(QString, QString, QString) override { co_return; }
    void showAndFocusWindow() override {}
};

// The messenger as the app wires it, over the dev server, with a composer and its bar.
struct Room {
    // Members are built in the order they are declared below, not in the order of this list:
    // tokens comes first because dio takes it, and source, adapter, cache and queue exist before
    // repo takes them. The state holder is assigned only in the body, so the user lambda given to
    // repo answers nullopt while bloc is null.
    Room(const QString& baseUrl, BoxStore& boxes, FakeClock& clock, const QString& conversationId)
        : endpoints(EndpointService::Settings{baseUrl, {}, {baseUrl}}, EndpointCacheOpener{}, clock),
          dio(DioClient::create(std::make_unique<AuthInterceptor>(DioClient::createRefreshClient(endpoints), tokens),
                                std::make_shared<FixedDeviceId>("device-1"), endpoints)),
          source(*dio, endpoints, clock), cache(boxes, clock), pending(boxes), drafts(boxes),
          adapter(MeshMessengerAdapter::Wiring{[](Envelope, PeerId) -> QCoro::Task<> { co_return; },
                                               [](const PeerId&) { return std::optional<PeerId>{}; },
                                               [](const PeerId&) { return std::optional<QString>{}; },
                                               [] { return std::optional<QString>{}; }, [](const OrderedJson&) {},
                                               [](const QString&) { return QStringList{}; }}),
          repo(
              source, adapter, cache, {}, [](const QString&) { return false; },
              [this] { return bloc ? bloc->state().currentUserId : std::nullopt; }, queue, clock)
    {
        // Both stores are initialised before the state holder and the composer receive them. The
        // cache needs no call here, as initTestCase does its static init once for the shared box
        // store.
        pending.init();
        drafts.init();
        bloc = std::make_unique<MessengerBloc>(repo, cache, pending, queue, desktop, clock);
        ComposerController::Setup setup;
        setup.conversationId = conversationId;
        setup.drafts = &drafts;
        // Looked up at each call rather than stored, because the composer is built before
        // ConnectMessenger is added and no user may be known yet.
        setup.draftOwner = [this] { return bloc->state().currentUserId.value_or(QString()); };
        setup.clock = &clock;
        // What the composer emits goes straight into the real state holder, which is how a sent
        // text reaches the repository and the socket.
        setup.sink = [this](MessengerEvent e) { bloc->add(std::move(e)); };
        setup.fileAttachmentText = [] { return QStringLiteral("📎 File"); };
        composer = std::make_unique<ComposerController>(std::move(setup));
        InputBar::Hooks hooks;
        hooks.onSend = [this] { composer->sendMessage(); };
        bar = std::make_unique<InputBar>(composer->document(), std::move(hooks), clock);
        // A widget takes keyboard focus only once it is visible, and typeAndEnter relies on that
        // focus.
        bar->show();
    }

    std::shared_ptr<MemoryTokenStore> tokens = std::make_shared<MemoryTokenStore>();
    EndpointService endpoints;
    std::unique_ptr<DioClient> dio;
    MessengerRemoteDataSource source;
    MessengerCacheService cache;
    PendingMessageService pending;
    MessageDraftService drafts;
    PendingMeshSendQueue queue;
    MeshMessengerAdapter adapter;
    MessengerRepositoryImpl repo;
    QuietDesktop desktop;
    // These three are destroyed in reverse: the bar first, as it shows the composer's document,
    // then the composer, whose sink and draft owner call the state holder, and the state holder
    // last.
    std::unique_ptr<MessengerBloc> bloc;
    std::unique_ptr<ComposerController> composer;
    std::unique_ptr<InputBar> bar;
};

}  // namespace

// Each case seeds its own conversation, connects a Room, types through the widget and then
// compares what the server wrote down. The server, the box store and the clock are shared by the
// cases.
class ComposerRoadTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Declared after dir_, so the store is destroyed before its temporary directory is removed.
    BoxStore boxes_;
    DevServer server_;
    FakeClock clock_;

    // The chat events the server received, in order: (event, payload).
    QList<QPair<QString, QJsonObject>> chatEvents()
    {
        // Other socket events are skipped, so the counts in the cases cover typing and message
        // alone. The journal is fetched anew at each call, which lets the QTRY macros poll this
        // method.
        QList<QPair<QString, QJsonObject>> out;
        for (const QJsonValue& entry : server_.journal({}, QStringLiteral("socket"))) {
            const QJsonObject o = entry.toObject();
            const QString event = o.value("event").toString();
            if (event == "typing" || event == "message")
                out.append({event, o.value("data").toObject()});
        }
        return out;
    }

    // Creates a conversation between the given user and u-ann on the server and returns the id the
    // server gave it.
    QString seed(const QString& me, const QString& type, const QJsonArray& messages = {})
    {
        const QJsonObject conversation{{"type", type}, {"participantIds", QJsonArray{me, "u-ann"}}};
        QJsonObject body{{"conversations", QJsonArray{conversation}}};
        const QString id =
            server_.request("POST", "/__test__/messenger/seed", body).json().value("conversations")[0].toString();
        // Messages can name their conversation only once its id is known, so they go in a second
        // request, each as a copy with conversationId added.
        if (!messages.isEmpty()) {
            QJsonArray withIds;
            for (const QJsonValue& m : messages) {
                QJsonObject o = m.toObject();
                o.insert("conversationId", id);
                withIds.append(o);
            }
            server_.request("POST", "/__test__/messenger/seed", QJsonObject{{"messages", withIds}});
        }
        return id;
    }

    // Sends real key events to the field, so typing notices and sending on Return take the same
    // path as for a user.
    void typeAndEnter(Room& room, const QString& text)
    {
        room.bar->field()->setFocus();
        QTest::keyClicks(room.bar->field(), text);
        QTest::keyClick(room.bar->field(), Qt::Key_Return);
    }

private slots:
    // Runs once before the cases; if the server does not start, QtTest runs none of them. The
    // store gets its directory before the cache is initialised on it.
    void initTestCase()
    {
        QVERIFY2(server_.start(), qPrintable(server_.errorString()));
        boxes_.setDirectory(dir_.path());
        MessengerCacheService::init(boxes_);
    }

    void init()
    {
        // Waits until the server lists no open sockets, so that a connection left from the
        // previous case cannot add events after the reset.
        QTRY_VERIFY(server_.request("GET", "/__test__/sockets").json().value("sockets").toArray().isEmpty());
        server_.reset();
    }

    void helloGoesOutWithOneTypingOnAndOneOff()
    {
        const DevServer::Tokens me = server_.demo();
        const QString c = seed(me.userId, "DIRECT");
        Room room(server_.baseUrl().toString(), boxes_, clock_, c);
        room.bloc->add(ConnectMessenger{me.accessToken, me.userId});
        // Typing starts only with the socket up, since the case expects its events in the socket
        // journal.
        QTRY_VERIFY(room.repo.isSocketConnected());
        typeAndEnter(room, QStringLiteral("hello"));
        // The clock tick turns into the server's copy on the echo.
        QCOMPARE(room.bloc->messages(c).size(), size_t(1));
        // Nothing is waited for before this check: the message must stand in the list under its
        // temporary id as soon as the key press is handled.
        QVERIFY(room.bloc->messages(c).at(0).id.startsWith("temp_"));
        // The check for an empty list keeps at(0) in range should a poll meet the list between the
        // two copies.
        QTRY_VERIFY(!room.bloc->messages(c).empty() && !room.bloc->messages(c).at(0).id.startsWith("temp_"));
        QTRY_COMPARE(chatEvents().size(), 3);
        // Moves the fake clock on by 3.5 s and gives the event loop 200 ms of real time, so that a
        // second typing-off event would reach the journal and break the count of 3.
        clock_.advance(3500ms);
        QTest::qWait(200);
        const auto events = chatEvents();
        QCOMPARE(events.size(), 3);
        QCOMPARE(events[0].first, QStringLiteral("typing"));
        // The whole payload is compared, so an additional key would fail the case too.
        QCOMPARE(events[0].second, (QJsonObject{{"conversationId", c}, {"isTyping", true}}));
        QCOMPARE(events[1].first, QStringLiteral("message"));
        QCOMPARE(events[1].second.value("content").toString(), QStringLiteral("hello"));
        QCOMPARE(events[1].second.value("conversationId").toString(), c);
        // The temporary id is temp_ followed by a version 4 UUID: the third group starts with 4
        // and the fourth with 8, 9, a or b.
        QVERIFY(QRegularExpression("^temp_[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
                    .match(events[1].second.value("clientTempId").toString())
                    .hasMatch());
        QCOMPARE(events[2].second, (QJsonObject{{"conversationId", c}, {"isTyping", false}}));
        QCOMPARE(room.composer->text(), QString());
        room.composer->close();
    }

    void replyToAnnInAGroupQuotesSixtyCharacters()
    {
        const DevServer::Tokens me = server_.demo();
        const QString c = seed(me.userId, "GROUP");
        Room room(server_.baseUrl().toString(), boxes_, clock_, c);
        room.bloc->add(ConnectMessenger{me.accessToken, me.userId});
        QTRY_VERIFY(room.repo.isSocketConnected());
        // Ann's message exists only here and is not seeded on the server; the quote is made from
        // the entity and the name handed to setReply.
        MessageEntity ann;
        ann.id = QStringLiteral("m-ann");
        ann.conversationId = c;
        ann.senderId = QStringLiteral("u-ann");
        ann.senderName = QStringLiteral("Ann");
        // 61 characters, one more than the quote keeps: the sixty a's stay, and the b gives way to
        // the three dots.
        ann.content = QString(60, QLatin1Char('a')) + QLatin1Char('b');
        room.composer->setReply(ann, ann.senderName);
        typeAndEnter(room, QStringLiteral("ok"));
        QTRY_VERIFY(!chatEvents().isEmpty() && chatEvents().last().first == "typing");
        QString sent;
        for (const auto& [event, payload] : chatEvents())
            if (event == "message")
                sent = payload.value("content").toString();
        // The quote travels inside the content itself, on a line of its own above the typed text.
        QCOMPARE(sent, QStringLiteral("↩ Ann: «") + QString(60, QLatin1Char('a')) + QStringLiteral("...»\nok"));
        // Sending also drops the reply, so the next message does not quote Ann again.
        QVERIFY(!room.composer->replyTo());
        room.composer->close();
    }
};

QTEST_MAIN(ComposerRoadTest)
#include "composer_road_test.moc"
