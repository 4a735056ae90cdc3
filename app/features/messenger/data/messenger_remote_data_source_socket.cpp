// The realtime half of MessengerRemoteDataSource: the Socket.IO connection, its inbound streams and
// outbound events. The REST calls live in messenger_remote_data_source.cpp.

#include "app/core/api/endpoint_service.h"
#include "app/core/api/token_provider.h"
#include "app/core/utils/async.h"
#include "app/core/utils/json_reader.h"
#include "app/core/utils/log.h"
#include "app/core/utils/log_redaction.h"
#include "app/features/messenger/data/messenger_remote_data_source.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <exception>

namespace zorva {

namespace {

const QString kNamespace = QStringLiteral("/messenger");

QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// A JSON value as the text a listener shows: texts as they are, anything else as JSON.
QString textOf(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String: return value.toString();
    case QJsonValue::Bool: return flag(value.toBool());
    case QJsonValue::Double: {
        const double d = value.toDouble();
        return d == static_cast<double>(static_cast<qint64>(d)) ? QString::number(static_cast<qint64>(d))
                                                                : QString::number(d);
    }
    case QJsonValue::Object: return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Array: return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null: return QStringLiteral("null");
    case QJsonValue::Undefined: break;
    }
    return {};
}

QString errorText(const std::exception& error)
{
    if (const auto* decode = dynamic_cast<const JsonDecodeError*>(&error))
        return decode->message();
    return QString::fromUtf8(error.what());
}

}  // namespace

void MessengerRemoteDataSource::initConnection()
{
    QObject::connect(&endpoints_, &EndpointService::baseUrlChanged, this, [this] { onEndpointChanged(); });
}

// ---- lifecycle ------------------------------------------------------------------------------

QCoro::Task<> MessengerRemoteDataSource::connect(QString accessToken)
{
    refreshedAfterRefusal_ = false;
    buildSocket(accessToken);
    co_return;
}

void MessengerRemoteDataSource::buildSocket(const QString& accessToken)
{
    if (disposed_)
        return;
    lastToken_ = accessToken;
    qCDebug(lcSocket).noquote() << "[Socket] connect(): rebuilding socket (old connected="
            + (socket_ ? flag(socket_->isConnected()) : QStringLiteral("null")) + ")";
    dropSocket();

    SocketIoClient::Options options;
    options.url = QUrl(endpoints_.baseUrl());
    options.nsp = kNamespace;
    options.authJson = OrderedJson::object().set(QStringLiteral("token"), accessToken).toJson();
    auto* socket = new SocketIoClient(std::move(options), clock_, this);
    socket_ = socket;

    registerInboundHandlers(*socket);
    socket->onConnect([this] { onConnected(); });
    socket->onError([this](const QJsonValue& payload) { onRefused(payload); });
    socket->onConnectError([this](const QString& reason) { onConnectError(reason); });
    socket->onDisconnect([this](const QString& reason) {
        const QString text = reason.isEmpty() ? QStringLiteral("disconnected") : reason;
        qCDebug(lcSocket).noquote() << "[Socket] disconnect event, reason=" + text;
        emit disconnectStream(text);
    });
    attachBilling(*socket);
    if (socket_ == socket)
        socket->connectToServer();
}

void MessengerRemoteDataSource::attachBilling(SocketIoClient& socket)
{
    if (!billingAttach_)
        return;
    QPointer<SocketIoClient> target(&socket);
    try {
        billingAttach_([target](const QString& event, SocketIoClient::EventHandler handler) {
            if (target)
                target->on(event, std::move(handler));
        });
    } catch (const std::exception& error) {
        qCDebug(lcSocket).noquote() << "[Socket] billing listener attach skipped: " + redactText(errorText(error));
    } catch (...) {
        qCDebug(lcSocket).noquote() << "[Socket] billing listener attach skipped: unknown error";
    }
}

void MessengerRemoteDataSource::dropSocket()
{
    if (SocketIoClient* old = socket_) {
        socket_ = nullptr;
        // A connected socket still reports "io client disconnect" to its listeners here.
        old->dispose();
        old->deleteLater();
    }
}

void MessengerRemoteDataSource::disconnect()
{
    dropSocket();
    lastToken_.reset();
}

void MessengerRemoteDataSource::dispose()
{
    if (disposed_)
        return;
    disposed_ = true;
    // Closing the streams first: no listener hears anything from here on, not even the goodbye.
    QObject::disconnect(this, nullptr, nullptr, nullptr);
    dropSocket();
    lastToken_.reset();
    pendingInvites_.clear();
}

bool MessengerRemoteDataSource::isSocketConnected() const { return socket_ && socket_->isConnected(); }

void MessengerRemoteDataSource::onConnected()
{
    connectErrorCount_ = 0;
    refreshedAfterRefusal_ = false;
    endpoints_.reportSuccess();
    emit reconnectStream();
    const QStringList joined = joined_;
    for (const QString& id : joined) {
        if (!socket_)
            break;
        emitEvent(QStringLiteral("join"), OrderedJson::object().set(QStringLiteral("conversationId"), id));
    }
}

void MessengerRemoteDataSource::onConnectError(const QString& reason)
{
    Q_UNUSED(reason);
    ++connectErrorCount_;
    if (connectErrorCount_ >= kConnectErrorsBeforeFallback && endpoints_.candidates().size() > 1) {
        connectErrorCount_ = 0;
        // A changed base URL comes back synchronously through onEndpointChanged and rebuilds.
        endpoints_.reportFailureAndFallback();
    }
}

void MessengerRemoteDataSource::onRefused(const QJsonValue& payload)
{
    publishError(payload);
    if (!lastToken_ || !tokens_ || refreshedAfterRefusal_)
        return;
    // The token was most likely refused because it expired: get a new one, once. A second refusal
    // right after waits for the next outside connect instead of looping against the server.
    refreshedAfterRefusal_ = true;
    qCDebug(lcSocket).noquote() << "[Socket] connection refused; refreshing the access token once";
    startDetached(refreshAfterRefusal(*lastToken_), QStringLiteral("[Socket]"));
}

QCoro::Task<> MessengerRemoteDataSource::refreshAfterRefusal(QString refusedToken)
{
    QPointer<MessengerRemoteDataSource> self(this);
    const std::shared_ptr<TokenProvider> tokens = tokens_;
    const std::optional<QString> fresh = co_await tokens->replacementFor(refusedToken);
    if (!self || disposed_ || lastToken_ != refusedToken)
        co_return;  // connected anew or disconnected meanwhile
    if (!fresh) {
        qCDebug(lcSocket).noquote() << "[Socket] token refresh failed; waiting for the next connect";
        co_return;
    }
    buildSocket(*fresh);
}

void MessengerRemoteDataSource::onEndpointChanged()
{
    if (!lastToken_ || disposed_)
        return;
    refreshedAfterRefusal_ = false;
    buildSocket(*lastToken_);
}

void MessengerRemoteDataSource::publishError(const QJsonValue& payload)
{
    if (payload.isObject()) {
        const QJsonValue message = payload.toObject().value(QLatin1String("message"));
        emit socketErrorStream(message.isUndefined() || message.isNull() ? QStringLiteral("Ошибка") : textOf(message));
        return;
    }
    emit socketErrorStream(textOf(payload));
}

// ---- inbound --------------------------------------------------------------------------------

void MessengerRemoteDataSource::registerInboundHandlers(SocketIoClient& socket)
{
    using Publish = void (MessengerRemoteDataSource::*)(const QJsonObject&);
    const auto map = [this, &socket](const char* event, Publish publish) {
        socket.on(QString::fromLatin1(event), [this, publish](const QJsonValue& payload) {
            if (payload.isObject())
                emit(this->*publish)(payload.toObject());
        });
    };
    // "call_ended" and "call_answered" carry the room name; a name that is not text drops the event.
    const auto roomName = [](const QJsonValue& payload, QString* room, QString* error) {
        if (!payload.isObject()) {
            *error = QStringLiteral("payload is not an object");
            return false;
        }
        const QJsonValue value = payload.toObject().value(QLatin1String("roomName"));
        if (value.isUndefined() || value.isNull()) {
            room->clear();
            return true;
        }
        if (!value.isString()) {
            *error = QStringLiteral("roomName is not text");
            return false;
        }
        *room = value.toString();
        return true;
    };

    socket.on(QStringLiteral("new_message"), [this](const QJsonValue& payload) {
        try {
            const MessageEntity message = MessageEntity::fromJson(JsonReader::of(payload, "new_message").object());
            emit messageStream(message);
        } catch (const std::exception& error) {
            qCDebug(lcSocket).noquote() << "[Socket] new_message parse error: " + errorText(error);
        }
    });
    map("call_invite", &MessengerRemoteDataSource::callInviteStream);
    socket.on(QStringLiteral("call_ended"), [this, roomName](const QJsonValue& payload) {
        QString room;
        QString error;
        if (!roomName(payload, &room, &error)) {
            qCDebug(lcSocket).noquote() << "[Socket] call_ended parse error: " + error;
            return;
        }
        qCDebug(lcSocket).noquote() << "[Socket] call_ended received: roomName=" + room;
        emit callEndedStream(room);
    });
    map("message_updated", &MessengerRemoteDataSource::messageUpdatedStream);
    map("messages_read", &MessengerRemoteDataSource::messagesReadStream);
    map("conversation_read", &MessengerRemoteDataSource::conversationReadStream);
    socket.on(QStringLiteral("call_answered"), [this, roomName](const QJsonValue& payload) {
        QString room;
        QString error;
        if (roomName(payload, &room, &error))
            emit callAnsweredStream(room);
    });
    socket.on(QStringLiteral("call_ai_twin_offer"), [this](const QJsonValue& payload) {
        if (!payload.isObject()) {
            qCDebug(lcSocket).noquote() << "[Socket] call_ai_twin_offer parse error: payload is not an object";
            return;
        }
        emit callAiTwinOfferStream(payload.toObject());
    });
    map("call_ai_twin_joined", &MessengerRemoteDataSource::callAiTwinJoinedStream);
    map("call_ai_twin_left", &MessengerRemoteDataSource::callAiTwinLeftStream);
    map("group_updated", &MessengerRemoteDataSource::groupUpdatedStream);
    map("group_member_added", &MessengerRemoteDataSource::groupMemberAddedStream);
    map("group_member_removed", &MessengerRemoteDataSource::groupMemberRemovedStream);
    map("group_role_changed", &MessengerRemoteDataSource::groupRoleChangedStream);
    map("group_created", &MessengerRemoteDataSource::groupCreatedStream);
    map("group_deleted", &MessengerRemoteDataSource::groupDeletedStream);
    map("group_call_started", &MessengerRemoteDataSource::groupCallStartedStream);
    socket.on(QStringLiteral("group_call_ended"), [this](const QJsonValue& payload) {
        if (!payload.isObject())
            return;
        const QJsonObject object = payload.toObject();
        if (object.contains(QLatin1String("groupCallId")))
            emit gcEndedStream(object);
        else
            emit groupCallEndedStream(object);
    });
    // "group_call_invite", "group_call_joined" and "group_call_left" need nothing from the client.
    map("group_call_status", &MessengerRemoteDataSource::gcStatusStream);
    map("group_call_kicked", &MessengerRemoteDataSource::gcKickedStream);
    map("group_call_mute_request", &MessengerRemoteDataSource::gcMuteRequestStream);
    map("group_call_host_changed", &MessengerRemoteDataSource::gcHostChangedStream);
    map("message_deleted", &MessengerRemoteDataSource::messageDeletedStream);
    map("message_acked", &MessengerRemoteDataSource::messageAckedStream);
    map("typing", &MessengerRemoteDataSource::typingStream);
    socket.on(QStringLiteral("analyst_chunk"), [this](const QJsonValue& payload) {
        try {
            emit analystChunkStream(AnalystChunk::fromJson(JsonReader::of(payload, "analyst_chunk").object()));
        } catch (const std::exception& caught) {
            logHandled(lcSocket, QStringLiteral("[Socket] analyst_chunk ignored"), caught);
        }
    });
    socket.on(QStringLiteral("analyst_seam"), [this](const QJsonValue& payload) {
        try {
            emit analystSeamStream(AnalystSeam::fromJson(JsonReader::of(payload, "analyst_seam").object()));
        } catch (const std::exception& caught) {
            logHandled(lcSocket, QStringLiteral("[Socket] analyst_seam ignored"), caught);
        }
    });
    map("message_reaction_updated", &MessengerRemoteDataSource::reactionUpdatedStream);
    map("topic_updated", &MessengerRemoteDataSource::topicUpdatedStream);
    map("contact_request", &MessengerRemoteDataSource::contactRequestStream);
    map("contact_request_accepted", &MessengerRemoteDataSource::contactAcceptedStream);
    map("outbound_listen", &MessengerRemoteDataSource::outboundListenStream);
    socket.on(QStringLiteral("error"), [this](const QJsonValue& payload) { publishError(payload); });
}

// ---- outbound -------------------------------------------------------------------------------

void MessengerRemoteDataSource::emitEvent(const QString& event, const OrderedJson& payload)
{
    if (socket_)
        socket_->emitEvent(event, payload.toJson());
}

void MessengerRemoteDataSource::joinConversation(const QString& conversationId)
{
    if (!joinedSet_.contains(conversationId)) {
        joinedSet_.insert(conversationId);
        joined_.append(conversationId);
    }
    emitEvent(QStringLiteral("join"), OrderedJson::object().set(QStringLiteral("conversationId"), conversationId));
}

void MessengerRemoteDataSource::sendMessage(const QString& conversationId, const QString& content,
                                            const SendMessageFields& f)
{
    qCDebug(lcSocket).noquote() << "[Socket] sendMessage tempId=" + f.clientTempId.value_or(QStringLiteral("null"))
            + " connected=" + (socket_ ? flag(socket_->isConnected()) : QStringLiteral("null"));
    OrderedJson payload = OrderedJson::object();
    payload.set(QStringLiteral("conversationId"), conversationId).set(QStringLiteral("content"), content);
    const auto optional = [&payload](const char* key, const std::optional<QString>& value) {
        if (value)
            payload.set(QString::fromLatin1(key), *value);
    };
    optional("clientTempId", f.clientTempId);
    optional("topicId", f.topicId);
    optional("origin", f.origin);
    if (const MessageAttachment& a = f.attachment; a.fileUrl) {
        payload.set(QStringLiteral("fileUrl"), *a.fileUrl)
            .set(QStringLiteral("fileName"), a.fileName)
            .set(QStringLiteral("fileSize"), a.fileSize)
            .set(QStringLiteral("fileType"), a.fileType);
        optional("s3Key", a.s3Key);
        optional("thumbnailSmallUrl", a.thumbnailSmallUrl);
        optional("thumbnailMediumUrl", a.thumbnailMediumUrl);
        optional("thumbnailLargeUrl", a.thumbnailLargeUrl);
        optional("fileRecordId", a.fileRecordId);
    }
    emitEvent(QStringLiteral("message"), payload);
}

void MessengerRemoteDataSource::markRead(const QString& conversationId)
{
    emitEvent(QStringLiteral("mark_read"), OrderedJson::object().set(QStringLiteral("conversationId"), conversationId));
}

void MessengerRemoteDataSource::emitMarkRead(const QString& conversationId, const Instant& upToSentAt,
                                             const QString& upToMessageId)
{
    emitEvent(QStringLiteral("mark_read"),
              OrderedJson::object()
                  .set(QStringLiteral("conversationId"), conversationId)
                  .set(QStringLiteral("upToSentAt"), upToSentAt.toUtc().toIsoString())
                  .set(QStringLiteral("upToMessageId"), upToMessageId));
}

void MessengerRemoteDataSource::reactToMessage(const QString& conversationId, const QString& messageId,
                                               const QString& emoji)
{
    emitEvent(QStringLiteral("react_message"),
              OrderedJson::object()
                  .set(QStringLiteral("conversationId"), conversationId)
                  .set(QStringLiteral("messageId"), messageId)
                  .set(QStringLiteral("emoji"), emoji));
}

void MessengerRemoteDataSource::sendTyping(const QString& conversationId, bool isTyping)
{
    emitEvent(QStringLiteral("typing"),
              OrderedJson::object()
                  .set(QStringLiteral("conversationId"), conversationId)
                  .set(QStringLiteral("isTyping"), isTyping));
}

void MessengerRemoteDataSource::deleteMessage(const QString& conversationId, const QString& messageId,
                                              const QString& scope)
{
    emitEvent(QStringLiteral("delete_message"),
              OrderedJson::object()
                  .set(QStringLiteral("conversationId"), conversationId)
                  .set(QStringLiteral("messageId"), messageId)
                  .set(QStringLiteral("scope"), scope));
}

void MessengerRemoteDataSource::editMessage(const QString& conversationId, const QString& messageId,
                                            const QString& content)
{
    emitEvent(QStringLiteral("edit_message"),
              OrderedJson::object()
                  .set(QStringLiteral("conversationId"), conversationId)
                  .set(QStringLiteral("messageId"), messageId)
                  .set(QStringLiteral("content"), content));
}

void MessengerRemoteDataSource::sendCallInvite(const QString& conversationId, const QString& roomName,
                                               const std::optional<QString>& inviteeId)
{
    OrderedJson payload = OrderedJson::object();
    payload.set(QStringLiteral("conversationId"), conversationId).set(QStringLiteral("roomName"), roomName);
    if (inviteeId)
        payload.set(QStringLiteral("inviteeId"), *inviteeId);

    if (isSocketConnected()) {
        qCDebug(lcSocket).noquote() << "[Socket] sendCallInvite: sending via connected socket";
        emitEvent(QStringLiteral("call_invite"), payload);
        return;
    }
    qCDebug(lcSocket).noquote() << "[Socket] sendCallInvite: socket disconnected, reconnecting...";
    if (!socket_)
        return;
    socket_->connectToServer();
    std::erase_if(pendingInvites_, [](const auto& timer) { return !timer->isActive(); });
    // Sent on whichever socket is current when the delay ends (a rebuild meanwhile gets it).
    pendingInvites_.push_back(clock_.startTimer(kCallInviteRetryDelay, false, [this, payload] {
        if (!socket_)
            return;
        emitEvent(QStringLiteral("call_invite"), payload);
        qCDebug(lcSocket).noquote() << "[Socket] sendCallInvite: sent after reconnect";
    }));
}

void MessengerRemoteDataSource::sendCallEnded(const QString& conversationId, const QString& roomName)
{
    emitEvent(QStringLiteral("call_ended"),
              OrderedJson::object()
                  .set(QStringLiteral("conversationId"), conversationId)
                  .set(QStringLiteral("roomName"), roomName));
}

void MessengerRemoteDataSource::sendCallAnswered(const QString& conversationId, const QString& roomName)
{
    emitEvent(QStringLiteral("call_answered"),
              OrderedJson::object()
                  .set(QStringLiteral("conversationId"), conversationId)
                  .set(QStringLiteral("roomName"), roomName));
}

void MessengerRemoteDataSource::acceptAiTwinOffer(const QString& roomName)
{
    emitEvent(QStringLiteral("call_ai_twin_accepted"), OrderedJson::object().set(QStringLiteral("roomName"), roomName));
}

void MessengerRemoteDataSource::declineAiTwinOffer(const QString& roomName)
{
    emitEvent(QStringLiteral("call_ai_twin_declined"), OrderedJson::object().set(QStringLiteral("roomName"), roomName));
}

}  // namespace zorva
