// The realtime half of MessengerRemoteDataSource: the messenger's inbound streams (fed by
// MessengerEvents) and outbound events on the account's realtime session. The REST calls live in
// messenger_remote_data_source_rest.cpp.

#include "app/core/realtime/realtime_session.h"
#include "app/core/utils/log.h"
#include "app/features/messenger/data/messenger_events.h"
#include "app/features/messenger/data/messenger_remote_data_source.h"
#include "app/features/messenger/data/pending_action_queue.h"

namespace zorva {

namespace {

// Spells the value out as text so that sendMessage can join it to its log line with +.
QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

}  // namespace

// Wires the session and the event decoder to this source. It uses session_ without testing it, so
// the session has to exist by now, and it is meant to run once: a second call would connect the
// handlers again and repeat the signals they emit.
void MessengerRemoteDataSource::initConnection(MessengerEvents& events)
{
    // Kept so that dispose() can cut the connections that registerInboundHandlers makes on this
    // object.
    events_ = &events;
    QObject::connect(session_, &RealtimeSession::connected, this, [this] { onConnected(); });
    QObject::connect(session_, &RealtimeSession::disconnected, this, [this](const QString& reason) {
        // An action that was sent but not answered counts as unsent again once the link drops.
        // markRead and the delete branch of emitAction read this set too, so while offline they
        // see such an action as still waiting.
        actionsSent_.clear();
        emit disconnectStream(reason);
    });
    // The session reports every "error" event after the handlers registered before its socket was
    // built (these are, since only this source connects the session), so a refusal routed to the
    // message or the room it concerns is not shown once more as a socket error.
    QObject::connect(session_, &RealtimeSession::errorReceived, this, [this](const QString& message) {
        // Reading the flag also resets it, so one routed refusal silences one report and the next
        // error is shown again.
        if (std::exchange(refusalRouted_, false))
            return;
        emit socketErrorStream(message);
    });
    // Runs for each "error" payload and stores the verdict either way, so an error that
    // routeRefusal does not claim sets the flag to false rather than leaving an older true behind.
    session_->on(QStringLiteral("error"), this,
                 [this](const QJsonValue& payload) { refusalRouted_ = routeRefusal(payload); });
    registerInboundHandlers(events);
}

// ---- lifecycle ------------------------------------------------------------------------------

QCoro::Task<> MessengerRemoteDataSource::connect()
{
    // After dispose(), or without a session, the task simply finishes; the caller gets no sign
    // that no connection was tried.
    if (!disposed_ && session_)
        co_await session_->connect();
}

void MessengerRemoteDataSource::disconnect()
{
    // Leaves joined_ and the action queue as they are, so a later connect() rejoins the same rooms
    // and sends what is still queued.
    if (session_)
        session_->disconnect();
}

void MessengerRemoteDataSource::dispose()
{
    // Makes a second call harmless.
    if (disposed_)
        return;
    // From here on connect() does nothing and flushActions() sends nothing, even if a caller still
    // holds this object.
    disposed_ = true;
    // Closing the streams first: no listener hears anything from here on, not even the goodbye.
    QObject::disconnect(this, nullptr, nullptr, nullptr);
    // Null when initConnection was never called, in which case there is nothing to cut.
    if (events_)
        QObject::disconnect(events_, nullptr, this, nullptr);
    if (session_) {
        // Cut before the session is disposed, so a disconnected signal raised by that disposal
        // does not come back into this object.
        QObject::disconnect(session_, nullptr, this, nullptr);
        session_->dispose();
    }
    // Drops the timers held for call invites that were waiting for a reconnect.
    pendingInvites_.clear();
}

bool MessengerRemoteDataSource::isSocketConnected() const { return session_ && session_->isConnected(); }

int MessengerRemoteDataSource::connectErrorCount() const { return session_ ? session_->connectErrorCount() : 0; }

void MessengerRemoteDataSource::onConnected()
{
    // Listeners hear of the connection first; then the rooms are rejoined, and the queued actions
    // go out last, after the joins.
    emit reconnectStream();
    // Loops over a copy, so a joinConversation call made while the events go out cannot disturb
    // the iteration.
    const QStringList joined = joined_;
    for (const QString& id : joined) {
        // Emitting may cost us the session or its socket. The rooms left over stay in joined_ and
        // are tried again on the next connection.
        if (!session_ || !session_->hasSocket())
            break;
        emitEvent(QStringLiteral("join"), OrderedJson::object().set(QStringLiteral("conversationId"), id));
    }
    // Whatever went out on an earlier connection without an answer may never have arrived.
    actionsSent_.clear();
    // With the sent set just emptied, this offers the whole queue again. If an action was sent and
    // the link dropped before its answer, it goes out a second time here, so the server can
    // receive the same action twice.
    flushActions();
}

// ---- queued actions -------------------------------------------------------------------------

void MessengerRemoteDataSource::attachActionQueue(PendingActionQueue& queue)
{
    // Only the address is kept, so the queue must outlive its use here. Until this call,
    // emitAction sends directly and remembers nothing; afterwards actions wait in the queue for an
    // answer.
    actions_ = &queue;
    emit queuedActionsChanged();
    // Sends what the queue already held when it was attached, provided the connection is up;
    // otherwise onConnected does it.
    flushActions();
}

// Stays true after the delete has been sent, because settleAction takes an action out of the queue
// only when the server answers it.
bool MessengerRemoteDataSource::hasQueuedDelete(const QString& messageId) const
{
    if (!actions_)
        return false;
    for (const PendingAction& a : actions_->all())
        if (a.event == QLatin1String("delete_message") && a.field(QStringLiteral("messageId")) == messageId)
            return true;
    return false;
}

// Translates the queue into the changes still pending on messages, in queue order. Several actions
// on one message give several entries, so a reader has to apply them in turn.
std::vector<QueuedMessageAction> MessengerRemoteDataSource::queuedMessageActions() const
{
    std::vector<QueuedMessageAction> out;
    if (!actions_)
        return out;
    for (const PendingAction& a : actions_->all()) {
        QueuedMessageAction q;
        if (a.event == QLatin1String("delete_message")) {
            // A delete leaves value unset; its scope is not reported.
            q.kind = QueuedMessageAction::Kind::Delete;
        } else if (a.event == QLatin1String("edit_message")) {
            q.kind = QueuedMessageAction::Kind::Edit;
            // The field names read here must match those written by editMessage, reactToMessage
            // and deleteMessage, since the queue stores plain key and value pairs.
            q.value = a.field(QStringLiteral("content"));
        } else if (a.event == QLatin1String("react_message")) {
            q.kind = QueuedMessageAction::Kind::React;
            q.value = a.field(QStringLiteral("emoji"));
        } else {
            // Read marks and ended calls share the queue but change no single message.
            continue;
        }
        q.conversationId = a.field(QStringLiteral("conversationId"));
        q.messageId = a.field(QStringLiteral("messageId"));
        // Without a message id the action cannot be tied to a message, so it is left out of the
        // list, though it stays queued.
        if (!q.messageId.isEmpty())
            out.push_back(std::move(q));
    }
    return out;
}

// Puts a user action in the queue and tries to send it at once. Returns the queued id, or an empty
// string when nothing was queued: either no queue is attached and the event went out directly, or
// the action was dropped because its message is about to be deleted.
QString MessengerRemoteDataSource::emitAction(const QString& event, const QList<QPair<QString, QString>>& fields)
{
    if (!actions_) {
        OrderedJson payload = OrderedJson::object();
        for (const auto& [key, value] : fields)
            payload.set(key, value);
        emitEvent(event, payload);
        return {};
    }
    // Gives an empty string for actions without a message, such as mark_read and call_ended, which
    // then skip the check for a queued delete.
    const auto messageOf = [](const QList<QPair<QString, QString>>& f) {
        for (const auto& [key, value] : f)
            if (key == QLatin1String("messageId"))
                return value;
        return QString();
    };
    const QString messageId = messageOf(fields);
    const bool isDelete = event == QLatin1String("delete_message");
    // Only other actions are dropped here; a repeated delete still goes on to the queue.
    if (!messageId.isEmpty() && !isDelete && hasQueuedDelete(messageId)) {
        qCDebug(lcSocket).noquote() << "[Socket] " + event + " dropped: its message's delete is queued";
        return {};
    }
    if (isDelete) {
        // Nothing the server would do to a message it is about to delete matters any more.
        actions_->removeIf([&](const PendingAction& a) {
            // An action already sent is kept, because its answer is still to come and settleAction
            // will look for it. Say an edit is unsent and a reaction is in flight for the same
            // message: the delete removes the edit and leaves the reaction.
            return !actionsSent_.contains(a.id) && a.field(QStringLiteral("messageId")) == messageId
                && (a.event == QLatin1String("edit_message") || a.event == QLatin1String("react_message"));
        });
    }
    // Queued before any attempt to send, so an action made offline waits here until onConnected
    // flushes it.
    const QString id = actions_->enqueue(event, fields);
    emit queuedActionsChanged();
    flushActions();
    return id;
}

// Sends each queued action at most once per connection, using actionsSent_ as the record. Sending
// does not remove it from the queue, so this may be called at any time without repeating what is
// in flight.
void MessengerRemoteDataSource::flushActions()
{
    // Only a live connection takes an action: the socket's own buffer dies with the socket.
    if (!actions_ || disposed_ || !isSocketConnected())
        return;
    for (const PendingAction& action : actions_->all()) {
        if (actionsSent_.contains(action.id))
            continue;
        // Marked before emitting, so a flush started from within emitEvent does not send the same
        // action again.
        actionsSent_.insert(action.id);
        emitEvent(action.event, action.payload());
        // If the link goes down midway, the remaining actions stay unmarked and wait for the next
        // connection.
        if (!isSocketConnected())
            break;
    }
}

// Takes the server's answer to a queued action, good or bad, and clears every trace of it: the
// queue entry, the sent mark and the read mark. Both answers are final, so a refused action is not
// retried.
void MessengerRemoteDataSource::settleAction(const QJsonValue& payload, bool refused)
{
    if (!actions_ || !payload.isObject())
        return;
    const QJsonObject o = payload.toObject();
    const QJsonValue id = o.value(QLatin1String("clientActionId"));
    // The "error" event also brings errors that belong to no queued action; without a usable
    // clientActionId they are left alone.
    if (!id.isString() || id.toString().isEmpty())
        return;
    QString conversationId;
    // Has to be looked up before the removal below, after which the action's fields can no longer
    // be found. Only a refusal needs it, for the signal further down.
    if (refused)
        for (const PendingAction& action : actions_->all())
            if (action.id == id.toString())
                conversationId = action.field(QStringLiteral("conversationId"));
    actions_->remove(id.toString());
    actionsSent_.remove(id.toString());
    QString readAgain;
    for (auto mark = readMarks_.begin(); mark != readMarks_.end(); ++mark)
        if (mark->second == id.toString()) {
            // Someone asked to mark this conversation read while the mark was in flight, so one
            // more mark is owed. Several such requests collapse into one, since readMarksAgain_
            // holds the conversation once.
            if (readMarksAgain_.remove(mark->first))
                readAgain = mark->first;
            readMarks_.erase(mark);
            // Erasing invalidates the iterator, so the loop must end here.
            break;
        }
    const QString event = o.value(QLatin1String("event")).toString();
    qCDebug(lcSocket).noquote() << "[Socket] action " + event + (refused ? " refused" : " acknowledged");
    emit queuedActionsChanged();
    if (refused && !conversationId.isEmpty())
        emit queuedActionRefused(conversationId, event);
    // Comes last, when the answered mark is gone from the queue and from readMarks_, so markRead
    // finds no earlier mark and queues a new one. Example: mark a1 is in flight, markRead is
    // called again, a1 is answered, and this line queues a2.
    if (!readAgain.isEmpty())
        markRead(readAgain);
}

// ---- inbound --------------------------------------------------------------------------------

bool MessengerRemoteDataSource::routeRefusal(const QJsonValue& payload)
{
    // Returns true when the refusal has been dealt with, which keeps initConnection from also
    // showing it as a socket error. A payload that is not an object cannot be matched to anything
    // and is left to the general report.
    if (!payload.isObject())
        return false;
    const QJsonObject refusal = payload.toObject();
    const QString event = refusal.value(QLatin1String("event")).toString();
    const QJsonValue message = refusal.value(QLatin1String("message"));
    // A missing or non-text reason becomes an empty string, and the refusal is still routed.
    const QString text = message.isString() ? message.toString() : QString();
    if (event == QLatin1String("message")) {
        const QJsonValue conversationId = refusal.value(QLatin1String("conversationId"));
        const QJsonValue tempId = refusal.value(QLatin1String("clientTempId"));
        // Both ids are needed to find the message concerned. Without them the refusal falls back
        // to the general socket error, so it is not lost.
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
        // Claimed without emitting a stream, so the refusal ends in the log as far as this method
        // goes.
        return true;
    }
    // Refusals of other events, edit_message for instance, are shown as a socket error;
    // settleAction may report the same one through queuedActionRefused.
    return false;
}

void MessengerRemoteDataSource::registerInboundHandlers(MessengerEvents& events)
{
    // Decoding is MessengerEvents' alone: a map stream hands on the payload the value was read from.
    using E = MessengerEvents;
    // New messages travel on as the decoded entity, while the streams below carry the payload.
    // Passing this as context is what lets dispose() cut them all with one disconnect.
    QObject::connect(&events, &E::message, this, [this](const MessageEntity& m) { emit messageStream(m); });
    QObject::connect(&events, &E::messageUpdated, this,
                     [this](const MessageUpdate& v) { emit messageUpdatedStream(v.payload); });
    QObject::connect(&events, &E::messagesRead, this,
                     [this](const ReadReceipt& v) { emit messagesReadStream(v.payload); });
    QObject::connect(&events, &E::conversationRead, this,
                     [this](const ConversationRead& v) { emit conversationReadStream(v.payload); });
    QObject::connect(&events, &E::messageDeleted, this,
                     [this](const MessageDeletion& v) { emit messageDeletedStream(v.payload); });
    QObject::connect(&events, &E::messageAcked, this,
                     [this](const MessageAck& v) { emit messageAckedStream(v.payload); });
    QObject::connect(&events, &E::typing, this, [this](const TypingUpdate& v) { emit typingStream(v.payload); });
    QObject::connect(&events, &E::reactionUpdated, this,
                     [this](const ReactionUpdate& v) { emit reactionUpdatedStream(v.payload); });
    // The listen-in offer is the assistant's event (AnalystEvents decodes it); the chat room still
    // reads it here, as the server sent it.
    session_->on(QStringLiteral("outbound_listen"), this, [this](const QJsonValue& payload) {
        // A payload of another type is dropped without a signal.
        if (payload.isObject())
            emit outboundListenStream(payload.toObject());
    });

    // The action queue's answers are not the messenger's events but the server's word on a queued action.
    session_->on(QStringLiteral("action_acked"), this,
                 [this](const QJsonValue& payload) { settleAction(payload, false); });
    // A refusal that names a queued action is its answer too: sending it again cannot help.
    session_->on(QStringLiteral("error"), this, [this](const QJsonValue& payload) { settleAction(payload, true); });
}

// ---- outbound -------------------------------------------------------------------------------

void MessengerRemoteDataSource::emitEvent(const QString& event, const OrderedJson& payload)
{
    // Without a session the event vanishes silently. Anything that must survive that has to go
    // through emitAction.
    if (session_)
        session_->emitEvent(event, payload);
}

void MessengerRemoteDataSource::joinConversation(const QString& conversationId)
{
    // joinedSet_ answers the lookup and joined_ keeps the order for onConnected, so the two must
    // change together. A repeated join is not recorded twice, but the event below is still sent.
    if (!joinedSet_.contains(conversationId)) {
        joinedSet_.insert(conversationId);
        joined_.append(conversationId);
    }
    emitEvent(QStringLiteral("join"), OrderedJson::object().set(QStringLiteral("conversationId"), conversationId));
}

// Builds the body for both sendMessage and messageFitsOnWire, so the size that is checked is the
// size of what would be sent.
OrderedJson MessengerRemoteDataSource::messagePayload(const QString& conversationId, const QString& content,
                                                      const SendMessageFields& f)
{
    OrderedJson payload = OrderedJson::object();
    payload.set(QStringLiteral("conversationId"), conversationId).set(QStringLiteral("content"), content);
    // An absent value leaves its key out altogether instead of sending an empty or null one.
    const auto optional = [&payload](const char* key, const std::optional<QString>& value) {
        if (value)
            payload.set(QString::fromLatin1(key), *value);
    };
    optional("clientTempId", f.clientTempId);
    optional("topicId", f.topicId);
    optional("origin", f.origin);
    optional("forwardedFromId", f.forwardedFromId);
    optional("forwardedFromName", f.forwardedFromName);
    // fileUrl decides whether there is an attachment at all: without it the other file fields are
    // left out, even if s3Key is set.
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
    // Bypasses the action queue, so flushActions does not resend a message that got lost;
    // recovering it is up to the caller.
    emitEvent(QStringLiteral("message"), messagePayload(conversationId, content, f));
}

bool MessengerRemoteDataSource::messageFitsOnWire(const QString& conversationId, const QString& content,
                                                  const SendMessageFields& f) const
{
    // With no session there is no limit to measure against, and the message counts as fitting.
    return !session_ || session_->fitsOnWire(QStringLiteral("message"), messagePayload(conversationId, content, f));
}

// Keeps repeated read marks for one conversation from piling up, by remembering in readMarks_ the
// queued action that stands for it.
void MessengerRemoteDataSource::markRead(const QString& conversationId)
{
    if (const auto last = readMarks_.find(conversationId); last != readMarks_.end()) {
        if (actionsSent_.contains(last->second)) {
            // The mark in flight may not cover messages that arrived after it left, so the request
            // is noted and settleAction repeats it after the answer.
            readMarksAgain_.insert(conversationId);
            return;
        }
        // Not sent yet for want of a connection: it goes with the next one and reads everything.
        if (!isSocketConnected())
            return;
    }
    const QString id = emitAction(QStringLiteral("mark_read"), {{QStringLiteral("conversationId"), conversationId}});
    // An empty id means no queued action exists to wait for, so nothing is remembered and the next
    // call sends again.
    if (!id.isEmpty())
        readMarks_[conversationId] = id;
}

void MessengerRemoteDataSource::emitMarkRead(const QString& conversationId, const Instant& upToSentAt,
                                             const QString& upToMessageId)
{
    // Marks up to a given message, and is not entered in readMarks_, so it neither holds back a
    // markRead nor is held back by one.
    emitAction(QStringLiteral("mark_read"),
               {{QStringLiteral("conversationId"), conversationId},
                {QStringLiteral("upToSentAt"), upToSentAt.toUtc().toIsoString()},
                {QStringLiteral("upToMessageId"), upToMessageId}});
}

void MessengerRemoteDataSource::reactToMessage(const QString& conversationId, const QString& messageId,
                                               const QString& emoji)
{
    // Silently dropped by emitAction if a delete of the same message is already queued;
    // editMessage behaves the same way.
    emitAction(QStringLiteral("react_message"),
               {{QStringLiteral("conversationId"), conversationId},
                {QStringLiteral("messageId"), messageId},
                {QStringLiteral("emoji"), emoji}});
}

void MessengerRemoteDataSource::sendTyping(const QString& conversationId, bool isTyping)
{
    // Sent directly, so typing signals are not kept in the action queue or replayed by
    // flushActions.
    emitEvent(QStringLiteral("typing"),
              OrderedJson::object()
                  .set(QStringLiteral("conversationId"), conversationId)
                  .set(QStringLiteral("isTyping"), isTyping));
}

void MessengerRemoteDataSource::deleteMessage(const QString& conversationId, const QString& messageId,
                                              const QString& scope)
{
    // Also withdraws edits and reactions to this message that are queued but not yet sent.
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
    // Without an invitee the key is absent from the event.
    if (inviteeId)
        payload.set(QStringLiteral("inviteeId"), *inviteeId);

    if (isSocketConnected()) {
        qCDebug(lcSocket).noquote() << "[Socket] sendCallInvite: sending via connected socket";
        emitEvent(QStringLiteral("call_invite"), payload);
        return;
    }
    qCDebug(lcSocket).noquote() << "[Socket] sendCallInvite: socket disconnected, reconnecting...";
    // With no socket there is nothing to reconnect, and the invite is given up.
    if (!session_ || !session_->hasSocket())
        return;
    session_->connectNow();
    // Timers that have finished are cleared out here, on the next invite, rather than from within
    // their own callback.
    std::erase_if(pendingInvites_, [](const auto& timer) { return !timer->isActive(); });
    // Sent on whichever socket is current when the delay ends (a rebuild meanwhile gets it).
    pendingInvites_.push_back(clock_.startTimer(kCallInviteRetryDelay, false, [this, payload] {
        // Checked again because the session or its socket may have gone during the delay. The
        // payload was captured by value, so it is still intact.
        if (!session_ || !session_->hasSocket())
            return;
        emitEvent(QStringLiteral("call_invite"), payload);
        qCDebug(lcSocket).noquote() << "[Socket] sendCallInvite: sent after reconnect";
    }));
}

void MessengerRemoteDataSource::sendCallEnded(const QString& conversationId, const QString& roomName)
{
    // Goes through the queue, so the end of a call is still reported if the connection is down at
    // that moment. sendCallAnswered, by contrast, is emitted directly and is not kept.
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
    // Like declineAiTwinOffer, this identifies the offer by the room name alone and goes out
    // directly, without a queued copy.
    emitEvent(QStringLiteral("call_ai_twin_accepted"), OrderedJson::object().set(QStringLiteral("roomName"), roomName));
}

void MessengerRemoteDataSource::declineAiTwinOffer(const QString& roomName)
{
    emitEvent(QStringLiteral("call_ai_twin_declined"), OrderedJson::object().set(QStringLiteral("roomName"), roomName));
}

}  // namespace zorva
