// The realtime half of MessengerRemoteDataSource: the messenger's inbound streams and outbound
// events on the account's realtime session. The REST calls live in messenger_remote_data_source_rest.cpp.

#include "app/core/realtime/realtime_session.h"
#include "app/core/utils/async.h"
#include "app/core/utils/json_reader.h"
#include "app/core/utils/log.h"
#include "app/features/messenger/data/messenger_remote_data_source.h"

#include <exception>

namespace zorva {

namespace {

QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

QString errorText(const std::exception& error)
{
    if (const auto* decode = dynamic_cast<const JsonDecodeError*>(&error))
        return decode->message();
    return QString::fromUtf8(error.what());
}

}  // namespace

void MessengerRemoteDataSource::initConnection()
{
    QObject::connect(session_, &RealtimeSession::connected, this, [this] { onConnected(); });
    QObject::connect(session_, &RealtimeSession::disconnected, this,
                     [this](const QString& reason) { emit disconnectStream(reason); });
    QObject::connect(session_, &RealtimeSession::errorReceived, this,
                     [this](const QString& message) { emit socketErrorStream(message); });
    registerInboundHandlers();
}

// ---- lifecycle ------------------------------------------------------------------------------

QCoro::Task<> MessengerRemoteDataSource::connect()
{
    if (!disposed_ && session_)
        co_await session_->connect();
}

void MessengerRemoteDataSource::disconnect()
{
    if (session_)
        session_->disconnect();
}

void MessengerRemoteDataSource::dispose()
{
    if (disposed_)
        return;
    disposed_ = true;
    // Closing the streams first: no listener hears anything from here on, not even the goodbye.
    QObject::disconnect(this, nullptr, nullptr, nullptr);
    if (session_) {
        QObject::disconnect(session_, nullptr, this, nullptr);
        session_->dispose();
    }
    pendingInvites_.clear();
}

bool MessengerRemoteDataSource::isSocketConnected() const { return session_ && session_->isConnected(); }

int MessengerRemoteDataSource::connectErrorCount() const { return session_ ? session_->connectErrorCount() : 0; }

void MessengerRemoteDataSource::onConnected()
{
    emit reconnectStream();
    const QStringList joined = joined_;
    for (const QString& id : joined) {
        if (!session_ || !session_->hasSocket())
            break;
        emitEvent(QStringLiteral("join"), OrderedJson::object().set(QStringLiteral("conversationId"), id));
    }
}

// ---- inbound --------------------------------------------------------------------------------

void MessengerRemoteDataSource::registerInboundHandlers()
{
    RealtimeSession& session = *session_;
    using Publish = void (MessengerRemoteDataSource::*)(const QJsonObject&);
    const auto map = [this, &session](const char* event, Publish publish) {
        session.on(QString::fromLatin1(event), this, [this, publish](const QJsonValue& payload) {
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

    session.on(QStringLiteral("new_message"), this, [this](const QJsonValue& payload) {
        try {
            const MessageEntity message = MessageEntity::fromJson(JsonReader::of(payload, "new_message").object());
            emit messageStream(message);
        } catch (const std::exception& error) {
            qCDebug(lcSocket).noquote() << "[Socket] new_message parse error: " + errorText(error);
        }
    });
    map("call_invite", &MessengerRemoteDataSource::callInviteStream);
    session.on(QStringLiteral("call_ended"), this, [this, roomName](const QJsonValue& payload) {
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
    session.on(QStringLiteral("call_answered"), this, [this, roomName](const QJsonValue& payload) {
        QString room;
        QString error;
        if (roomName(payload, &room, &error))
            emit callAnsweredStream(room);
    });
    session.on(QStringLiteral("call_ai_twin_offer"), this, [this](const QJsonValue& payload) {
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
    session.on(QStringLiteral("group_call_ended"), this, [this](const QJsonValue& payload) {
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
    session.on(QStringLiteral("analyst_chunk"), this, [this](const QJsonValue& payload) {
        try {
            emit analystChunkStream(AnalystChunk::fromJson(JsonReader::of(payload, "analyst_chunk").object()));
        } catch (const std::exception& caught) {
            logHandled(lcSocket, QStringLiteral("[Socket] analyst_chunk ignored"), caught);
        }
    });
    session.on(QStringLiteral("analyst_seam"), this, [this](const QJsonValue& payload) {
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
}

// ---- outbound -------------------------------------------------------------------------------

void MessengerRemoteDataSource::emitEvent(const QString& event, const OrderedJson& payload)
{
    if (session_)
        session_->emitEvent(event, payload);
}

void MessengerRemoteDataSource::joinConversation(const QString& conversationId)
{
    if (!joinedSet_.contains(conversationId)) {
        joinedSet_.insert(conversationId);
        joined_.append(conversationId);
    }
    emitEvent(QStringLiteral("join"), OrderedJson::object().set(QStringLiteral("conversationId"), conversationId));
}

OrderedJson MessengerRemoteDataSource::messagePayload(const QString& conversationId, const QString& content,
                                                      const SendMessageFields& f)
{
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
    return payload;
}

void MessengerRemoteDataSource::sendMessage(const QString& conversationId, const QString& content,
                                            const SendMessageFields& f)
{
    qCDebug(lcSocket).noquote() << "[Socket] sendMessage tempId=" + f.clientTempId.value_or(QStringLiteral("null"))
            + " connected="
            + (session_ && session_->hasSocket() ? flag(session_->isConnected()) : QStringLiteral("null"));
    emitEvent(QStringLiteral("message"), messagePayload(conversationId, content, f));
}

bool MessengerRemoteDataSource::messageFitsOnWire(const QString& conversationId, const QString& content,
                                                  const SendMessageFields& f) const
{
    return !session_ || session_->fitsOnWire(QStringLiteral("message"), messagePayload(conversationId, content, f));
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
    if (!session_ || !session_->hasSocket())
        return;
    session_->connectNow();
    std::erase_if(pendingInvites_, [](const auto& timer) { return !timer->isActive(); });
    // Sent on whichever socket is current when the delay ends (a rebuild meanwhile gets it).
    pendingInvites_.push_back(clock_.startTimer(kCallInviteRetryDelay, false, [this, payload] {
        if (!session_ || !session_->hasSocket())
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
