// messenger_driver: the messenger's state holder over the real repository, REST client, socket and
// boxes, driven by commands on standard input, one JSON object per line, for end-to-end scenarios
// against a server. Every command answers one JSON line on standard output.
//
//   messenger_driver --base-url http://127.0.0.1:8765 --data-dir /path/to/boxes
//
// Commands ("cmd"):
//   connect {token, userId?}        ConnectMessenger (the token also signs the REST calls)
//   signIn {token}                  signs the REST calls only: pages without a connection
//   disconnect                      DisconnectMessenger
//   send {conversationId, content, topicId?}
//   open {conversationId, topicId?} OpenConversation
//   loadConversations | loadMore {conversationId} | markRead {conversationId}
//   typing {conversationId, isTyping} | dismissCallInvite
//   delete {conversationId, messageId, forAll?} | edit {conversationId, messageId, content}
//   react {conversationId, messageId, emoji} | callEnded {conversationId, roomName}
//                                   the holder's DeleteMessage, EditMessage, ReactToMessage; the
//                                   call end the Decline sends
//   wait {ms}                       runs the event loop for that long
//   until {what, timeoutMs?}        runs the event loop until "connected", "disconnected",
//                                   "noPending", "noActions" or "idle" holds; answers {"ok": true|false}
//                                   in the pass in which it first holds
//   dump                            the state, the store and the three messenger boxes
//   quit
// A malformed line answers {"error": ...} and changes nothing.
// The event loop runs only inside a command: between two, nothing moves, not even a frame already
// written to the socket. A scenario that waits for the server gives the driver "wait" commands.
#include "app/core/api/auth_interceptor.h"
#include "app/core/api/dio_client.h"
#include "app/core/api/endpoint_service.h"
#include "app/core/realtime/realtime_session.h"
#include "app/core/storage/box/box_store.h"
#include "app/core/testing/fake_api.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/ordered_json.h"
#include "app/features/calls/calls_module.h"
#include "app/features/calls/domain/call_invite_bloc.h"
#include "app/features/calls/domain/call_invite_feed.h"
#include "app/features/calls/domain/call_invite_messenger_link.h"
#include "app/features/messenger/data/mesh_messenger_adapter.h"
#include "app/features/messenger/data/messenger_cache_service.h"
#include "app/features/messenger/data/messenger_repository_impl.h"
#include "app/features/messenger/data/pending_action_queue.h"
#include "app/features/messenger/data/pending_mesh_send_queue.h"
#include "app/features/messenger/data/pending_message_service.h"
#include "app/features/messenger/domain/messenger_bloc.h"
#include "app/features/messenger/domain/messenger_desktop_hooks.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <iostream>
#include <string>

using namespace zorva;

namespace {

// No window: never focused, notifications recorded for the dump.
struct DriverDesktop final : MessengerDesktopHooks {
    QStringList payloads;
    bool windowHasFocus() const override { return false; }
    QCoro::Task<> showMessage(QString, QString, QString payload) override
    {
        payloads << payload;
        co_return;
    }
    void showAndFocusWindow() override {}
};

void answer(const OrderedJson& json)
{
    const QByteArray line = json.toJson();
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void fail(const QString& message) { answer(OrderedJson::object().set("error", message)); }

// One pass of the event loop at a time, so that the wait ends in the very pass in which `done`
// first holds. What that pass queued (a socket's write, a posted event) then always waits for the
// next command: a scenario that reads the server without giving the driver a command fails every
// time, not only when a busy machine happens to end a longer slice early.
template <typename Done> bool spin(Done done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    return done();
}

OrderedJson optionalText(const std::optional<QString>& value) { return value ? OrderedJson(*value) : OrderedJson(); }

// Every entry of a box, values as stored (texts holding JSON are decoded for reading).
OrderedJson boxDump(BoxStore& boxes, const char* name)
{
    OrderedJson out = OrderedJson::object();
    Box* box = boxes.box(QString::fromLatin1(name));
    if (!box)
        return OrderedJson();
    for (const QString& key : box->keys()) {
        const QJsonValue value = box->get(key).value_or(QJsonValue());
        const QJsonDocument doc =
            value.isString() ? QJsonDocument::fromJson(value.toString().toUtf8()) : QJsonDocument();
        out.set(key,
                doc.isObject()      ? OrderedJson(doc.object())
                    : doc.isArray() ? OrderedJson(doc.array())
                                    : OrderedJson(value));
    }
    return out;
}

// The message cache as the driver has always shown it: conversation id -> its cached messages, for
// the conversations the messenger knows.
OrderedJson cachedMessagesDump(const MessengerCacheService& cache, const MessengerBloc& bloc)
{
    QStringList ids = bloc.store().conversationIdsWithMessages();
    for (const ConversationEntity& c : bloc.conversations())
        if (!ids.contains(c.id))
            ids << c.id;
    ids.sort();
    OrderedJson out = OrderedJson::object();
    for (const QString& id : std::as_const(ids)) {
        const std::optional<QList<QJsonObject>> cached = cache.getMessages(id);
        if (!cached)
            continue;
        OrderedJson list = OrderedJson::array();
        for (const QJsonObject& m : *cached)
            list.append(OrderedJson(m));
        out.set(id, std::move(list));
    }
    return out;
}

// The conversation cache as the driver has always shown it: "list" and "timestamp".
OrderedJson cachedConversationsDump(const MessengerCacheService& cache, BoxStore& boxes)
{
    Box* box = boxes.box(QString::fromLatin1(MessengerCacheService::kConversationsBox));
    if (!box)
        return OrderedJson();
    OrderedJson out = OrderedJson::object();
    if (const std::optional<QList<QJsonObject>> list = cache.getConversations()) {
        OrderedJson array = OrderedJson::array();
        for (const QJsonObject& c : *list)
            array.append(OrderedJson(c));
        out.set("list", std::move(array));
    }
    if (const std::optional<QJsonValue> at = box->get(QStringLiteral("timestamp")))
        out.set("timestamp", OrderedJson(*at));
    return out;
}

OrderedJson stateDump(const MessengerBloc& bloc, const CallInviteBloc& invites, BoxStore& boxes,
                      MessengerCacheService& cache, const DriverDesktop& desktop)
{
    const MessengerState& s = bloc.state();
    const std::optional<QJsonObject>& invite = invites.state().pendingInvite;
    OrderedJson state = OrderedJson::object();
    state.set("isConnected", s.isConnected)
        .set("isLoading", s.isLoading)
        .set("currentUserId", optionalText(s.currentUserId))
        .set("error", optionalText(s.error))
        .set("socketError", optionalText(s.socketError))
        .set("pendingCallInvite", invite ? OrderedJson(*invite) : OrderedJson())
        .set("inFlightTempIds", OrderedJson(QStringList(bloc.inFlightTempIds().values())))
        .set("awaitingMessageIds", OrderedJson(QStringList(s.awaitingMessageIds.begin(), s.awaitingMessageIds.end())))
        .set("ackedTempIds", bloc.ackedTempIdsCount());
    OrderedJson cursors = OrderedJson::object();
    for (const auto& [conversation, cursor] : s.nextCursors)
        cursors.set(conversation, optionalText(cursor));
    state.set("nextCursors", std::move(cursors));
    OrderedJson typing = OrderedJson::object();
    for (const auto& [key, users] : s.typingUsers) {
        OrderedJson who = OrderedJson::object();
        for (const auto& [user, text] : users)
            who.set(user, text);
        typing.set(key, std::move(who));
    }
    state.set("typingUsers", std::move(typing));

    OrderedJson conversations = OrderedJson::array();
    for (const ConversationEntity& c : bloc.conversations())
        conversations.append(c.toJson());
    OrderedJson messages = OrderedJson::object();
    for (const QString& id : bloc.store().conversationIdsWithMessages()) {
        OrderedJson list = OrderedJson::array();
        for (const MessageEntity& m : bloc.messages(id))
            list.append(m.toJson());
        messages.set(id, std::move(list));
    }
    // Written-behind cache changes are part of what the boxes hold.
    cache.flush();
    OrderedJson boxDumps = OrderedJson::object();
    boxDumps.set(PendingMessageService::kBoxName, boxDump(boxes, PendingMessageService::kBoxName))
        .set(PendingActionQueue::kBoxName, boxDump(boxes, PendingActionQueue::kBoxName))
        .set(MessengerCacheService::kMessagesBox, cachedMessagesDump(cache, bloc))
        .set(MessengerCacheService::kConversationsBox, cachedConversationsDump(cache, boxes));
    return OrderedJson::object()
        .set("state", std::move(state))
        .set("conversations", std::move(conversations))
        .set("messages", std::move(messages))
        .set("notifications", OrderedJson(desktop.payloads))
        .set("boxes", std::move(boxDumps));
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"base-url", "Server base URL.", "url"});
    parser.addOption({"data-dir", "Directory of the boxes (created when missing).", "dir"});
    parser.process(app);
    if (!parser.isSet("base-url") || !parser.isSet("data-dir")) {
        std::fprintf(stderr, "messenger_driver: --base-url and --data-dir are required\n");
        return 2;
    }
    const QString base = parser.value("base-url");

    if (!QDir().mkpath(parser.value("data-dir"))) {
        std::fprintf(stderr, "messenger_driver: cannot make the data directory\n");
        return 2;
    }
    BoxStore boxes(parser.value("data-dir"));
    MessengerCacheService::init(boxes);
    Clock& clock = Clock::system();
    EndpointService endpoints(EndpointService::Settings{base, {}, {base}}, EndpointCacheOpener{}, clock);
    auto tokens = std::make_shared<testing::MemoryTokenStore>();
    auto auth = std::make_unique<AuthInterceptor>(DioClient::createRefreshClient(endpoints), tokens);
    RealtimeSession session(endpoints, auth->tokens(), clock);
    auto dio = DioClient::create(std::move(auth), std::make_shared<testing::FixedDeviceId>("messenger-driver"),
                                 endpoints, clock);
    MessengerRemoteDataSource source(*dio, session, clock);
    MessengerCacheService cache(boxes, clock);
    PendingMessageService pending(boxes);
    pending.init();
    PendingActionQueue actions(boxes);
    actions.init();
    source.attachActionQueue(actions);
    PendingMeshSendQueue queue;
    // As on the desktop: no device resolves to a user, so the mesh carries nothing.
    MeshMessengerAdapter adapter(MeshMessengerAdapter::Wiring{
        [](Envelope, PeerId) -> QCoro::Task<> { co_return; }, [](const PeerId&) { return std::optional<PeerId>{}; },
        [](const PeerId&) { return std::optional<QString>{}; }, [] { return std::optional<QString>{}; },
        [](const OrderedJson&) {}, [](const QString&) { return QStringList{}; }});
    MessengerBloc* blocRef = nullptr;
    MessengerRepositoryImpl repo(
        source, adapter, cache, {}, [](const QString&) { return false; },
        [&blocRef] { return blocRef ? blocRef->state().currentUserId : std::nullopt; }, queue, clock);
    DriverDesktop desktop;
    MessengerBloc bloc(repo, cache, pending, queue, desktop, clock);
    blocRef = &bloc;
    CallInviteFeed inviteFeed;
    CallInviteBloc invites(inviteFeed);
    CallEvents callEvents(session);
    feedCallInvites(callEvents, inviteFeed);
    linkCallInvites(inviteFeed, invites, bloc);

    std::string raw;
    while (std::getline(std::cin, raw)) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(raw), &error);
        if (raw.empty())
            continue;
        if (error.error != QJsonParseError::NoError || !doc.isObject()) {
            fail(QStringLiteral("not a JSON object"));
            continue;
        }
        const QJsonObject c = doc.object();
        const QString cmd = c.value("cmd").toString();
        const QString conversation = c.value("conversationId").toString();
        const auto optionalOf = [&c](const char* key) {
            const QJsonValue v = c.value(QLatin1String(key));
            return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
        };
        const bool needsConversation = cmd == "send" || cmd == "open" || cmd == "loadMore" || cmd == "markRead"
            || cmd == "typing" || cmd == "delete" || cmd == "edit" || cmd == "react" || cmd == "callEnded";
        if (needsConversation && conversation.isEmpty()) {
            fail(QStringLiteral("\"conversationId\" is required"));
            continue;
        }
        if (cmd == "connect") {
            tokens->access = c.value("token").toString();
            bloc.add(ConnectMessenger{optionalOf("userId")});
        } else if (cmd == "signIn") {
            // The server's pages without a connection.
            tokens->access = c.value("token").toString();
        } else if (cmd == "disconnect") {
            bloc.add(DisconnectMessenger{});
        } else if (cmd == "send") {
            SendMessage send;
            send.conversationId = conversation;
            send.content = c.value("content").toString();
            send.topicId = optionalOf("topicId");
            bloc.add(send);
        } else if (cmd == "open") {
            bloc.add(OpenConversation{conversation, optionalOf("topicId")});
        } else if (cmd == "loadConversations") {
            bloc.add(LoadConversations{});
        } else if (cmd == "loadMore") {
            bloc.add(LoadMoreMessages{conversation});
        } else if (cmd == "markRead") {
            bloc.add(MarkConversationRead{conversation});
        } else if (cmd == "typing") {
            bloc.add(SendTyping{conversation, c.value("isTyping").toBool()});
        } else if (cmd == "delete") {
            bloc.add(DeleteMessage{conversation, c.value("messageId").toString(), c.value("forAll").toBool(true)});
        } else if (cmd == "edit") {
            bloc.add(EditMessage{conversation, c.value("messageId").toString(), c.value("content").toString()});
        } else if (cmd == "react") {
            bloc.add(ReactToMessage{conversation, c.value("messageId").toString(), c.value("emoji").toString()});
        } else if (cmd == "callEnded") {
            source.sendCallEnded(conversation, c.value("roomName").toString());
        } else if (cmd == "dismissCallInvite") {
            invites.add(DismissCallInvite{});
        } else if (cmd == "wait") {
            spin([] { return false; }, c.value("ms").toInt());
        } else if (cmd == "until") {
            const QString what = c.value("what").toString();
            std::function<bool()> done;
            if (what == "connected")
                done = [&] { return bloc.state().isConnected && repo.isSocketConnected(); };
            else if (what == "disconnected")
                done = [&] { return !repo.isSocketConnected(); };
            else if (what == "noPending")
                done = [&] { return pending.getAll().isEmpty(); };
            else if (what == "noActions")
                done = [&] { return actions.isEmpty(); };
            else if (what == "idle")
                done = [&] { return !bloc.state().isLoading; };
            if (!done) {
                fail(QStringLiteral("unknown condition"));
                continue;
            }
            const bool ok = spin(done, c.value("timeoutMs").toInt(10000));
            answer(OrderedJson::object().set("until", what).set("ok", ok));
            continue;
        } else if (cmd == "dump") {
            answer(stateDump(bloc, invites, boxes, cache, desktop));
            continue;
        } else if (cmd == "quit") {
            answer(OrderedJson::object().set("ok", true));
            break;
        } else {
            fail(QStringLiteral("unknown command"));
            continue;
        }
        // Whatever the event started synchronously has happened; let queued work run once.
        QCoreApplication::processEvents();
        answer(OrderedJson::object().set("ok", true));
    }
    bloc.closeBloc();
    cache.flush();
    return 0;
}
