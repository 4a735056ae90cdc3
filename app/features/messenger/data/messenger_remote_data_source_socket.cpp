// The realtime half of MessengerRemoteDataSource: the messenger's inbound streams and outbound
// events on the account's realtime session. The REST calls live in messenger_remote_data_source_rest.cpp.

#include "app/core/realtime/realtime_session.h"
#include "app/core/utils/async.h"
#include "app/core/utils/json_reader.h"
#include "app/core/utils/log.h"
#include "app/features/messenger/data/messenger_remote_data_source.h"
#include "app/features/messenger/data/pending_action_queue.h"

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
    QObject::connect(session_, &RealtimeSession::disconnected, this, [this](const QString& reason) {
        actionsSent_.clear();
        emit disconnectStream(reason);
    });
    // The session reports every "error" event after the handlers registered before its socket was
    // built (these are, since only this source connects the session), so a refusal routed to the
    // message or the room it concerns is not shown once more as a socket error.
    QObject::connect(session_, &RealtimeSession::errorReceived, this, [this](const QString& message) {
        if (std::exchange(refusalRouted_, false))
            return;
        emit socketErrorStream(message);
    });
    session_->on(QStringLiteral("error"), this,
                 [this](const QJsonValue& payload) { refusalRouted_ = routeRefusal(payload); });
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
    // Whatever went out on an earlier connection without an answer may never have arrived.
    actionsSent_.clear();
    flushActions();
}

// ---- queued actions -------------------------------------------------------------------------

void MessengerRemoteDataSource::attachActionQueue(PendingActionQueue& queue)
{
    actions_ = &queue;
    emit queuedActionsChanged();
    flushActions();
}

bool MessengerRemoteDataSource::hasQueuedDelete(const QString& messageId) const
{
    if (!actions_)
        return false;
    for (const PendingAction& a : actions_->all())
        if (a.event == QLatin1String("delete_message") && a.field(QStringLiteral("messageId")) == messageId)
            return true;
    return false;
}

std::vector<QueuedMessageAction> MessengerRemoteDataSource::queuedMessageActions() const
{
    std::vector<QueuedMessageAction> out;
    if (!actions_)
        return out;
    for (const PendingAction& a : actions_->all()) {
        QueuedMessageAction q;
        if (a.event == QLatin1String("delete_message")) {
            q.kind = QueuedMessageAction::Kind::Delete;
        } else if (a.event == QLatin1String("edit_message")) {
            q.kind = QueuedMessageAction::Kind::Edit;
            q.value = a.field(QStringLiteral("content"));
        } else if (a.event == QLatin1String("react_message")) {
            q.kind = QueuedMessageAction::Kind::React;
            q.value = a.field(QStringLiteral("emoji"));
        } else {
            continue;
        }
        q.conversationId = a.field(QStringLiteral("conversationId"));
        q.messageId = a.field(QStringLiteral("messageId"));
        if (!q.messageId.isEmpty())
            out.push_back(std::move(q));
    }
    return out;
}

void MessengerRemoteDataSource::emitAction(const QString& event, const QList<QPair<QString, QString>>& fields)
{
    if (!actions_) {
        OrderedJson payload = OrderedJson::object();
        for (const auto& [key, value] : fields)
            payload.set(key, value);
        emitEvent(event, payload);
        return;
    }
    const auto messageOf = [](const QList<QPair<QString, QString>>& f) {
        for (const auto& [key, value] : f)
            if (key == QLatin1String("messageId"))
                return value;
        return QString();
    };
    const QString messageId = messageOf(fields);
    const bool isDelete = event == QLatin1String("delete_message");
    if (!messageId.isEmpty() && !isDelete && hasQueuedDelete(messageId)) {
        qCDebug(lcSocket).noquote() << "[Socket] " + event + " dropped: its message's delete is queued";
        return;
    }
    if (isDelete) {
        // Nothing the server would do to a message it is about to delete matters any more.
        actions_->removeIf([&](const PendingAction& a) {
            return !actionsSent_.contains(a.id) && a.field(QStringLiteral("messageId")) == messageId
                && (a.event == QLatin1String("edit_message") || a.event == QLatin1String("react_message"));
        });
    }
    actions_->enqueue(event, fields);
    emit queuedActionsChanged();
    flushActions();
}

void MessengerRemoteDataSource::flushActions()
{
    // Only a live connection takes an action: the socket's own buffer dies with the socket.
    if (!actions_ || disposed_ || !isSocketConnected())
        return;
    for (const PendingAction& action : actions_->all()) {
        if (actionsSent_.contains(action.id))
            continue;
        actionsSent_.insert(action.id);
        emitEvent(action.event, action.payload());
        if (!isSocketConnected())
            break;
    }
}

void MessengerRemoteDataSource::settleAction(const QJsonValue& payload, bool refused)
{
    if (!actions_ || !payload.isObject())
        return;
    const QJsonObject o = payload.toObject();
    const QJsonValue id = o.value(QLatin1String("clientActionId"));
    if (!id.isString() || id.toString().isEmpty())
        return;
    actions_->remove(id.toString());
    actionsSent_.remove(id.toString());
    const QString event = o.value(QLatin1String("event")).toString();
    qCDebug(lcSocket).noquote() << "[Socket] action " + event + (refused ? " refused" : " acknowledged");
    emit actionSettled(id.toString(), event, refused);
    emit queuedActionsChanged();
}

// ---- inbound --------------------------------------------------------------------------------

bool MessengerRemoteDataSource::routeRefusal(const QJsonValue& payload)
{
    if (!payload.isObject())
        return false;
    const QJsonObject refusal = payload.toObject();
    const QString event = refusal.value(QLatin1String("event")).toString();
    const QJsonValue message = refusal.value(QLatin1String("message"));
    const QString text = message.isString() ? message.toString() : QString();
    if (event == QLatin1String("message")) {
        const QJsonValue conversationId = refusal.value(QLatin1String("conversationId"));
        const QJsonValue tempId = refusal.value(QLatin1String("clientTempId"));
        if (!conversationId.isString() || !tempId.isString() || tempId.toString().isEmpty())
            return false;
        qCDebug(lcSocket).noquote() << "[Socket] message refused: tempId=" + tempId.toString();
        emit messageRefusedStream(conversationId.toString(), tempId.toString(), text);
        return true;
    }
    // What a room does by itself (joining, read marks, typing) in a conversation that is not, or no
    // longer, the user's: the room's own page says so; a bar about it would name nothing the user did.
    static const QStringList kRoomEvents{QStringLiteral("join"), QStringLiteral("mark_read"), QStringLiteral("typing")};
    if (kRoomEvents.contains(event)) {
        qCDebug(lcSocket).noquote() << "[Socket] " + event + " refused";
        return true;
    }
    return false;
}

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
    session.on(QStringLiteral("action_acked"), this,
               [this](const QJsonValue& payload) { settleAction(payload, false); });
    // A refusal that names a queued action is its answer too: sending it again cannot help.
    session.on(QStringLiteral("error"), this, [this](const QJsonValue& payload) { settleAction(payload, true); });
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

void MessengerRemoteDataSource::sendMessage(const QString& conversationId, const QString& content,
                                            const SendMessageFields& f)
{
    qCDebug(lcSocket).noquote() << "[Socket] sendMessage tempId=" + f.clientTempId.value_or(QStringLiteral("null"))
            + " connected="
            + (session_ && session_->hasSocket() ? flag(session_->isConnected()) : QStringLiteral("null"));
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
    emitAction(QStringLiteral("mark_read"), {{QStringLiteral("conversationId"), conversationId}});
}

void MessengerRemoteDataSource::emitMarkRead(const QString& conversationId, const Instant& upToSentAt,
                                             const QString& upToMessageId)
{
    emitAction(QStringLiteral("mark_read"),
               {{QStringLiteral("conversationId"), conversationId},
                {QStringLiteral("upToSentAt"), upToSentAt.toUtc().toIsoString()},
                {QStringLiteral("upToMessageId"), upToMessageId}});
}

void MessengerRemoteDataSource::reactToMessage(const QString& conversationId, const QString& messageId,
                                               const QString& emoji)
{
    emitAction(QStringLiteral("react_message"),
               {{QStringLiteral("conversationId"), conversationId},
                {QStringLiteral("messageId"), messageId},
                {QStringLiteral("emoji"), emoji}});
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
    emitAction(QStringLiteral("delete_message"),
               {{QStringLiteral("conversationId"), conversationId},
                {QStringLiteral("messageId"), messageId},
                {QStringLiteral("scope"), scope}});
}

void MessengerRemoteDataSource::editMessage(const QString& conversationId, const QString& messageId,
                                            const QString& content)
{
    emitAction(QStringLiteral("edit_message"),
               {{QStringLiteral("conversationId"), conversationId},
                {QStringLiteral("messageId"), messageId},
                {QStringLiteral("content"), content}});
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
    emitAction(QStringLiteral("call_ended"),
               {{QStringLiteral("conversationId"), conversationId}, {QStringLiteral("roomName"), roomName}});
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
